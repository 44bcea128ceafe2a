// The realtime state machine against a scripted peer, on the manual clock: join answers,
// time-outs, heartbeats, reconnection with rejoin, token pushes, take-over and removal.

#include "nelvik/test/await.h"
#include "nelvik/backend/backend_client.h"
#include "nelvik/core/clock.h"
#include "scripted_socket_server.h"

#include <QTcpServer>
#include <QTest>

using namespace nelvik::backend;
using nelvik::test::ScriptedSocketServer;
using nelvik::test::spinUntil;
using Status = RealtimeChannel::Status;

// Each test gets a fresh manual clock, scripted peer and client from init(), and cleanup() tears
// them down, so no timer or socket outlives its test.
class BackendRealtimeTest : public QObject {
    Q_OBJECT

    std::shared_ptr<nelvik::ManualClock> _clock;
    std::unique_ptr<ScriptedSocketServer> _server;
    std::unique_ptr<BackendClient> _client;
    // Every status the subscribe callback reports, in arrival order, with its error text.
    QList<QPair<Status, QString>> _statuses;
    // The payload of every change routed to a binding of a channel made by subscribeRoom.
    QList<QJsonObject> _changes;

    // Binds INSERT first and UPDATE second, so acceptJoin(j, 7) confirms INSERT as id 7 and UPDATE
    // as id 8. Both bindings feed _changes, and the statuses go to _statuses.
    RealtimeChannel* subscribeRoom(const QString& room)
    {
        auto* ch = _client->channel("room_" + room);
        ch->onPostgresChanges({.event = "INSERT", .schema = "public", .table = "messages", .filter = "room_id=eq." + room},
                              [this](const QJsonObject& p) { _changes.append(p); })
            .onPostgresChanges({.event = "UPDATE", .schema = "public", .table = "messages", .filter = "room_id=eq." + room},
                               [this](const QJsonObject& p) { _changes.append(p); })
            .subscribe([this](Status s, const QString& e) { _statuses.append({s, e}); });
        return ch;
    }
    // The n-th phx_join the peer has seen (waits for it).
    ScriptedSocketServer::Message join(int n)
    {
        // spinUntil may return without the join having arrived. The check after it turns a missing
        // join into an Error, which keeps at() from going out of range.
        spinUntil([&] { return _server->withEvent("phx_join").size() > n; });
        const auto joins = _server->withEvent("phx_join");
        if (joins.size() <= n)
            throw nelvik::Error(QStringLiteral("no join %1").arg(n));
        return joins.at(n);
    }
    void waitStatuses(qsizetype n) { spinUntil([&] { return _statuses.size() >= n; }); }

private slots:
    // The manual clock is installed before the client exists, so every timer the client starts
    // runs on time advanced by the test.
    void init()
    {
        _clock = std::make_shared<nelvik::ManualClock>();
        nelvik::Clock::install(_clock);
        _server = std::make_unique<ScriptedSocketServer>();
        _client = std::make_unique<BackendClient>(QUrl(QStringLiteral("http://127.0.0.1:%1").arg(_server->port())), "pk_test");
        _statuses.clear();
        _changes.clear();
    }
    // The client goes first, while the server and the installed clock still exist; the clock is
    // uninstalled only after both are gone.
    void cleanup()
    {
        _client.reset();
        _server.reset();
        nelvik::Clock::install(nullptr);
    }

