// The dev server's websocket side against hostile clients on loopback: sockets that never
// send a heartbeat, frames that break the protocol or never end, a socket that joins channel
// after channel, and one that stops reading its events. After each, the rest still works.

#include "devserver_fixture.h"

#include <QtTest>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRandomGenerator>
#include <QTcpSocket>
#include <QTimer>
#include <QWebSocket>

using nelvik::test::DevServer;

namespace {

constexpr int kWaitMs = 30000; // only a failing case waits this long

// A join for the inserts of `messages`, read as the session of `token` (none: the key alone).
QByteArray joinText(const QString& topic, const QString& ref, const QString& token = {})
{
    const QJsonObject binding{{"event", "INSERT"}, {"schema", "public"}, {"table", "messages"}};
    QJsonObject payload{{"config", QJsonObject{{"postgres_changes", QJsonArray{binding}}}}};
    if (!token.isEmpty())
        payload.insert("access_token", token);
    return QJsonDocument(QJsonObject{{"topic", "realtime:" + topic}, {"event", "phx_join"}, {"ref", ref}, {"join_ref", ref},
                                     {"payload", payload}})
        .toJson(QJsonDocument::Compact);
}

// A websocket client written frame by frame, so it can send what a library never would.
class RawWebSocket {
public:
    RawWebSocket(const DevServer& server, int receiveBuffer = 0)
    {
        if (receiveBuffer > 0)
            socket.setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, receiveBuffer);
        socket.connectToHost(QHostAddress::LocalHost, quint16(server.port()));
        _request = "GET /realtime/v1/websocket?apikey=" + server.publishableKey().toUtf8()
                   + "&vsn=1.0.0 HTTP/1.1\r\nHost: x\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                     "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";
    }
    bool open()
    {
        if (!socket.waitForConnected(kWaitMs))
            return false;
        socket.write(_request);
        return QTest::qWaitFor([&] {
            _in += socket.readAll();
            const qsizetype end = _in.indexOf("\r\n\r\n");
            if (end < 0)
                return false;
            _opened = _in.startsWith("HTTP/1.1 101");
            _in.remove(0, end + 4);
            return true;
        }, kWaitMs) && _opened;
    }
    void sendFrame(quint8 opcode, bool fin, const QByteArray& payload, bool masked = true)
    {
        QByteArray frame;
        frame += char((fin ? 0x80 : 0) | opcode);
        const quint8 maskBit = masked ? 0x80 : 0;
        if (payload.size() < 126) {
            frame += char(maskBit | payload.size());
        } else if (payload.size() < 65536) {
            frame += char(maskBit | 126);
            frame += char(payload.size() >> 8);
            frame += char(payload.size() & 0xff);
        } else {
            frame += char(maskBit | 127);
            for (int shift = 56; shift >= 0; shift -= 8)
                frame += char((quint64(payload.size()) >> shift) & 0xff);
        }
        QByteArray body = payload;
        if (masked) {
            const quint32 key = QRandomGenerator::global()->generate();
            const char mask[4] = {char(key), char(key >> 8), char(key >> 16), char(key >> 24)};
            frame.append(mask, 4);
            for (qsizetype i = 0; i < body.size(); ++i)
                body[i] = char(body[i] ^ mask[i % 4]);
        }
        socket.write(frame + body);
    }
    void sendText(const QByteArray& text) { sendFrame(0x1, true, text); }
    void sendUpgrade() { socket.write(_request); }
    // The status of the answer to the upgrade; 0 when none came.
    int upgradeStatus()
    {
        int status = 0;
        (void)QTest::qWaitFor([&] {
            _in += socket.readAll();
            const qsizetype end = _in.indexOf("\r\n");
            if (end > 0)
                status = _in.left(end).split(' ').value(1).toInt();
            return status != 0 || socket.state() == QAbstractSocket::UnconnectedState;
        }, kWaitMs);
        return status;
    }
    // What a client library sends when it is closed while it connects: the request, a close
    // frame right behind it, and the end of the connection, before any answer is read.
    bool requestAndCloseAtOnce()
    {
        if (!socket.waitForConnected(kWaitMs))
            return false;
        socket.write(_request);
        sendFrame(0x8, true, QByteArray("\x03\xe8", 2));
        socket.disconnectFromHost();
        return true;
    }
    // Reads the server's frames until its close; the close code, or -1 when none came.
    int waitCloseCode()
    {
        int code = -1;
        (void)QTest::qWaitFor([&] {
            _in += socket.readAll();
            while (_in.size() >= 2) {
                const quint8 opcode = quint8(_in[0]) & 0x0f;
                qint64 length = quint8(_in[1]) & 0x7f;
                int at = 2;
                if (length == 126) {
                    if (_in.size() < 4)
                        return false;
                    length = (quint8(_in[2]) << 8) | quint8(_in[3]);
                    at = 4;
                } else if (length == 127) {
                    if (_in.size() < 10)
                        return false;
                    length = 0;
                    for (int k = 2; k < 10; ++k)
                        length = (length << 8) | quint8(_in[k]);
                    at = 10;
                }
                if (_in.size() < at + length)
                    return false;
                if (opcode == 0x8 && length >= 2) {
                    code = (quint8(_in[at]) << 8) | quint8(_in[at + 1]);
                    return true;
                }
                _in.remove(0, at + length);
            }
            return socket.state() == QAbstractSocket::UnconnectedState;
        }, kWaitMs);
        return code;
    }
    QTcpSocket socket;

private:
    QByteArray _request;
    QByteArray _in;
    bool _opened = false;
};

} // namespace

class RealtimeAbuseTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase() { _server.reset(); }

    void silentSocketsAreClosed();
    void protocolViolationsCloseTheSocket_data();
    void protocolViolationsCloseTheSocket();
    void channelsPerSocketAreCapped();
    void aReaderThatStopsIsDropped();
    void websocketsLeaveRoomForRequests();
    void websocketsArrivingTogetherKeepTheirShare();
    void clientsThatCloseWhileConnectingLeaveNoSocket();

private:
    void verifyPageQuery();
    QUrl socketUrl() const;

    std::unique_ptr<DevServer> _server;
    QNetworkAccessManager _nam;
    QString _room;
    QString _author;
    QString _token; // the author's session
};

void RealtimeAbuseTest::initTestCase()
{
    DevServer::Options options;
    // A short silence limit, so a missed heartbeat shows within a test.
    options.extraArguments = {"--realtime-timeout-ms", "1500"};
    _server = std::make_unique<DevServer>(options);
    _author = _server->createUser("rt_abuse", "secret1", "Автор");
    _room = _server->createRoom("group", "Realtime abuse", {_author});
    _server->insertMessages(_room, _author, 20);
    _token = _server->signIn("rt_abuse@" + _server->mailDomain(), "secret1").value("access_token").toString();
}

QUrl RealtimeAbuseTest::socketUrl() const
{
    QUrl url = _server->baseUrl();
    url.setScheme("ws");
    url.setPath("/realtime/v1/websocket");
    url.setQuery("apikey=" + _server->publishableKey() + "&vsn=1.0.0");
    return url;
}

void RealtimeAbuseTest::verifyPageQuery()
{
    QNetworkRequest request(QUrl(_server->baseUrl().toString()
                                 + "/rest/v1/messages?select=*,profiles:profile_id(id,name,tag,avatar_url)&room_id=eq."
                                 + _room + "&order=created_at.desc&limit=20"));
    request.setRawHeader("apikey", _server->publishableKey().toUtf8());
    request.setRawHeader("Authorization", "Bearer " + _token.toUtf8());
    QNetworkReply* reply = _nam.get(request);
    QVERIFY(QTest::qWaitFor([reply] { return reply->isFinished(); }, kWaitMs));
    QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
    QCOMPARE(QJsonDocument::fromJson(reply->readAll()).array().size(), 20);
    reply->deleteLater();
}

void RealtimeAbuseTest::silentSocketsAreClosed()
{
    QWebSocket silent, beating;
    int answered = 0;
    QObject::connect(&beating, &QWebSocket::textMessageReceived, [&](const QString& text) {
        answered += text.contains("\"topic\":\"phoenix\"") ? 1 : 0;
    });
    silent.open(socketUrl());
    beating.open(socketUrl());
    QVERIFY(QTest::qWaitFor([&] { return silent.state() == QAbstractSocket::ConnectedState
                                         && beating.state() == QAbstractSocket::ConnectedState; }, kWaitMs));
    QTimer heartbeat;
    QObject::connect(&heartbeat, &QTimer::timeout, [&] {
        beating.sendTextMessage(R"({"topic":"phoenix","event":"heartbeat","payload":{},"ref":"hb"})");
    });
    heartbeat.start(100);
    QVERIFY(QTest::qWaitFor([&] { return silent.state() == QAbstractSocket::UnconnectedState; }, kWaitMs));
    // The socket that keeps its heartbeats stays, and is answered.
    QCOMPARE(beating.state(), QAbstractSocket::ConnectedState);
    QVERIFY(answered > 0);
}

