// The dev server through the test fixture: admin seeding, the request log, request and
// realtime faults, restarts, the command line and the client config.

#include "devserver_fixture.h"
#include "message_cipher.h"

#include <QtTest>
#include <QCryptographicHash>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSettings>
#include <QTcpSocket>
#include <QWebSocket>

using nelvik::test::DevServer;

namespace {

// Result of one HTTP exchange; status stays 0 when no HTTP status line came back, for example when
// the server is stopped or the 10-second wait in call runs out.
struct Answer {
    int status = 0;
    QByteArray body;
    QJsonValue json() const
    {
        const QJsonDocument d = QJsonDocument::fromJson(body);
        // An array body is returned as an array; any other body goes through
        // QJsonDocument::object(), which yields an empty object for invalid JSON or a bare scalar,
        // so lookups on it return empty values instead of failing.
        return d.isArray() ? QJsonValue(d.array()) : QJsonValue(d.object());
    }
};

// Sends any method with the given raw headers and body, then blocks in a local event loop until
// the reply finishes or 10 seconds pass. Passing out hands the reply pointer to the caller as
// well.
Answer call(QNetworkAccessManager& nam, const QByteArray& method, const QUrl& url,
            const QList<QPair<QByteArray, QByteArray>>& headers, const QByteArray& body = {}, QNetworkReply** out = nullptr)
{
    QNetworkRequest request(url);
    for (const auto& [k, v] : headers)
        request.setRawHeader(k, v);
    QNetworkReply* reply = nam.sendCustomRequest(request, method, body);
    if (out)
        *out = reply;
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // Caps the wait so a server that never answers makes the following assertions fail instead of
    // hanging the test run.
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    loop.exec();
    // The status attribute is unset when no HTTP answer arrived, so toInt() gives 0;
    // restartKeepsDataKeysAndPort relies on that for a stopped server.
    Answer a{reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->readAll()};
    // The body has already been copied into the Answer. deleteLater frees the reply only once
    // control returns to an event loop, so a pointer passed out through out stays usable until
    // then.
    reply->deleteLater();
    return a;
}

// A bare Phoenix channel client (vsn 1.0.0) over QWebSocket.
class PhoenixClient {
public:
    // The handler is connected before open() so no frame can arrive unseen. Each text frame is
    // appended to messages as a JSON object, and a frame that is not an object is stored as an
    // empty one.
    explicit PhoenixClient(const DevServer& server)
    {
        QObject::connect(&socket, &QWebSocket::textMessageReceived, [this](const QString& text) {
            messages.append(QJsonDocument::fromJson(text.toUtf8()).object());
        });
        // Same host and port as the HTTP side, switched to the ws scheme. The key and protocol
        // version go in the query string because a WebSocket handshake here carries no custom
        // headers.
        QUrl url = server.baseUrl();
        url.setScheme("ws");
        url.setPath("/realtime/v1/websocket");
        url.setQuery("apikey=" + server.publishableKey() + "&vsn=1.0.0");
        socket.open(url);
    }
    // Polls the socket state for up to 5 seconds and returns false if it never connects.
    bool waitOpen() { return QTest::qWaitFor([this] { return socket.state() == QAbstractSocket::ConnectedState; }, 5000); }
    // Joins for inserts of `messages`, read as the session of `token` (none: the key alone).
    void join(const QString& topic, const QString& ref, const QString& filter = {}, const QString& token = {})
    {
        // Subscribes to INSERT events on public.messages. A filter such as "room_id=eq.<id>"
        // narrows the events to matching rows.
        QJsonObject binding{{"event", "INSERT"}, {"schema", "public"}, {"table", "messages"}};
        if (!filter.isEmpty())
            binding.insert("filter", filter);
        QJsonObject payload{{"config", QJsonObject{{"postgres_changes", QJsonArray{binding}}}}};
        // Without a token the join carries no access_token and is made with the publishable key
        // from the socket URL alone.
        if (!token.isEmpty())
            payload.insert("access_token", token);
        // The same ref is sent as ref and join_ref, so the server's phx_reply can be picked out
        // later with waitFor("phx_reply", ref).
        send(QJsonObject{{"topic", "realtime:" + topic}, {"event", "phx_join"}, {"ref", ref}, {"join_ref", ref},
                         {"payload", payload}});
    }
    // Each message goes out as one compact JSON text frame.
    void send(const QJsonObject& o) { socket.sendTextMessage(QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact))); }
    // The first message with this event (and ref, when given); null when none came in time.
    QJsonObject waitFor(const QString& event, const QString& ref = {}, int ms = 3000)
    {
        // Every poll rescans messages from the start, so a match that arrived before the call also
        // counts. Nothing is ever removed, so callers clear messages when an earlier match must
        // not be found again.
        QJsonObject found;
        (void)QTest::qWaitFor([&] {
            for (const QJsonObject& m : std::as_const(messages))
                if (m.value("event").toString() == event && (ref.isEmpty() || m.value("ref").toString() == ref)) {
                    found = m;
                    return true;
                }
            return false;
        }, ms);
        return found;
    }
    // Public so tests can read the connection state and clear the received list directly.
    QWebSocket socket;
    QList<QJsonObject> messages;
};

} // namespace