    // Of the five frames pushed, id 99 matches no binding and the "stale" frame carries another
    // join ref, so exactly three changes are routed, in the order sent.
    void joinSendsBindingsAndRoutesChangesById()
    {
        subscribeRoom("r1");
        const auto j = join(0);
        QCOMPARE(j.topic, QStringLiteral("realtime:room_r1"));
        const QJsonArray asked = j.payload["config"].toObject()["postgres_changes"].toArray();
        QCOMPARE(asked.size(), 2);
        QCOMPARE(asked[0].toObject()["filter"].toString(), QStringLiteral("room_id=eq.r1"));
        // Before setAuth is called, the join carries the publishable key as its access token.
        QCOMPARE(j.payload["access_token"].toString(), QStringLiteral("pk_test"));
        _server->acceptJoin(j, 7);
        waitStatuses(1);
        QCOMPARE(_statuses.first().first, Status::Subscribed);

        _server->pushChange(j, {7}, "INSERT", {{"id", "m1"}});
        _server->pushChange(j, {99}, "INSERT", {{"id", "other binding"}});
        _server->pushChange(j, {8}, "UPDATE", {{"id", "m1"}, {"is_pinned", true}});
        // A change of an earlier join of the topic is stale.
        _server->send("stale", QJsonValue::Null, j.topic, "postgres_changes",
                      {{"ids", QJsonArray{7}}, {"data", QJsonObject{{"type", "INSERT"}, {"record", QJsonObject{{"id", "old"}}}}}});
        // Frames arrive in the order sent: once a last change has come, the ones before it have
        // been routed or dropped.
        _server->pushChange(j, {7}, "INSERT", {{"id", "last"}});
        spinUntil([&] { return _changes.size() >= 3; });
        QCOMPARE(_changes.size(), 3);
        QCOMPARE(_changes[0]["eventType"].toString(), QStringLiteral("INSERT"));
        QCOMPARE(_changes[0]["new"].toObject()["id"].toString(), QStringLiteral("m1"));
        QCOMPARE(_changes[1]["new"].toObject()["is_pinned"].toBool(), true);
        QCOMPARE(_changes[2]["new"].toObject()["id"].toString(), QStringLiteral("last"));
    }