void RealtimeAbuseTest::protocolViolationsCloseTheSocket_data()
{
    QTest::addColumn<QList<QByteArray>>("fragments"); // each but the last without FIN
    QTest::addColumn<bool>("masked");
    QTest::addColumn<int>("closeCode");
    const QByteArray heartbeat = R"({"topic":"phoenix","event":"heartbeat","payload":{},"ref":"1"})";
    QTest::newRow("unmasked frame") << QList<QByteArray>{heartbeat} << false << 1002;
    QTest::newRow("message of 2 MiB") << QList<QByteArray>{QByteArray(2 * 1024 * 1024, 'x')} << true << 1009;
    QList<QByteArray> endless;
    for (int i = 0; i < 8; ++i)
        endless << QByteArray(256 * 1024, 'x');
    endless << QByteArray(); // a final frame that the server must not wait for
    QTest::newRow("fragments that never end") << endless << true << 1009;
}

void RealtimeAbuseTest::protocolViolationsCloseTheSocket()
{
    QFETCH(QList<QByteArray>, fragments);
    QFETCH(bool, masked);
    QFETCH(int, closeCode);
    RawWebSocket client(*_server);
    QVERIFY(client.open());
    for (qsizetype i = 0; i < fragments.size(); ++i) {
        const bool last = i + 1 == fragments.size();
        // The final fragment of the endless message is never sent.
        if (last && fragments.size() > 1)
            break;
        client.sendFrame(i == 0 ? 0x1 : 0x0, last, fragments.at(i), masked);
    }
    const int code = client.waitCloseCode();
    // The server may reset the connection over the bytes it refused to read, and a reset can
    // discard its close frame on the way: then the ended connection is what shows.
    if (code == -1)
        QCOMPARE(client.socket.state(), QAbstractSocket::UnconnectedState);
    else
        QCOMPARE(code, closeCode);
    if (!masked)
        QCOMPARE(code, closeCode); // a small frame: nothing is left unread, the close frame arrives
    verifyPageQuery();
}

void RealtimeAbuseTest::channelsPerSocketAreCapped()
{
    QWebSocket socket;
    QList<QJsonObject> replies;
    QObject::connect(&socket, &QWebSocket::textMessageReceived, [&](const QString& text) {
        const QJsonObject m = QJsonDocument::fromJson(text.toUtf8()).object();
        if (m.value("event").toString() == "phx_reply")
            replies << m;
    });
    socket.open(socketUrl());
    QVERIFY(QTest::qWaitFor([&] { return socket.state() == QAbstractSocket::ConnectedState; }, kWaitMs));
    constexpr int kJoins = 150;
    for (int i = 0; i < kJoins; ++i)
        socket.sendTextMessage(QString::fromUtf8(joinText(QStringLiteral("cap_%1").arg(i), QString::number(i))));
    QVERIFY(QTest::qWaitFor([&] { return replies.size() == kJoins; }, kWaitMs));
    int refused = 0;
    for (const QJsonObject& r : std::as_const(replies))
        if (r.value("payload").toObject().value("status").toString() == "error") {
            ++refused;
            QVERIFY(r.value("payload").toObject().value("response").toObject().value("reason").toString().contains("too many channels"));
        }
    QVERIFY2(refused > 0 && refused < kJoins, qPrintable(QString::number(refused)));
    // A channel that was joined can still be joined again.
    replies.clear();
    socket.sendTextMessage(QString::fromUtf8(joinText("cap_0", "again")));
    QVERIFY(QTest::qWaitFor([&] { return !replies.isEmpty(); }, kWaitMs));
    QCOMPARE(replies.first().value("payload").toObject().value("status").toString(), QStringLiteral("ok"));
}