// One DevServer serves every test function, so data made by one test stays visible to later ones;
// each test therefore uses its own user tags.
class FixtureTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { _server = std::make_unique<DevServer>(); }
    // Runs before each test function, so a fault left unused by one test cannot change the result
    // of the next.
    void init() { _server->clearFaults(); }
    // The server is reset explicitly here instead of waiting for the test object to be destroyed,
    // so it shuts down while the test framework is still running.
    void cleanupTestCase() { _server.reset(); }

    void adminSeedsRowsAsTheClientReadsThem();
    void requestLogCountsWhatAClientDid();
    void requestFaults_data();
    void requestFaults();
    void realtimeJoinFaults();
    void realtimeInsertArrivesBeforeTheAnswerWhenAsked();
    void droppedWebSocketsClose();
    void restartKeepsDataKeysAndPort();
    void clientConfigCarriesGeneratedSettings();
    void commandLineAddsUsersRoomsAndMessages();
    void rawHttp_data();
    void rawHttp();
    void malformedRowsChangeNothing_data();
    void malformedRowsChangeNothing();

private:
    // Only the publishable key and no Authorization header, so these requests carry no session.
    QList<QPair<QByteArray, QByteArray>> keyOnly() const { return {{"apikey", _server->publishableKey().toUtf8()}}; }
    std::unique_ptr<DevServer> _server;
    QNetworkAccessManager _nam;
};

