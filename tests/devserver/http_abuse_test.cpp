// The dev server's HTTP side against hostile clients on loopback: request heads and bodies
// that once crashed or stalled it, clients that hold connections open or stop reading, and
// stored objects that could inject headers or run in a browser. After each, a normal page
// query still gets its answer.

#include "devserver_fixture.h"
#include "nelvik/core/clock.h"

#include <QtTest>
#include <QCryptographicHash>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRandomGenerator>
#include <QTcpSocket>

#include <cstring>
#include <memory>

#include <sys/resource.h>

using nelvik::test::DevServer;

namespace {

constexpr int kWaitMs = 30000; // only a failing case waits this long

struct Answer {
    int status = 0;
    QHash<QByteArray, QByteArray> headers; // names in lower case
    QByteArray body;
};

// Takes the complete answers (head and Content-Length body) off the front of `in`.
QList<Answer> takeAnswers(QByteArray& in)
{
    QList<Answer> out;
    for (;;) {
        const qsizetype end = in.indexOf("\r\n\r\n");
        if (end < 0)
            return out;
        Answer a;
        const QList<QByteArray> lines = in.left(end).split('\n');
        a.status = lines.first().split(' ').value(1).toInt();
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const qsizetype colon = lines[i].indexOf(':');
            a.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
        }
        const qint64 length = a.headers.value("content-length").toLongLong();
        if (in.size() < end + 4 + length)
            return out;
        a.body = in.mid(end + 4, length);
        in.remove(0, end + 4 + length);
        out << a;
    }
}

// A raw client: what it sends is not limited to what a well-behaved HTTP library would.
class RawClient {
public:
    explicit RawClient(int port, int receiveBuffer = 0)
    {
        if (receiveBuffer > 0)
            socket.setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, receiveBuffer);
        socket.connectToHost(QHostAddress::LocalHost, quint16(port));
    }
    bool waitConnected() { return socket.waitForConnected(kWaitMs); }
    void send(const QByteArray& bytes) { socket.write(bytes); }
    // Waits for `count` answers; returns what came (fewer when the server closed or was silent).
    QList<Answer> answers(int count)
    {
        (void)QTest::qWaitFor([&] {
            in += socket.readAll();
            received += takeAnswers(in);
            return received.size() >= count || socket.state() != QAbstractSocket::ConnectedState;
        }, kWaitMs);
        in += socket.readAll();
        received += takeAnswers(in);
        return received;
    }
    bool waitClosed()
    {
        return QTest::qWaitFor([&] {
            in += socket.readAll();
            return socket.state() == QAbstractSocket::UnconnectedState;
        }, kWaitMs);
    }
    QTcpSocket socket;
    QByteArray in;
    QList<Answer> received;
};

int callStatus(QNetworkAccessManager& nam, const QNetworkRequest& request, QByteArray* body = nullptr)
{
    QNetworkReply* reply = nam.get(request);
    if (!QTest::qWaitFor([reply] { return reply->isFinished(); }, kWaitMs)) {
        reply->abort();
        reply->deleteLater();
        return 0;
    }
    if (body)
        *body = reply->readAll();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    reply->deleteLater();
    return status;
}

// A request body that arrives in two halves with a pause between, as from a sender on a loaded
// machine. Its length is known up front, as for a file.
class StallingBody : public QIODevice {
public:
    StallingBody(QByteArray data, int pauseMs) : _data(std::move(data)), _ready(_data.size() / 2), _pauseMs(pauseMs)
    {
        open(QIODevice::ReadOnly);
    }
    bool isSequential() const override { return true; }
    qint64 size() const override { return _data.size(); }
    qint64 bytesAvailable() const override { return _ready - _pos + QIODevice::bytesAvailable(); }
    bool atEnd() const override { return _pos == _data.size() && QIODevice::bytesAvailable() == 0; }

protected:
    qint64 readData(char* out, qint64 max) override
    {
        const qint64 n = qMin(max, _ready - _pos);
        std::memcpy(out, _data.constData() + _pos, size_t(n));
        _pos += n;
        if (_pos == _ready && _ready < _data.size() && !_resuming) {
            _resuming = true;
            nelvik::Clock::instance().singleShot(_pauseMs, this, [this] {
                _ready = _data.size();
                emit readyRead();
            });
        }
        return n;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QByteArray _data;
    qint64 _ready;
    qint64 _pos = 0;
    int _pauseMs;
    bool _resuming = false;
};

QByteArray multipart(const QByteArray& boundary, const QByteArray& cacheControl, const QByteArray& type,
                     const QByteArray& data)
{
    return "--" + boundary + "\r\nContent-Disposition: form-data; name=\"cacheControl\"\r\n\r\n" + cacheControl
           + "\r\n--" + boundary + "\r\nContent-Disposition: form-data; name=\"\"; filename=\"blob\"\r\nContent-Type: "
           + type + "\r\n\r\n" + data + "\r\n--" + boundary + "--\r\n";
}

} // namespace

class HttpAbuseTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase()
    {
        _server.reset();
        _impatient.reset();
    }

    void hostileRequestsAreAnswered_data();
    void hostileRequestsAreAnswered();
    void silentClientsAreCutOff_data();
    void silentClientsAreCutOff();
    void earlyRefusalReachesAStallingSender();
    void connectionsBeyondTheCapMakeRoom();
    void requestsBeyondTheCapAreAnsweredNotReset();
    void bodiesOnTheirWayAreBoundedTogether();
    void downloadsWaitForAReaderThatStopped();
    void replacingAnObjectEndsItsDownloadsShort();
    void rangesAreClampedToTheObject_data();
    void rangesAreClampedToTheObject();
    void storedObjectsDoNotRunInABrowser_data();
    void storedObjectsDoNotRunInABrowser();
    void headerValuesWithLineBreaksAreRefused_data();
    void headerValuesWithLineBreaksAreRefused();

private:
    static DevServer::Options options(const QStringList& extra);
    // The app's first page of a room: its answer shows the server is still serving.
    // The app's page query, with the session of one of the room's people.
    void verifyPageQuery(DevServer& server, const QString& room, const QByteArray& token);
    QByteArray upload(const QString& path, const QByteArray& type, const QByteArray& data, int* status = nullptr,
                      const QByteArray& method = "POST");
    QByteArray key() const { return _server->publishableKey().toUtf8(); }

    std::unique_ptr<DevServer> _server;
    std::unique_ptr<DevServer> _impatient;
    QNetworkAccessManager _nam;
    QString _room;
    QByteArray _token;
};

DevServer::Options HttpAbuseTest::options(const QStringList& extra)
{
    DevServer::Options o;
    o.extraArguments = extra;
    return o;
}

void HttpAbuseTest::initTestCase()
{
    _server = std::make_unique<DevServer>();
    // Short waits, so the timeouts show within a test; kept apart, so that slow machines do not
    // see the other cases cut off.
    _impatient = std::make_unique<DevServer>(options({"--header-timeout-ms", "300", "--idle-timeout-ms", "600"}));
    const QString anna = _server->createUser("abuse_anna", "secret1", "Анна");
    QStringList people{anna};
    for (int i = 0; i < 6; ++i)
        people << _server->createUser(QStringLiteral("abuse_user_%1").arg(i), "secret1", "Гость");
    _room = _server->createRoom("group", "Abuse", people);
    _server->insertMessages(_room, anna, 30);
    _token = _server->signIn("abuse_anna@" + _server->mailDomain(), "secret1").value("access_token").toString().toUtf8();
    int status = 0;
    upload("abuse/digits.txt", "text/plain", "0123456789", &status);
    QCOMPARE(status, 200);
}

void HttpAbuseTest::verifyPageQuery(DevServer& server, const QString& room, const QByteArray& token)
{
    QNetworkRequest request(QUrl(server.baseUrl().toString()
                                 + "/rest/v1/messages?select=*,profiles:profile_id(id,name,tag,avatar_url)&room_id=eq." + room
                                 + "&order=created_at.desc&limit=20"));
    request.setRawHeader("apikey", server.publishableKey().toUtf8());
    request.setRawHeader("Authorization", "Bearer " + token);
    QByteArray body;
    QCOMPARE(callStatus(_nam, request, &body), 200);
    QCOMPARE(QJsonDocument::fromJson(body).array().size(), 20);
}