void RealtimeAbuseTest::aReaderThatStopsIsDropped()
{
    QVERIFY(QTest::qWaitFor([&] { return _server->openWebSocketCount() == 0; }, kWaitMs));
    RawWebSocket reader(*_server, 32 * 1024);
    QVERIFY(reader.open());
    // It joins channels for every insert, then reads nothing more.
    reader.socket.setReadBufferSize(32 * 1024);
    for (int i = 0; i < 50; ++i)
        reader.sendText(joinText(QStringLiteral("slow_%1").arg(i), QString::number(i), _token));
    // It answers heartbeats on its own, so only its reading has stopped.
    QTimer heartbeat;
    QObject::connect(&heartbeat, &QTimer::timeout, [&] {
        reader.sendText(R"({"topic":"phoenix","event":"heartbeat","payload":{},"ref":"hb"})");
    });
    heartbeat.start(100);
    for (int round = 0; round < 20 && _server->openWebSocketCount() > 0; ++round) {
        _server->insertMessages(_room, _author, 20);
        verifyPageQuery();
    }
    QVERIFY(QTest::qWaitFor([&] { return _server->openWebSocketCount() == 0; }, kWaitMs));
}

void RealtimeAbuseTest::websocketsLeaveRoomForRequests()
{
    DevServer::Options options;
    options.extraArguments = {"--max-connections", "8"};
    DevServer small(options);
    QUrl url = small.baseUrl();
    url.setScheme("ws");
    url.setPath("/realtime/v1/websocket");
    url.setQuery("apikey=" + small.publishableKey() + "&vsn=1.0.0");
    std::vector<std::unique_ptr<QWebSocket>> sockets;
    int refused = 0;
    for (int i = 0; i < 8; ++i) {
        auto socket = std::make_unique<QWebSocket>();
        QWebSocket* s = socket.get();
        s->open(url);
        QVERIFY(QTest::qWaitFor([s] { return s->state() == QAbstractSocket::ConnectedState
                                             || s->state() == QAbstractSocket::UnconnectedState; }, kWaitMs));
        refused += s->state() == QAbstractSocket::UnconnectedState ? 1 : 0;
        sockets.push_back(std::move(socket));
    }
    // Six of eight connections may be websockets; the rest stay for plain requests.
    QCOMPARE(refused, 2);
    QCOMPARE(small.openWebSocketCount(), 6);
}

// Upgrades that all arrive before any handshake is done: no more than the websocket share
// become websockets, the rest are answered 503, and a plain request is still served.
void RealtimeAbuseTest::websocketsArrivingTogetherKeepTheirShare()
{
    DevServer::Options options;
    options.extraArguments = {"--max-connections", "40"};
    DevServer small(options);
    std::vector<std::unique_ptr<RawWebSocket>> clients;
    for (int i = 0; i < 60; ++i)
        clients.push_back(std::make_unique<RawWebSocket>(small));
    for (const auto& c : clients)
        QVERIFY(c->socket.waitForConnected(kWaitMs));
    for (const auto& c : clients)
        c->sendUpgrade();
    int opened = 0, refused = 0;
    for (const auto& c : clients) {
        const int status = c->upgradeStatus();
        QVERIFY2(status == 101 || status == 503, qPrintable(QString::number(status)));
        (status == 101 ? opened : refused) += 1;
    }
    QCOMPARE(opened, 30);
    QCOMPARE(refused, 30);
    QVERIFY(small.openWebSocketCount() <= 30);
}

void RealtimeAbuseTest::clientsThatCloseWhileConnectingLeaveNoSocket()
{
    // A server of its own, with connections to spare: what counts is what is left once it has
    // read everything, not how busy it was meanwhile.
    DevServer server;
    for (int i = 0; i < 12; ++i) {
        RawWebSocket client(server);
        QVERIFY(client.requestAndCloseAtOnce());
        QVERIFY(client.socket.state() == QAbstractSocket::UnconnectedState
                || client.socket.waitForDisconnected(kWaitMs));
    }
    // Each one kept would stay counted for good.
    QVERIFY(QTest::qWaitFor([&] { return server.openWebSocketCount() == 0; }, kWaitMs));
    RawWebSocket after(server);
    QVERIFY(after.open());
    QCOMPARE(server.openWebSocketCount(), 1);
}

QTEST_GUILESS_MAIN(RealtimeAbuseTest)
#include "realtime_abuse_test.moc"