void FixtureTest::adminSeedsRowsAsTheClientReadsThem()
{
    // The password is padded with spaces; the hash check below shows that only the trimmed
    // "secret1" is digested. The last argument sets extra columns, here role.
    const QString anna = _server->createUser("seed_anna", " secret1 ", "Анна", {}, QJsonObject{{"role", "admin"}});
    const QString boris = _server->createUser("seed_boris", "secret2", "Борис");
    const QString room = _server->createRoom("direct", "", {anna, boris});
    // The returned ids are in insertion order, so ids.last() is the newest message, as the
    // assertions on the first row below confirm.
    const QStringList ids = _server->insertMessages(room, anna, 25);
    QCOMPARE(ids.size(), 25);

    // Filters use the "eq." prefix style that REST clients send.
    const QJsonArray users = _server->selectRows("users", QUrlQuery{{"tag", "eq.seed_anna"}});
    const QJsonObject user = users.first().toObject();
    QCOMPARE(user.value("role").toString(), QStringLiteral("admin"));
    QCOMPARE(user.value("email").toString(), "seed_anna@" + _server->mailDomain());
    // The digest of the trimmed password, as the sign-in screen compares it.
    QCOMPARE(user.value("password_hash").toString(),
             QString::fromLatin1(QCryptographicHash::hash("secret1", QCryptographicHash::Sha256).toHex()));
    // Invite codes have the form of three capital letters followed by five digits, such as
    // ABC12345.
    QVERIFY(QRegularExpression("^[A-Z]{3}[0-9]{5}$").match(user.value("invite_code").toString()).hasMatch());

    // Signs in as boris, the other participant, so the room is read by a member and not through
    // the admin path.
    const QString token =
        _server->signIn("seed_boris@" + _server->mailDomain(), "secret2").value("access_token").toString();
    // Embeds the sender's profile through the profile_id relation, newest first. With 25 messages
    // and limit=20 exactly 20 rows come back.
    const Answer page = call(_nam, "GET",
                             QUrl(_server->baseUrl().toString() + "/rest/v1/messages?select=*,profiles:profile_id(id,name,tag,avatar_url)"
                                  "&room_id=eq." + room + "&order=created_at.desc&limit=20"),
                             {{"apikey", _server->publishableKey().toUtf8()}, {"Authorization", "Bearer " + token.toUtf8()}});
    QCOMPARE(page.status, 200);
    const QJsonArray rows = page.json().toArray();
    QCOMPARE(rows.size(), 20);
    const QJsonObject newest = rows.first().toObject();
    QCOMPARE(newest.value("id").toString(), ids.last());
    QCOMPARE(newest.value("sender_name").toString(), QStringLiteral("Анна"));
    QCOMPARE(newest.value("profiles").toObject().value("tag").toString(), QStringLiteral("seed_anna"));
    // Profile data is embedded, but the password hash must never appear in message rows.
    QVERIFY(!newest.contains("password_hash"));
    nelvik::devserver::MessageCipher cipher(_server->cipherKey());
    // Content is stored encrypted with the server's cipher key; the newest of the 25 messages
    // decrypts to the 25th generated text.
    QCOMPARE(cipher.decrypt(newest.value("encrypted_content").toString()), QStringLiteral("Сообщение 25"));
    // The timestamps are compared as strings, which assumes the server writes them in one
    // fixed-width format.
    QVERIFY(rows.at(0).toObject().value("created_at").toString() > rows.at(1).toObject().value("created_at").toString());
}

void FixtureTest::requestLogCountsWhatAClientDid()
{
    // The shared server's log still holds requests from earlier tests, so it is cleared before
    // counting.
    _server->clearRequestLog();
    const QString base = _server->baseUrl().toString();
    // The tag value is percent-encoded Cyrillic "а" followed by a space; the log stores the
    // decoded form, as the check on the first entry below shows.
    for (int i = 0; i < 3; ++i)
        call(_nam, "GET", QUrl(base + "/rest/v1/users?select=id&tag=eq.%D0%B0%20b"), keyOnly());
    call(_nam, "GET", QUrl(base + "/rest/v1/rooms?select=id"), keyOnly());
    // An unknown table still reaches the log, with status 404.
    call(_nam, "GET", QUrl(base + "/rest/v1/nope"), keyOnly());
    QCOMPARE(_server->countRequests("GET", "/rest/v1/users"), 3);
    // "*" matches any method, and the prefix covers all three paths: 3 users + 1 rooms + 1 nope =
    // 5.
    QCOMPARE(_server->countRequests("*", "/rest/v1/"), 5);
    const auto log = _server->requestLog();
    QCOMPARE(log.size(), 5);
    QCOMPARE(log.first().query, QStringLiteral("select=id&tag=eq.а b"));
    QCOMPARE(log.first().status, 200);
    QCOMPARE(log.last().status, 404);
    _server->clearRequestLog();
    QCOMPARE(_server->requestLog().size(), 0);
}

void FixtureTest::requestFaults_data()
{
    // A status of 0 means the fault adds only the delay and the request then succeeds.
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("delayMs");
    QTest::addColumn<int>("count");
    QTest::newRow("two failures") << 503 << 0 << 2;
    QTest::newRow("slow failure") << 500 << 300 << 1;
    QTest::newRow("slow success") << 0 << 300 << 1;
}