QByteArray HttpAbuseTest::upload(const QString& path, const QByteArray& type, const QByteArray& data, int* status,
                                 const QByteArray& method)
{
    RawClient client(_server->port());
    if (!client.waitConnected())
        return {};
    client.send(method + " /storage/v1/object/chat_files/" + path.toUtf8() + " HTTP/1.1\r\nHost: x\r\napikey: " + key()
                + "\r\nAuthorization: Bearer " + _token + "\r\nContent-Type: " + type
                + "\r\nContent-Length: " + QByteArray::number(data.size()) + "\r\n\r\n" + data);
    const QList<Answer> answers = client.answers(1);
    if (status)
        *status = answers.isEmpty() ? 0 : answers.first().status;
    return answers.isEmpty() ? QByteArray() : answers.first().body;
}

void HttpAbuseTest::hostileRequestsAreAnswered_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("closes"); // a request that cannot be read to its end ends the connection
    const QByteArray k = "apikey: " + key() + "\r\n";
    const QByteArray chunked = "POST /rest/v1/rooms HTTP/1.1\r\nHost: x\r\n" + k
                               + "Transfer-Encoding: chunked\r\nContent-Type: application/json\r\n\r\n";
    auto get = [&](const QByteArray& pathAndQuery) { return "GET " + pathAndQuery + " HTTP/1.1\r\nHost: x\r\n" + k + "\r\n"; };

    // A size that would wrap around when added to what came before.
    QTest::newRow("chunk size at the top of the range") << chunked + "1\r\na\r\n7fffffffffffffff\r\n" << 413 << true;
    QTest::newRow("chunk size wider than 64 bits") << chunked + "1\r\na\r\n1ffffffffffffffff\r\n" << 400 << true;
    QTest::newRow("chunk size line without an end") << chunked + "1\r\na\r\n" + QByteArray(8192, '1') << 400 << true;
    QTest::newRow("bare CR inside a header") << QByteArray("GET /rest/v1/rooms?select=id HTTP/1.1\r\nHost: x\rX-A: b\r\n" + k
                                                           + "\r\n")
                                             << 400 << true;
    QTest::newRow("select nested 21000 deep")
        << get("/rest/v1/rooms?select=" + QByteArray(21000, 'a').replace("a", "a(") + "id" + QByteArray(21000, ')')) << 400 << false;
    QTest::newRow("or nested 10000 deep")
        << get("/rest/v1/rooms?or=(" + QByteArray(10000, 'o').replace("o", "or(") + "id.eq.1" + QByteArray(10001, ')'))
        << 400 << false;
    QByteArray terms;
    for (int i = 0; i < 5000; ++i)
        terms += "id.eq." + QByteArray::number(i) + ',';
    terms.chop(1);
    QTest::newRow("or with 5000 terms") << get("/rest/v1/rooms?or=(" + terms + ")") << 400 << false;
    // Framing that a proxy in front could read otherwise (RFC 9112): refused, and the rest of the
    // connection with it.
    const QByteArray post = "POST /rest/v1/rooms HTTP/1.1\r\nHost: x\r\n" + k + "Content-Type: application/json\r\n";
    QTest::newRow("Content-Length with a sign") << post + "Content-Length: +2\r\n\r\n{}" << 400 << true;
    QTest::newRow("Content-Length as a list") << post + "Content-Length: 2, 2\r\n\r\n{}" << 400 << true;
    QTest::newRow("Content-Length in hex") << post + "Content-Length: 0x2\r\n\r\n{}" << 400 << true;
    QTest::newRow("Content-Length with Transfer-Encoding")
        << post + "Content-Length: 2\r\nTransfer-Encoding: chunked\r\n\r\n2\r\n{}\r\n0\r\n\r\n" << 400 << true;
    QTest::newRow("a coding before chunked")
        << post + "Transfer-Encoding: gzip, chunked\r\n\r\n2\r\n{}\r\n0\r\n\r\n" << 501 << true;
    QTest::newRow("a coding other than chunked") << post + "Transfer-Encoding: identity\r\n\r\n{}" << 501 << true;
    QTest::newRow("chunked twice") << post + "Transfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n"
                                   << 501 << true;
    // White space around a plain length is allowed.
    QTest::newRow("Content-Length with white space") << post + "Content-Length:  2 \r\n\r\n{}" << 401 << false;
    // Every "*_" doubles the ways a backtracking matcher tries a long text (an encrypted one here;
    // the password digest takes no pattern at all).
    QTest::newRow("like that backtracks") << get("/rest/v1/messages?select=id&encrypted_content=like.*_*_*_*_*_*_*_*_*_*_*_*~")
                                          << 200 << false;
}