    // A refused join ends in ChannelError with the server's reason as error text, and an
    // unanswered one ends in TimedOut.
    void failedJoins_data()
    {
        QTest::addColumn<bool>("answer");
        QTest::addColumn<int>("status");
        QTest::newRow("refused") << true << int(Status::ChannelError);
        QTest::newRow("unanswered") << false << int(Status::TimedOut);
    }
    void failedJoins()
    {
        QFETCH(bool, answer);
        QFETCH(int, status);
        subscribeRoom("r1");
        const auto j = join(0);
        if (answer)
            _server->reply(j, "error", {{"reason", "Unauthorized"}});
        else
            _clock->advance(10'000);
        waitStatuses(1);
        QCOMPARE(int(_statuses.first().first), status);
        if (answer)
            QCOMPARE(_statuses.first().second, QStringLiteral("Unauthorized"));
        // A late answer to the failed join changes nothing.
        _server->acceptJoin(j, 1);
        // The round trip proves the late reply has been handled, so an unchanged status count
        // means it was ignored.
        QVERIFY(_server->roundTrip());
        QCOMPARE(_statuses.size(), 1);

        // Rejoined after the first backoff step, and then subscribed.
        _clock->advance(999);
        QVERIFY(_server->roundTrip());
        QCOMPARE(_server->withEvent("phx_join").size(), 1);
        _clock->advance(1);
        const auto again = join(1);
        QVERIFY(again.ref != j.ref);
        _server->acceptJoin(again, 3);
        waitStatuses(2);
        QCOMPARE(_statuses.last().first, Status::Subscribed);
    }

    // The reply confirms a binding for the users table, which the channel never asked for, so the
    // channel reports ChannelError with "mismatch" in its text and sends exactly one phx_leave.
    void mismatchedBindingsAreAChannelError()
    {
        subscribeRoom("r1");
        const auto j = join(0);
        const QJsonObject wrongTable{{"id", 1}, {"event", "INSERT"}, {"schema", "public"}, {"table", "users"}};
        _server->reply(j, "ok", {{"postgres_changes", QJsonArray{wrongTable}}});
        waitStatuses(2);
        QCOMPARE(_statuses.last().first, Status::ChannelError);
        QVERIFY(_statuses.last().second.contains("mismatch"));
        spinUntil([&] { return !_server->withEvent("phx_leave").isEmpty(); });
        QCOMPARE(_server->withEvent("phx_leave").size(), 1);
    }

    // Heartbeats go out every 25 s on topic "phoenix". One still unanswered at the next beat marks
    // the connection dead: the channel reports ChannelError, the socket reconnects 1 s later as
    // connection 2, and the room is joined again.
    void unansweredHeartbeatReconnectsAndRejoins()
    {
        subscribeRoom("r1");
        _server->acceptJoin(join(0), 1);
        waitStatuses(1);
        _clock->advance(25'000);
        spinUntil([&] { return !_server->withEvent("heartbeat").isEmpty(); });
        QCOMPARE(_server->withEvent("heartbeat").first().topic, QStringLiteral("phoenix"));
        // No answer: at the next beat the connection counts as dead.
        _clock->advance(25'000);
        waitStatuses(2);
        QCOMPARE(_statuses[1].first, Status::ChannelError);
        QCOMPARE(_client->realtime().isConnected(), false);
        _clock->advance(1'000);
        spinUntil([&] { return _server->connections == 2; });
        QCOMPARE(_server->connections, 2);
        const auto rejoin = join(1);
        QCOMPARE(rejoin.topic, QStringLiteral("realtime:room_r1"));
        _server->acceptJoin(rejoin, 5);
        waitStatuses(3);
        QCOMPARE(_statuses[2].first, Status::Subscribed);

        // An answered heartbeat keeps the connection.
        _clock->advance(25'000);
        spinUntil([&] { return _server->withEvent("heartbeat").size() == 2; });
        _server->reply(_server->withEvent("heartbeat").last(), "ok", {});
        // Without this round trip, the next beat could fire before the reply was handled, and the
        // answered connection would be dropped.
        QVERIFY(_server->roundTrip()); // the answer has been handled before the next beat
        _clock->advance(25'000);
        spinUntil([&] { return _server->withEvent("heartbeat").size() == 3; });
        QCOMPARE(_server->connections, 2);
        QCOMPARE(_statuses.size(), 3);
    }

    // A peer that accepts TCP and never completes the websocket handshake makes the connection
    // attempt time out after 10 s (TimedOut), and a second attempt follows 1 s later. This test
    // uses its own client on the installed manual clock.
    void silentPeerTimesOutAndIsRetried()
    {
        // Accepts TCP connections and never answers the websocket handshake.
        QTcpServer silent;
        QVERIFY(silent.listen(QHostAddress::LocalHost));
        int accepted = 0;
        QList<QTcpSocket*> held;
        connect(&silent, &QTcpServer::newConnection, this, [&] {
            while (QTcpSocket* s = silent.nextPendingConnection()) {
                ++accepted;
                held.append(s);
            }
        });
        BackendClient client(QUrl(QStringLiteral("http://127.0.0.1:%1").arg(silent.serverPort())), "pk_test");
        client.channel("room_r1")->subscribe([this](Status s, const QString& e) { _statuses.append({s, e}); });
        spinUntil([&] { return accepted == 1; });
        _clock->advance(10'000);
        waitStatuses(1);
        QCOMPARE(_statuses.first().first, Status::TimedOut);
        QVERIFY(!client.realtime().isConnected());
        _clock->advance(1'000);
        spinUntil([&] { return accepted == 2; });
        QCOMPARE(accepted, 2);
    }

    // setAuth pushes an access_token event to the joined channel, and later joins carry the new
    // token. A second channel with the same name closes the first (Closed), sends one phx_leave
    // and joins itself. Removing the closed channel sends nothing, and removing the last channel
    // sends its leave and closes the socket.
    void tokenPushTakeOverAndRemoval()
    {
        auto* first = subscribeRoom("r1");
        _server->acceptJoin(join(0), 1);
        waitStatuses(1);

        _client->realtime().setAuth("user-token");
        spinUntil([&] { return !_server->withEvent("access_token").isEmpty(); });
        QCOMPARE(_server->withEvent("access_token").first().payload["access_token"].toString(), QStringLiteral("user-token"));

        // A second channel of the same name takes the subscription over.
        auto* second = subscribeRoom("r1");
        QCOMPARE(_statuses.last().first, Status::Closed);
        const auto j2 = join(1);
        QCOMPARE(j2.payload["access_token"].toString(), QStringLiteral("user-token"));
        QCOMPARE(_server->withEvent("phx_leave").size(), 1);
        _server->acceptJoin(j2, 3);
        waitStatuses(3);
        QCOMPARE(_statuses.last().first, Status::Subscribed);

        // Removing the old one sends nothing more; removing the last one closes the socket.
        _client->removeChannel(first);
        QVERIFY(_server->roundTrip());
        QCOMPARE(_server->withEvent("phx_leave").size(), 1);
        QVERIFY(_client->realtime().isConnected());
        _client->removeChannel(second);
        spinUntil([&] { return !_server->hasClient(); });
        QCOMPARE(_server->withEvent("phx_leave").size(), 2);
        QVERIFY(!_client->realtime().isConnected());
        QVERIFY(_client->realtime().channels().isEmpty());
    }
};

// Runs the test under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(BackendRealtimeTest)
#include "realtime_test.moc"