void FixtureTest::requestFaults()
{
    QFETCH(int, status);
    QFETCH(int, delayMs);
    QFETCH(int, count);
    // The fault applies only to GET requests whose path starts with /rest/v1/rooms, and only to
    // the next count of them.
    DevServer::RequestFault fault;
    fault.method = "GET";
    fault.pathPrefix = "/rest/v1/rooms";
    fault.status = status;
    fault.delayMs = delayMs;
    fault.count = count;
    fault.message = "planned";
    _server->injectRequestFault(fault);
    const QUrl url(_server->baseUrl().toString() + "/rest/v1/rooms?select=id");
    // Other paths are untouched.
    QCOMPARE(call(_nam, "GET", QUrl(_server->baseUrl().toString() + "/rest/v1/users?select=id"), keyOnly()).status, 200);
    for (int i = 0; i < count; ++i) {
        QElapsedTimer timer;
        timer.start();
        const Answer a = call(_nam, "GET", url, keyOnly());
        // delayMs is a lower bound on how long the answer takes, not an exact time.
        QVERIFY(timer.elapsed() >= delayMs);
        // Rows with status 0 expect a normal 200 after the delay.
        QCOMPARE(a.status, status ? status : 200);
        if (status)
            QCOMPARE(a.json().toObject().value("message").toString(), QStringLiteral("planned"));
    }
    // Once count matching requests have been served, the fault is spent and the same URL answers
    // 200 again.
    QCOMPARE(call(_nam, "GET", url, keyOnly()).status, 200);
}

void FixtureTest::realtimeJoinFaults()
{
    PhoenixClient client(*_server);
    QVERIFY(client.waitOpen());
    // Only the next join fails, and its phx_reply carries the given reason in response.reason.
    _server->failNextRealtimeJoins(1, "no joins today");
    client.join("a", "1");
    const QJsonObject failed = client.waitFor("phx_reply", "1");
    QCOMPARE(failed.value("payload").toObject().value("status").toString(), QStringLiteral("error"));
    QCOMPARE(failed.value("payload").toObject().value("response").toObject().value("reason").toString(),
             QStringLiteral("no joins today"));

    // A timed-out join gets no reply at all, which the 500 ms wait for ref "2" shows.
    _server->timeOutNextRealtimeJoins(1);
    client.join("b", "2");
    QVERIFY(client.waitFor("phx_reply", "2", 500).isEmpty());
    // Only one join was affected, so the next join on a new topic is answered normally.
    client.join("c", "3");
    const QJsonObject ok = client.waitFor("phx_reply", "3");
    QCOMPARE(ok.value("payload").toObject().value("status").toString(), QStringLiteral("ok"));
    // A successful join returns one id for each postgres_changes binding; here a single id greater
    // than zero is expected.
    QVERIFY(ok.value("payload").toObject().value("response").toObject().value("postgres_changes").toArray().first()
                .toObject().value("id").toInteger() > 0);

    // A filter naming a column that messages does not have makes the join fail.
    client.join("d", "4", "no_such_column=eq.1");
    QCOMPARE(client.waitFor("phx_reply", "4").value("payload").toObject().value("status").toString(), QStringLiteral("error"));
}

void FixtureTest::realtimeInsertArrivesBeforeTheAnswerWhenAsked()
{
    const QString anna = _server->createUser("rt_anna", "secret1", "Анна");
    const QString room = _server->createRoom("group", "R", {anna});
    const QString token = _server->signIn("rt_anna@" + _server->mailDomain(), "secret1").value("access_token").toString();
    QVERIFY(!token.isEmpty());
    PhoenixClient client(*_server);
    QVERIFY(client.waitOpen());
    // Joins as rt_anna with a filter for this room, so only inserts into it should arrive.
    client.join("room_" + room, "1", "room_id=eq." + room, token);
    // Waits for the join reply before inserting, so the subscription is in place when the row is
    // written.
    QVERIFY(!client.waitFor("phx_reply", "1").isEmpty());

    const QByteArray body = QJsonDocument(QJsonObject{{"room_id", room}, {"profile_id", anna}, {"encrypted_content", "x"}})
                                .toJson(QJsonDocument::Compact);
    // return=representation makes the insert answer 201 with an array of the new rows, which
    // supplies the id compared below.
    const QList<QPair<QByteArray, QByteArray>> headers{{"apikey", _server->publishableKey().toUtf8()},
                                                       {"Authorization", "Bearer " + token.toUtf8()},
                                                       {"Content-Type", "application/json"},
                                                       {"Prefer", "return=representation"}};
    // The first round arms the ordering fault and the second runs without it.
    for (const bool first : {true, false}) {
        if (first)
            _server->deliverRealtimeBeforeResponse("messages", 1, 300);
        // Clears the received list so a postgres_changes event from the first round cannot satisfy
        // the second.
        client.messages.clear();
        bool eventBeforeAnswer = false;
        QNetworkRequest request(QUrl(_server->baseUrl().toString() + "/rest/v1/messages?select=id"));
        for (const auto& [k, v] : headers)
            request.setRawHeader(k, v);
        QNetworkReply* reply = _nam.post(request, body);
        QObject::connect(reply, &QNetworkReply::finished, [&] {
            // With a zero wait, only events already received when the reply finishes count, which
            // records the order of arrival.
            eventBeforeAnswer = !client.waitFor("postgres_changes", {}, 0).isEmpty();
        });
        // QTRY_VERIFY keeps the event loop running, so the reply and the WebSocket frames are both
        // processed while it waits.
        QTRY_VERIFY(reply->isFinished());
        QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 201);
        const QString id = QJsonDocument::fromJson(reply->readAll()).array().first().toObject().value("id").toString();
        reply->deleteLater();
        // The event's record must be the row this POST created, matched by id.
        const QJsonObject event = client.waitFor("postgres_changes");
        QCOMPARE(event.value("payload").toObject().value("data").toObject().value("record").toObject().value("id").toString(), id);
        // Without the fault the two may come in either order, as from a hosted backend.
        if (first)
            QVERIFY(eventBeforeAnswer);
    }
}