void HttpAbuseTest::hostileRequestsAreAnswered()
{
    QFETCH(QByteArray, request);
    QFETCH(int, status);
    QFETCH(bool, closes);
    RawClient client(_server->port());
    QVERIFY(client.waitConnected());
    client.send(request);
    const QList<Answer> answers = client.answers(1);
    QCOMPARE(answers.size(), 1);
    QCOMPARE(answers.first().status, status);
    if (closes)
        QVERIFY(client.waitClosed());
    verifyPageQuery(*_server, _room, _token);
}

void HttpAbuseTest::silentClientsAreCutOff_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<int>("status"); // the answer before the close
    const QByteArray k = "apikey: " + key() + "\r\n";
    QTest::newRow("half-sent head") << QByteArray("GET /rest/v1/rooms?select=id HTTP/1.1\r\nHost: x\r\n") << 408;
    QTest::newRow("stalled body") << QByteArray("POST /rest/v1/rooms HTTP/1.1\r\nHost: x\r\n" + k
                                                + "Content-Length: 100\r\n\r\n{\"na")
                                  << 408;
    QTest::newRow("idle after an answer") << QByteArray("GET /rest/v1/rooms?select=id HTTP/1.1\r\nHost: x\r\n" + k + "\r\n")
                                          << 200;
}

void HttpAbuseTest::silentClientsAreCutOff()
{
    QFETCH(QByteArray, request);
    QFETCH(int, status);
    RawClient client(_impatient->port());
    QVERIFY(client.waitConnected());
    client.send(request.replace(key(), _impatient->publishableKey().toUtf8()));
    QVERIFY(client.waitClosed());
    const QList<Answer> answers = takeAnswers(client.in);
    QCOMPARE(answers.size(), 1);
    QCOMPARE(answers.first().status, status);
}

// Refused at its head, the request's body is still on its way: the server must take it in
// before closing, or the client's next write meets a reset that swallows the answer.
void HttpAbuseTest::earlyRefusalReachesAStallingSender()
{
    DevServer::Options o;
    o.maxBodyBytes = 64 * 1024;
    DevServer small(o);
    // Longer than the server's quiet window, so only the declared length keeps it listening.
    StallingBody body(QByteArray(256 * 1024, 'x'), 1000);
    QNetworkRequest request(QUrl(small.baseUrl().toString() + "/storage/v1/object/chat_files/abuse/big.bin"));
    request.setRawHeader("apikey", small.publishableKey().toUtf8());
    request.setHeader(QNetworkRequest::ContentTypeHeader, "application/octet-stream");
    request.setHeader(QNetworkRequest::ContentLengthHeader, body.size());
    request.setAttribute(QNetworkRequest::DoNotBufferUploadDataAttribute, true); // sent as it comes
    std::unique_ptr<QNetworkReply> reply(_nam.post(request, &body));
    QVERIFY(QTest::qWaitFor([&] { return reply->isFinished(); }, kWaitMs));
    QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 413);
    QVERIFY2(reply->readAll().contains("exceeds the limit"), qPrintable(reply->errorString()));
}