void FixtureTest::droppedWebSocketsClose()
{
    PhoenixClient client(*_server);
    QVERIFY(client.waitOpen());
    // Retried because the server registers the socket on its side independently of the client
    // reaching the connected state.
    QTRY_COMPARE(_server->openWebSocketCount(), 1);
    _server->dropWebSockets();
    // The drop shows on the client as its socket falling back to the unconnected state.
    QTRY_COMPARE(client.socket.state(), QAbstractSocket::UnconnectedState);
    QTRY_COMPARE(_server->openWebSocketCount(), 0);
}

void FixtureTest::restartKeepsDataKeysAndPort()
{
    const QString id = _server->createUser("restart_me", "secret1", "R");
    const int port = _server->port();
    const QString key = _server->publishableKey();
    _server->stop();
    QVERIFY(!_server->isRunning());
    // While stopped, no HTTP answer comes back, so call reports status 0.
    QCOMPARE(call(_nam, "GET", QUrl(_server->baseUrl().toString() + "/rest/v1/users"), keyOnly()).status, 0);
    _server->start();
    // Port, key and rows all come back after start(), since it reopens the same data.
    QCOMPARE(_server->port(), port);
    QCOMPARE(_server->publishableKey(), key);
    QCOMPARE(_server->selectRows("users", QUrlQuery{{"id", "eq." + id}}).size(), 1);
}

void FixtureTest::clientConfigCarriesGeneratedSettings()
{
    // Written under NELVIK_TEST_TMP when that is set, otherwise under the system temp directory.
    const QString path = QDir(qEnvironmentVariable("NELVIK_TEST_TMP", QDir::tempPath())).filePath("client-copy.conf");
    _server->writeClientConfig(path);
    QSettings ini(path, QSettings::IniFormat);
    QCOMPARE(ini.value("backend_url").toString(), _server->baseUrl().toString());
    QCOMPARE(ini.value("gif_host").toString(), _server->baseUrl().toString());
    // A 32-byte key in Base64 takes ceil(32 / 3) = 11 groups of 4 characters, so 44 characters
    // including one "=" of padding.
    QCOMPARE(QByteArray::fromBase64(ini.value("cipher_key").toString().toLatin1()).size(), 32);
    QCOMPARE(ini.value("cipher_key").toString().size(), 44);
    QCOMPARE(ini.value("publishable_key").toString().size(), 37);
    QVERIFY(QRegularExpression("^[A-Za-z0-9]{32}$").match(ini.value("gif_api_key").toString()).hasMatch());
    QVERIFY(!ini.value("mail_domain").toString().isEmpty());
    QVERIFY(!ini.value("legacy_base_url").toString().isEmpty());
    QVERIFY(ini.value("default_gif_url").toString().startsWith(_server->baseUrl().toString()));
    // Another database has other keys: none is built in.
    DevServer other;
    QVERIFY(other.publishableKey() != _server->publishableKey());
    QVERIFY(other.cipherKey() != _server->cipherKey());
}

void FixtureTest::commandLineAddsUsersRoomsAndMessages()
{
    // The tool is run from the build tree named by NELVIK_BUILD_DIR.
    const QString program = qEnvironmentVariable("NELVIK_BUILD_DIR") + "/bin/nelvik-devserver";
    const QString db = QDir(qEnvironmentVariable("NELVIK_TEST_TMP", QDir::tempPath())).filePath("cli.sqlite");
    // Every run uses the same --db file, so each command sees what earlier ones wrote. Standard
    // output is parsed as JSON and standard error is logged on a nonzero exit.
    auto run = [&](const QStringList& args) {
        QProcess p;
        p.start(program, QStringList{"--db", db, "--password-cost", "1"} + args);
        p.waitForFinished(30000);
        if (p.exitCode() != 0)
            qWarning() << p.readAllStandardError();
        return std::pair{p.exitCode(), QJsonDocument::fromJson(p.readAllStandardOutput())};
    };
    const auto [rc, user] = run({"add-user", "cli_user", "secret1", "Кли"});
    QCOMPARE(rc, 0);
    const QString userId = user.object().value("id").toString();
    const auto [rc2, room] = run({"add-room", "group", "CLI", userId});
    QCOMPARE(rc2, 0);
    // The room id comes from add-room's JSON output; 1500 messages are requested and the output
    // reports how many were inserted.
    const auto [rc3, added] = run({"add-messages", room.object().value("id").toString(), userId, "1500"});
    QCOMPARE(rc3, 0);
    QCOMPARE(added.object().value("inserted").toInt(), 1500);
    // The admin subcommand prints the rows as a JSON array; the one room with its one member gives
    // one row.
    const auto [rc4, rows] = run({"admin", "GET", "rows/room_participants"});
    QCOMPARE(rc4, 0);
    QCOMPARE(rows.array().size(), 1);
    // add-room without its arguments is expected to exit with code 2.
    QCOMPARE(run({"add-room"}).first, 2);
}

void FixtureTest::rawHttp_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QList<int>>("statuses");
    const QByteArray key = "apikey: " + _server->publishableKey().toUtf8() + "\r\n";
    // A complete GET that the pipelined row sends twice.
    const QByteArray get = "GET /rest/v1/rooms?select=id HTTP/1.1\r\nHost: x\r\n" + key + "\r\n";
    QTest::newRow("malformed request line") << QByteArray("HELLO\r\n\r\n") << QList<int>{400};
    // A 70000-byte header makes the head too large and is answered with 431.
    QTest::newRow("head too large") << QByteArray("GET / HTTP/1.1\r\nX: " + QByteArray(70000, 'a') + "\r\n\r\n")
                                    << QList<int>{431};
    // Three requests in one write must get three answers in the same order: 200, 404, 200.
    QTest::newRow("pipelined answers in order")
        << get + "GET /rest/v1/nope HTTP/1.1\r\nHost: x\r\n" + key + "\r\n" + get << QList<int>{200, 404, 200};
    // The chunks of 5 and 7 bytes join into {"name":"x"}, and the zero-size chunk ends the body.
    // The body parses correctly, and the request is refused with 401 only because it has no
    // session.
    QTest::newRow("chunked body")
        << QByteArray("POST /rest/v1/rooms HTTP/1.1\r\nHost: x\r\n" + key
                      + "Transfer-Encoding: chunked\r\nContent-Type: application/json\r\n\r\n"
                        "5\r\n{\"nam\r\n7\r\ne\":\"x\"}\r\n0\r\n\r\n")
        << QList<int>{401}; // parsed, then refused: no session
    QTest::newRow("bad content length") << QByteArray("POST /rest/v1/rooms HTTP/1.1\r\nContent-Length: -4\r\n\r\n")
                                        << QList<int>{400};
    // A GET on the WebSocket path without upgrade headers is answered with 426.
    QTest::newRow("plain GET on the websocket path") << QByteArray("GET /realtime/v1/websocket HTTP/1.1\r\n\r\n")
                                                     << QList<int>{426};
}