void HttpAbuseTest::connectionsBeyondTheCapMakeRoom()
{
    // A server with few descriptors, so holding them all is within a test's reach.
    rlimit saved{};
    QCOMPARE(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    rlimit low = saved;
    low.rlim_cur = 160;
    QCOMPARE(::setrlimit(RLIMIT_NOFILE, &low), 0);
    std::unique_ptr<DevServer> server;
    try {
        server = std::make_unique<DevServer>();
    } catch (...) {
    }
    QCOMPARE(::setrlimit(RLIMIT_NOFILE, &saved), 0);
    QVERIFY(server);
    const QString author = server->createUser("cap_author", "secret1", "Автор");
    const QString room = server->createRoom("group", "Cap", {author});
    server->insertMessages(room, author, 20);
    const QByteArray token =
        server->signIn("cap_author@" + server->mailDomain(), "secret1").value("access_token").toString().toUtf8();

    // More half-sent heads than the server has descriptors for.
    std::vector<std::unique_ptr<RawClient>> holders;
    for (int i = 0; i < 200; ++i) {
        holders.push_back(std::make_unique<RawClient>(server->port()));
        QVERIFY(holders.back()->waitConnected());
        holders.back()->send("GET /rest/v1/rooms?select=id HTTP/1.1\r\nHost: x\r\n");
    }
    verifyPageQuery(*server, room, token);
    // Room was made by closing the longest waiting of them.
    int closed = 0;
    for (const auto& h : holders)
        closed += h->socket.state() == QAbstractSocket::UnconnectedState ? 1 : 0;
    QVERIFY2(closed > 0, "no held connection was closed");
}

// Three times as many clients as connections, all asking at once: each request is answered,
// by the server's rows or by 503 with Retry-After, and no connection is reset.
void HttpAbuseTest::requestsBeyondTheCapAreAnsweredNotReset()
{
    DevServer server(options({"--max-connections", "16"}));
    const QByteArray request = "GET /rest/v1/users?select=id&limit=1 HTTP/1.1\r\nHost: x\r\napikey: "
                               + server.publishableKey().toUtf8() + "\r\n\r\n";
    std::vector<std::unique_ptr<RawClient>> clients;
    for (int i = 0; i < 48; ++i)
        clients.push_back(std::make_unique<RawClient>(server.port()));
    for (const auto& c : clients) {
        QVERIFY(c->waitConnected());
        c->send(request);
    }
    int served = 0, refused = 0;
    for (const auto& c : clients) {
        const QList<Answer> answers = c->answers(1);
        QVERIFY2(c->socket.error() != QAbstractSocket::RemoteHostClosedError || !answers.isEmpty(),
                 qPrintable(c->socket.errorString()));
        QCOMPARE(answers.size(), 1);
        const Answer& a = answers.first();
        QVERIFY2(a.status == 200 || a.status == 503, qPrintable(QString::number(a.status)));
        if (a.status == 503)
            QCOMPARE(a.headers.value("retry-after"), QByteArray("1"));
        (a.status == 200 ? served : refused) += 1;
    }
    QVERIFY(served >= 16);
    qInfo("%d served, %d answered 503, none reset", served, refused);
}

void HttpAbuseTest::bodiesOnTheirWayAreBoundedTogether()
{
    // Four bodies of the largest size may be on their way at once.
    DevServer server(options({"--max-body", "1000"}));
    const QByteArray head = "POST /rest/v1/rooms HTTP/1.1\r\nHost: x\r\napikey: " + server.publishableKey().toUtf8()
                            + "\r\nContent-Type: application/json\r\nContent-Length: 1000\r\n\r\n";
    std::vector<std::unique_ptr<RawClient>> slow;
    for (int i = 0; i < 4; ++i) {
        slow.push_back(std::make_unique<RawClient>(server.port()));
        QVERIFY(slow.back()->waitConnected());
        slow.back()->send(head + "{");
    }
    // A fifth is turned away while they are on their way.
    RawClient next(server.port());
    QVERIFY(next.waitConnected());
    next.send(head);
    QList<Answer> answers = next.answers(1);
    QCOMPARE(answers.size(), 1);
    QCOMPARE(answers.first().status, 503);
    // One of them ends its body, and room is made again.
    slow.front()->send(QByteArray(999, ' '));
    QCOMPARE(slow.front()->answers(1).value(0).status, 401); // read whole, then refused: no session
    RawClient retry(server.port());
    QVERIFY(retry.waitConnected());
    retry.send(head + QByteArray(1000, ' '));
    answers = retry.answers(1);
    QCOMPARE(answers.size(), 1);
    QCOMPARE(answers.first().status, 401);
}

void HttpAbuseTest::downloadsWaitForAReaderThatStopped()
{
    QByteArray data(4 * 1024 * 1024, Qt::Uninitialized);
    QRandomGenerator(7).fillRange(reinterpret_cast<quint32*>(data.data()), data.size() / 4);
    int status = 0;
    upload("abuse/large.bin", "application/octet-stream", data, &status);
    QCOMPARE(status, 200);
    _server->clearRequestLog();

    // Ten downloads asked for at once by a client that does not read them yet.
    constexpr int kAsked = 10;
    RawClient reader(_server->port(), 64 * 1024);
    QVERIFY(reader.waitConnected());
    QByteArray requests;
    for (int i = 0; i < kAsked; ++i)
        requests += "GET /storage/v1/object/public/chat_files/abuse/large.bin HTTP/1.1\r\nHost: x\r\n\r\n";
    reader.socket.setReadBufferSize(64 * 1024);
    reader.send(requests);
    QVERIFY(QTest::qWaitFor([&] { return _server->countRequests("GET", "/storage/v1/object/public/") >= 1; }, kWaitMs));
    verifyPageQuery(*_server, _room, _token);
    // The answers are made as they leave, not all at once into memory.
    QVERIFY2(_server->countRequests("GET", "/storage/v1/object/public/") < kAsked, "every download was answered at once");

    reader.socket.setReadBufferSize(0);
    const QList<Answer> answers = reader.answers(kAsked);
    QCOMPARE(answers.size(), kAsked);
    const QByteArray digest = QCryptographicHash::hash(data, QCryptographicHash::Sha256);
    for (const Answer& a : answers) {
        QCOMPARE(a.status, 200);
        QCOMPARE(QCryptographicHash::hash(a.body, QCryptographicHash::Sha256), digest);
    }
}

void HttpAbuseTest::replacingAnObjectEndsItsDownloadsShort()
{
    // More than the socket buffers on the way hold, so the download is under way when replaced.
    QByteArray first(8 * 1024 * 1024, Qt::Uninitialized);
    QRandomGenerator(11).fillRange(reinterpret_cast<quint32*>(first.data()), first.size() / 4);
    int status = 0;
    upload("abuse/replaced.bin", "application/octet-stream", first, &status);
    QCOMPARE(status, 200);
    _server->clearRequestLog();
    RawClient reader(_server->port(), 64 * 1024);
    QVERIFY(reader.waitConnected());
    reader.socket.setReadBufferSize(64 * 1024);
    reader.send("GET /storage/v1/object/public/chat_files/abuse/replaced.bin HTTP/1.1\r\nHost: x\r\n\r\n");
    QVERIFY(QTest::qWaitFor([&] { return _server->countRequests("GET", "/storage/v1/object/public/") == 1; }, kWaitMs));
    // The object is replaced while its download is under way.
    upload("abuse/replaced.bin", "application/octet-stream", QByteArray(first.size(), 'b'), &status, "PUT");
    QCOMPARE(status, 200);
    reader.socket.setReadBufferSize(0);
    QVERIFY(reader.waitClosed());
    // What came is the old object's start, never a mix of the two.
    const qsizetype head = reader.in.indexOf("\r\n\r\n") + 4;
    QVERIFY(head > 4);
    const QByteArray body = reader.in.mid(head);
    QVERIFY2(body.size() < first.size(), qPrintable(QString::number(body.size())));
    QCOMPARE(body, first.left(body.size()));
}

void HttpAbuseTest::rangesAreClampedToTheObject_data()
{
    QTest::addColumn<QByteArray>("range");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("contentRange");
    QTest::addColumn<QByteArray>("body");
    const QByteArray huge = "99999999999999999999"; // past what 64 bits hold
    QTest::newRow("inside") << QByteArray("bytes=2-5") << 206 << QByteArray("bytes 2-5/10") << QByteArray("2345");
    QTest::newRow("last byte past the end") << QByteArray("bytes=8-20") << 206 << QByteArray("bytes 8-9/10") << QByteArray("89");
    QTest::newRow("last byte of 20 digits") << "bytes=0-" + huge << 206 << QByteArray("bytes 0-9/10") << QByteArray("0123456789");
    QTest::newRow("suffix of 20 digits") << "bytes=-" + huge << 206 << QByteArray("bytes 0-9/10") << QByteArray("0123456789");
    QTest::newRow("first byte of 20 digits") << "bytes=" + huge + "-" << 416 << QByteArray("bytes */10") << QByteArray();
}

void HttpAbuseTest::rangesAreClampedToTheObject()
{
    QFETCH(QByteArray, range);
    QFETCH(int, status);
    QFETCH(QByteArray, contentRange);
    QFETCH(QByteArray, body);
    RawClient client(_server->port());
    QVERIFY(client.waitConnected());
    client.send("GET /storage/v1/object/public/chat_files/abuse/digits.txt HTTP/1.1\r\nHost: x\r\nRange: " + range + "\r\n\r\n");
    const QList<Answer> answers = client.answers(1);
    QCOMPARE(answers.size(), 1);
    QCOMPARE(answers.first().status, status);
    QCOMPARE(answers.first().headers.value("content-range"), contentRange);
    QCOMPARE(answers.first().body, body);
}

void HttpAbuseTest::storedObjectsDoNotRunInABrowser_data()
{
    QTest::addColumn<QByteArray>("type");
    QTest::addColumn<bool>("attachment");
    QTest::newRow("html page") << QByteArray("text/html; charset=utf-8") << true;
    QTest::newRow("svg picture") << QByteArray("image/svg+xml") << true;
    QTest::newRow("script") << QByteArray("application/javascript") << true;
    QTest::newRow("xhtml") << QByteArray("application/xhtml+xml") << true;
    QTest::newRow("photo") << QByteArray("image/jpeg") << false;
    QTest::newRow("voice") << QByteArray("audio/mp4") << false;
    QTest::newRow("plain text") << QByteArray("text/plain") << false;
}

void HttpAbuseTest::storedObjectsDoNotRunInABrowser()
{
    QFETCH(QByteArray, type);
    QFETCH(bool, attachment);
    const QString path = "abuse/kind_" + QString::fromLatin1(QTest::currentDataTag()).replace(' ', '_');
    int status = 0;
    upload(path, type, "<script>alert(1)</script>", &status);
    QCOMPARE(status, 200);
    RawClient client(_server->port());
    QVERIFY(client.waitConnected());
    client.send("GET /storage/v1/object/public/chat_files/" + path.toUtf8() + " HTTP/1.1\r\nHost: x\r\n\r\n");
    const QList<Answer> answers = client.answers(1);
    QCOMPARE(answers.size(), 1);
    QCOMPARE(answers.first().status, 200);
    QCOMPARE(answers.first().headers.value("x-content-type-options"), QByteArray("nosniff"));
    QCOMPARE(answers.first().headers.value("content-disposition").startsWith("attachment"), attachment);
}

void HttpAbuseTest::headerValuesWithLineBreaksAreRefused_data()
{
    QTest::addColumn<QByteArray>("cacheControl");
    QTest::addColumn<QByteArray>("type");
    QTest::newRow("cookie in the cache control") << QByteArray("3600\r\nSet-Cookie: session=stolen") << QByteArray("text/plain");
    QTest::newRow("line feed alone") << QByteArray("3600\nSet-Cookie: a=b") << QByteArray("text/plain");
    QTest::newRow("header in the part's type") << QByteArray("3600") << QByteArray("text/plain\rSet-Cookie: a=b");
}

void HttpAbuseTest::headerValuesWithLineBreaksAreRefused()
{
    QFETCH(QByteArray, cacheControl);
    QFETCH(QByteArray, type);
    const QByteArray path = "abuse/injected_" + QByteArray(QTest::currentDataTag()).replace(' ', '_');
    const QByteArray body = multipart("nvboundary", cacheControl, type, "hello");
    RawClient client(_server->port());
    QVERIFY(client.waitConnected());
    client.send("POST /storage/v1/object/chat_files/" + path + " HTTP/1.1\r\nHost: x\r\napikey: " + key()
                + "\r\nAuthorization: Bearer " + _token + "\r\nContent-Type: multipart/form-data; boundary=nvboundary"
                + "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body);
    const QList<Answer> answers = client.answers(1);
    QCOMPARE(answers.size(), 1);
    QCOMPARE(answers.first().status, 400);
    // Nothing was stored.
    QNetworkRequest download(QUrl(_server->baseUrl().toString() + "/storage/v1/object/public/chat_files/" + path));
    QCOMPARE(callStatus(_nam, download), 404);
}

QTEST_GUILESS_MAIN(HttpAbuseTest)
#include "http_abuse_test.moc"