void FixtureTest::rawHttp()
{
    QFETCH(QByteArray, request);
    QFETCH(QList<int>, statuses);
    // A raw socket sends the bytes exactly as written, which a QNetworkAccessManager request would
    // not allow.
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, quint16(_server->port()));
    QVERIFY(socket.waitForConnected(5000));
    socket.write(request);
    QByteArray in;
    QList<int> seen;
    (void)QTest::qWaitFor([&] {
        in += socket.readAll();
        // The whole buffer is rescanned on every poll, so seen is rebuilt from scratch and never
        // counts a status line twice.
        seen.clear();
        static const QRegularExpression status("HTTP/1\\.1 (\\d{3}) ");
        for (auto it = status.globalMatch(QString::fromLatin1(in)); it.hasNext();)
            seen << it.next().captured(1).toInt();
        return seen.size() >= statuses.size();
    }, 5000);
    QCOMPARE(seen, statuses);
    // The server is still there for the next one.
    QCOMPARE(call(_nam, "GET", QUrl(_server->baseUrl().toString() + "/rest/v1/rooms?select=id"), keyOnly()).status, 200);
}

void FixtureTest::malformedRowsChangeNothing_data()
{
    QTest::addColumn<QByteArray>("body");
    // PGRST102 is expected when the body cannot be read as rows, and 22P02 when a field's value
    // has the wrong type.
    QTest::addColumn<QString>("code");
    QTest::newRow("not json") << QByteArray("{\"room_id\":") << "PGRST102";
    QTest::newRow("array of numbers") << QByteArray("[1,2]") << "PGRST102";
    QTest::newRow("not a boolean") << QByteArray(R"({"encrypted_content":"bad","is_pinned":"maybe"})") << "22P02";
    QTest::newRow("not a time") << QByteArray(R"({"encrypted_content":"bad","created_at":"soon"})") << "22P02";
    QTest::newRow("not an integer") << QByteArray(R"({"encrypted_content":"bad","file_size":1.5})") << "22P02";
    // One bad row refuses the whole array: the good one before it is not kept either.
    QTest::newRow("bad second row") << QByteArray(R"([{"encrypted_content":"bad"},{"encrypted_content":"bad","is_file":[]}])")
                                    << "22P02";
}

void FixtureTest::malformedRowsChangeNothing()
{
    QFETCH(QByteArray, body);
    QFETCH(QString, code);
    // Static, so the user, room and session are made on the first data row and reused by the later
    // rows on the shared server.
    static QString user, room, token;
    if (user.isEmpty()) {
        user = _server->createUser("malformed", "secret1", "M");
        room = _server->createRoom("group", "M", {user});
        token = _server->signIn("malformed@" + _server->mailDomain(), "secret1").value("access_token").toString();
    }
    // room_id and profile_id go in as defaults of every row.
    QByteArray filled = body;
    // Puts room_id and profile_id in front of each row's encrypted_content. Bodies without that
    // key, such as "[1,2]", pass through unchanged.
    filled.replace("{\"encrypted_content\"", "{\"room_id\":\"" + room.toUtf8() + "\",\"profile_id\":\"" + user.toUtf8()
                                              + "\",\"encrypted_content\"");
    const Answer a = call(_nam, "POST", QUrl(_server->baseUrl().toString() + "/rest/v1/messages"),
                          {{"apikey", _server->publishableKey().toUtf8()},
                           {"Authorization", "Bearer " + token.toUtf8()},
                           {"Content-Type", "application/json"}},
                          filled);
    QCOMPARE(a.status, 400);
    QCOMPARE(a.json().toObject().value("code").toString(), code);
    QVERIFY(!a.json().toObject().value("message").toString().isEmpty());
    // No row with content "bad" may exist, including the valid first row of "bad second row".
    QCOMPARE(_server->selectRows("messages", QUrlQuery{{"encrypted_content", "eq.bad"}}).size(), 0);
}

QTEST_GUILESS_MAIN(FixtureTest)
#include "fixture_test.moc"
