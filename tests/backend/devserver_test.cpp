// The client against a real nelvik-devserver: the query shapes the app uses, single-row
// semantics, the session across restarts and expiry, auth errors, realtime delivery and
// failures, uploads, time-outs and server errors.

#include "nelvik/test/await.h"
#include "devserver_fixture.h"
#include "nelvik/test/memory_stores.h"
#include "nelvik/backend/backend_client.h"
#include "nelvik/core/clock.h"

#include <QJsonDocument>
#include <QNetworkReply>
#include <QTest>

using namespace nelvik::backend;
using nelvik::test::await;
using nelvik::test::DevServer;
using nelvik::test::MemorySecureStore;
using nelvik::test::spinUntil;
using Status = RealtimeChannel::Status;

// Each test gets a fresh devserver with two users and one direct room holding both; every client
// in a test shares the in-memory secure store, so a later client finds what an earlier one saved
// there.
class BackendDevServerTest : public QObject {
    Q_OBJECT

    std::unique_ptr<DevServer> _server;
    MemorySecureStore _store;
    QString _alice, _bob, _room;
    const QString _aliceMail = QStringLiteral("alice@nelvik.test");

    // A join's answer is waited for as long as any other event here, unless a case asks for a
    // short limit of its own.
    std::unique_ptr<BackendClient> makeClient(ClientOptions options = {},
                                              int joinTimeoutMs = nelvik::test::kAwaitTimeoutMs)
    {
        // The store, the join limit and the reconnect backoff are always set here, replacing
        // whatever the caller put in those options.
        options.secureStore = &_store;
        options.realtime.joinTimeoutMs = joinTimeoutMs;
        options.realtime.backoffMs = {100, 200};
        return std::make_unique<BackendClient>(_server->baseUrl(), _server->publishableKey(), options);
    }
    std::unique_ptr<BackendClient> signedInClient(ClientOptions options = {},
                                                  int joinTimeoutMs = nelvik::test::kAwaitTimeoutMs)
    {
        auto client = makeClient(options, joinTimeoutMs);
        // Signing in as the first user saves the session to the shared store, as
        // sessionSurvivesRestartAndSignOutEndsIt checks.
        await(client->auth().signInWithPassword(_aliceMail, "secret1"));
        return client;
    }
    // The storage key is derived from the server's base URL, so clients of the same server share
    // one entry.
    QString sessionKey() const { return AuthClient::storageKey(_server->baseUrl()); }

private slots:
    void init()
    {
        _server = std::make_unique<DevServer>();
        // The store is a member that outlives each test, so its entries and its failure switch are
        // reset here.
        _store.entries.clear();
        _store.failing = false;
        _alice = _server->createUser("alice", "secret1", "Алиса", _aliceMail);
        _bob = _server->createUser("bob", "secret2", "Боб");
        _room = _server->createRoom("direct", "", {_alice, _bob});
    }
    void cleanup()
    {
        _server.reset();
        // Removes any manual clock a test installed, such as the one refreshesAheadOfExpiry uses.
        nelvik::Clock::install(nullptr);
    }

    void pageOfMessagesWithEmbeddedAuthor()
    {
        const QStringList ids = _server->insertMessages(_room, _bob, 30);
        auto client = signedInClient();
        const QJsonArray all = await(client->from("messages").select("*").eq("room_id", _room)
                                         .order("created_at", {.ascending = false}).execute());
        QCOMPARE(all.size(), 30);
        // The cursor is the created_at of the sixth newest row; lt skips it and everything newer,
        // so of 30 rows 24 remain and limit 20 takes the 7th to 26th newest, starting with all[6].
        const QString cursor = all.at(5).toObject()["created_at"].toString();
        const QJsonArray page = await(client->from("messages")
                                          .select("*,profiles:profile_id(id,name,tag,avatar_url)")
                                          .eq("room_id", _room).lt("created_at", cursor)
                                          .order("created_at", {.ascending = false, .nullsFirst = false})
                                          .limit(20).execute());
        QCOMPARE(page.size(), 20);
        QCOMPARE(page.first().toObject()["id"].toString(), all.at(6).toObject()["id"].toString());
        // The embed named profiles follows profile_id and returns only the listed columns, so no
        // password_hash comes along.
        const QJsonObject author = page.first().toObject()["profiles"].toObject();
        QCOMPARE(author["name"].toString(), QStringLiteral("Боб"));
        QCOMPARE(author["tag"].toString(), QStringLiteral("bob"));
        QVERIFY(!author.contains("password_hash"));
    }

    void innerEmbedsDropRowsWithoutTheRelatedRow()
    {
        auto client = signedInClient();
        // With !inner a row appears only when its related row exists; the signed-in user takes
        // part in just the one direct room.
        const QJsonArray rooms = await(client->from("room_participants")
                                           .select("room_id,rooms!inner(id,name,type,created_at,updated_at,avatar_url)")
                                           .eq("profile_id", _alice).execute());
        QCOMPARE(rooms.size(), 1);
        QCOMPARE(rooms.first().toObject()["rooms"].toObject()["type"].toString(), QStringLiteral("direct"));

        const QJsonArray members = await(client->from("room_participants")
                                             .select("profile_id, users!inner(name, tag, avatar_url)")
                                             .eq("room_id", _room).execute());
        QCOMPARE(members.size(), 2);
        // A participant row whose user is gone is left out.
        _server->insertRows("room_participants", QJsonArray{QJsonObject{{"room_id", _room}, {"profile_id", "ghost"}}});
        const QJsonArray again = await(client->from("room_participants")
                                           .select("profile_id, users!inner(name, tag, avatar_url)")
                                           .eq("room_id", _room).execute());
        QCOMPARE(again.size(), 2);
    }

    void valuesReachTheServerAsWritten_data()
    {
        QTest::addColumn<QString>("name");
        // Each name holds characters that mean something in a URL query or a filter string, so the
        // eq filter that finds the row again must carry it correctly encoded.
        QTest::newRow("Cyrillic and emoji") << "Ёжик в тумане 🦔";
        QTest::newRow("reserved characters") << "a&b=c+d#e%f?g/h,i.(j):k";
        QTest::newRow("quotes and backslash") << "say \"hi\" \\ 'there'";
    }
    void valuesReachTheServerAsWritten()
    {
        QFETCH(QString, name);
        auto client = signedInClient();
        await(client->from("users").update({{"name", name}, {"avatar_url", QJsonValue::Null}}).eq("id", _alice).execute());
        const auto row = await(client->from("users").select("id, name, avatar_url").eq("name", name).maybeSingle());
        QVERIFY(row);
        QCOMPARE((*row)["id"].toString(), _alice);
        QCOMPARE((*row)["name"].toString(), name);
        QVERIFY((*row)["avatar_url"].isNull());
        // An eq on a JSON null matches the avatar_url that the update set to null.
        const auto nulls = await(client->from("users").select("id").eq("avatar_url", QJsonValue::Null).eq("id", _alice).maybeSingle());
        QVERIFY(nulls);
    }

    void ilikeIsCaseInsensitive()
    {
        auto client = makeClient();
        // ilike with mixed case matches the lower-case stored address; this read needs no sign-in.
        const auto row = await(client->from("users").select("id").ilike("email", "ALICE@Nelvik.Test").maybeSingle());
        QVERIFY(row);
        QCOMPARE((*row)["id"].toString(), _alice);
    }

    void blockingBothWaysAndUnblockingWithOneOrFilter()
    {
        auto client = signedInClient();
        const QString at = "2026-12-15T08:00:00.000";
        await(client->from("blocks").insert(QJsonArray{
                                          QJsonObject{{"blocker_id", _alice}, {"blocked_id", _bob}, {"created_at", at}},
                                          QJsonObject{{"blocker_id", _bob}, {"blocked_id", _alice}, {"created_at", at}}})
                  .execute());
        for (const auto& [a, b] : {std::pair{_alice, _bob}, std::pair{_bob, _alice}}) {
            QVERIFY(await(client->from("blocks").select("*").eq("blocker_id", a).eq("blocked_id", b).maybeSingle()));
        }
        // One or_ filter holding two and() groups matches both block rows, so a single remove
        // deletes the pair and leaves the table empty.
        const QString filter = "and(blocker_id.eq." + _alice + ",blocked_id.eq." + _bob + "),and(blocker_id.eq." + _bob +
                               ",blocked_id.eq." + _alice + ")";
        await(client->from("blocks").remove().or_(filter).execute());
        QCOMPARE(await(client->from("blocks").select("*").execute()).size(), 0);
    }

    void insertReturnsTheChosenColumns()
    {
        auto client = signedInClient();
        const QJsonObject created = await(client->from("messages")
                                              .insert(QJsonObject{{"room_id", _room}, {"profile_id", _alice},
                                                                  {"encrypted_content", "x"}, {"image_caption", QJsonValue::Null}})
                                              .select("id").single());
        QVERIFY(!created["id"].toString().isEmpty());
        // select after insert limits the returned object to the id column alone.
        QCOMPARE(created.keys(), QStringList{"id"});
        // Without select() nothing comes back.
        QCOMPARE(await(client->from("messages").update({{"is_pinned", true}}).eq("id", created["id"]).execute()).size(), 0);
        // The update still took effect, as a fresh read shows.
        QCOMPARE(await(client->from("messages").select("is_pinned").eq("id", created["id"]).single())["is_pinned"].toBool(), true);
        // single() asks the server for one object, and the server undoes an insert of other than one row.
        const QJsonObject row{{"room_id", _room}, {"profile_id", _alice}, {"encrypted_content", "twice"}};
        QVERIFY_THROWS_EXCEPTION(BackendError,
                                 await(client->from("messages").insert(QJsonArray{row, row}).select("id").single()));
        // Reading straight from the server shows neither of the two rows stayed.
        QCOMPARE(_server->selectRows("messages", QUrlQuery{{"encrypted_content", "eq.twice"}}).size(), 0);
    }

    void singleAndMaybeSingle_data()
    {
        QTest::addColumn<QString>("tag");
        QTest::addColumn<int>("rows"); // -1: several
        QTest::newRow("none") << "nobody" << 0;
        QTest::newRow("one") << "alice" << 1;
        // An empty tag means no eq filter, so both users match.
        QTest::newRow("several") << "" << -1;
    }
    void singleAndMaybeSingle()
    {
        QFETCH(QString, tag);
        QFETCH(int, rows);
        auto client = makeClient();
        RestQuery q = client->from("users").select("*");
        if (!tag.isEmpty())
            q = q.eq("tag", tag);
        if (rows == 1) {
            QCOMPARE((*await(q.maybeSingle()))["id"].toString(), _alice);
            QCOMPARE(await(q.single())["id"].toString(), _alice);
            return;
        }
        // With no row maybeSingle gives an empty optional, with several it throws; in both cases
        // single() fails with HTTP 406 and code PGRST116.
        if (rows == 0)
            QVERIFY(!await(q.maybeSingle()));
        else
            QVERIFY_THROWS_EXCEPTION(BackendError, await(q.maybeSingle()));
        try {
            await(q.single());
            QFAIL("no exception");
        } catch (const BackendError& e) {
            QCOMPARE(e.httpStatus(), 406);
            QCOMPARE(e.code(), QStringLiteral("PGRST116"));
        }
    }

    void sessionSurvivesRestartAndSignOutEndsIt()
    {
        {
            // The first client is destroyed at the end of this block, leaving only its stored
            // session behind.
            auto first = signedInClient();
            QVERIFY(_store.entries.contains(sessionKey()));
        }
        auto second = makeClient();
        // getSession on a new client reads the session back from the shared store.
        const auto session = await(second->auth().getSession());
        QVERIFY(session);
        QCOMPARE(session->userEmail(), _aliceMail);
        // The restored token is the user's: a write that needs it goes through.
        await(second->from("users").update({{"status", "online"}}).eq("id", _alice).execute());
        QCOMPARE(_server->selectRows("users", QUrlQuery("id=eq." + _alice)).first().toObject()["status"].toString(),
                 QStringLiteral("online"));

        // signOut clears the session in memory and in the store, and the same write then fails
        // without a user token.
        await(second->auth().signOut());
        QVERIFY(!second->auth().currentSession());
        QVERIFY(!_store.entries.contains(sessionKey()));
        QVERIFY_THROWS_EXCEPTION(BackendError, await(second->from("users").update({{"status", "x"}}).eq("id", _alice).execute()));
    }

    void expiredStoredTokenIsRefreshedBeforeUse()
    {
        // A real sign-in with its access token swapped for an expired one and expires_at 10 s in
        // the past, saved as the stored session.
        QJsonObject stored = _server->signIn(_aliceMail, "secret1");
        stored["access_token"] = _server->expiredAccessToken(_aliceMail);
        stored["expires_at"] = double(QDateTime::currentSecsSinceEpoch() - 10);
        _store.entries.insert(sessionKey(), QString::fromUtf8(QJsonDocument(stored).toJson()));
        _server->clearRequestLog();

        auto client = makeClient();
        await(client->from("users").update({{"status", "online"}}).eq("id", _alice).execute());
        // The first request triggers exactly one token refresh before it goes out, and the write
        // succeeds with the fresh token.
        QCOMPARE(_server->countRequests("POST", "/auth/v1/token"), 1);
        const auto session = client->auth().currentSession();
        QVERIFY(session && session->accessToken != stored["access_token"].toString());
        QVERIFY(session->expiresAt > QDateTime::currentSecsSinceEpoch());
        // The fresh session is what a restart finds.
        QVERIFY(_store.entries.value(sessionKey()).contains(session->accessToken));
    }

    void refreshesAheadOfExpiry()
    {
        // The manual clock starts at the real current time in microseconds, so the server's
        // expiresAt can be compared with it.
        auto clock = std::make_shared<nelvik::ManualClock>(QDateTime::currentMSecsSinceEpoch() * 1000);
        nelvik::Clock::install(clock);
        auto client = signedInClient();
        const Session first = *client->auth().currentSession();
        QList<AuthChangeEvent> events;
        connect(&client->auth(), &AuthClient::authStateChanged, this,
                [&](AuthChangeEvent e, std::optional<Session>) { events.append(e); });
        _server->clearRequestLog();

        // untilDue is the milliseconds from now until 60 s before expiry; with expiry one hour
        // away it would be about 3,540,000.
        const std::int64_t untilDue = (first.expiresAt - 60) * 1000 - clock->nowMicrosSinceEpoch() / 1000;
        // The timer works in whole seconds, so it may fall up to a second after untilDue.
        QCOMPARE(clock->pendingTimers(), 1); // the refresh timer, and nothing else on this clock
        // Two seconds short of due the timer must not have fired.
        clock->advance(int(untilDue) - 2'000);
        // Still armed: had it fired, its refresh would be in flight and no timer left.
        QCOMPARE(clock->pendingTimers(), 1);
        QCOMPARE(_server->countRequests("POST", "/auth/v1/token"), 0);
        // Three more seconds put the clock one second past due, enough for the whole-second
        // rounding, and the refresh runs once and rotates the refresh token.
        clock->advance(3'000);
        spinUntil([&] { return !events.isEmpty(); });
        QCOMPARE(events, QList<AuthChangeEvent>{AuthChangeEvent::TokenRefreshed});
        QCOMPARE(_server->countRequests("POST", "/auth/v1/token"), 1);
        QVERIFY(client->auth().currentSession()->refreshToken != first.refreshToken);
    }

    void refusedRefreshSignsOut()
    {
        // A stored session that has expired and carries a refresh token the server refuses.
        QJsonObject stored = _server->signIn(_aliceMail, "secret1");
        stored["refresh_token"] = "not-a-refresh-token";
        stored["expires_at"] = double(QDateTime::currentSecsSinceEpoch() - 10);
        _store.entries.insert(sessionKey(), QString::fromUtf8(QJsonDocument(stored).toJson()));
        auto client = makeClient();
        // The refused refresh leaves no session: getSession returns empty, the stored entry is
        // removed, and a later refreshSession throws.
        QVERIFY(!await(client->auth().getSession()));
        QVERIFY(!_store.entries.contains(sessionKey()));
        QVERIFY_THROWS_EXCEPTION(BackendError, await(client->auth().refreshSession()));
    }

    void authErrorsCarryTheServersMessage()
    {
        auto client = makeClient();
        try {
            await(client->auth().signInWithPassword(_aliceMail, "wrong"));
            QFAIL("no exception");
        } catch (const BackendError& e) {
            QCOMPARE(e.httpStatus(), 400);
            // The error carries the server's own message, not a generic text starting with HTTP.
            QVERIFY2(!e.message().isEmpty() && !e.message().startsWith("HTTP"), qPrintable(e.message()));
        }
        QVERIFY(!client->auth().currentSession());
        // Signing up with an address that already has an account throws.
        QVERIFY_THROWS_EXCEPTION(BackendError, await(client->auth().signUp(_aliceMail, "another1")));

        // A new address signs up and its session becomes current at once.
        const auto fresh = await(client->auth().signUp("carol@nelvik.test", "secret3"));
        QVERIFY(fresh);
        QCOMPARE(client->auth().currentSession()->userEmail(), QStringLiteral("carol@nelvik.test"));
    }

    void signOutWithoutServerStillForgetsTheSession()
    {
        auto client = signedInClient();
        // With the server stopped, signOut throws, yet the session is still forgotten in memory
        // and in the store.
        _server->stop();
        QVERIFY_THROWS_EXCEPTION(BackendError, await(client->auth().signOut()));
        QVERIFY(!client->auth().currentSession());
        QVERIFY(!_store.entries.contains(sessionKey()));
    }

    void brokenStoreDoesNotBreakSignIn()
    {
        // A failing store does not stop sign-in; the session is still held in memory.
        _store.failing = true;
        auto client = signedInClient();
        QVERIFY(client->auth().currentSession());
    }

    void timeoutsAndServerErrors()
    {
        ClientOptions options;
        // The 300 ms request limit is far below the 3000 ms delay, so the read ends with code
        // timeout and counts as a network failure.
        options.requestTimeoutMs = 300;
        auto client = makeClient(options);
        _server->delayRequests("GET", "/rest/v1/users", 3'000);
        try {
            await(client->from("users").select("id").execute());
            QFAIL("no exception");
        } catch (const BackendError& e) {
            QCOMPARE(e.code(), QStringLiteral("timeout"));
            QVERIFY(e.isNetworkFailure());
        }
        // An injected 503 surfaces with its status and the server's error text.
        _server->failRequests("GET", "/rest/v1/users", 503);
        try {
            await(client->from("users").select("id").execute());
            QFAIL("no exception");
        } catch (const BackendError& e) {
            QCOMPARE(e.httpStatus(), 503);
            QCOMPARE(e.text(), QStringLiteral("Exception: Injected fault"));
        }
    }

    void uploadPublicUrlAndConflict()
    {
        auto client = signedInClient();
        auto bucket = client->storage().from("chat_files");
        // The path includes a space, which both the upload and the public URL must carry.
        const QString path = _room + "_1700000000000_report 1.pdf";
        const QByteArray bytes("%PDF-1.4 test");
        await(bucket.upload(path, bytes, {.contentType = "application/pdf", .cacheControl = "3600", .upsert = false}));

        QNetworkAccessManager nam;
        // A plain QNetworkAccessManager, sending none of the client's headers, fetches the public
        // URL and gets back the uploaded bytes.
        QNetworkReply* reply = nam.get(QNetworkRequest(QUrl(bucket.getPublicUrl(path))));
        spinUntil([&] { return reply->isFinished(); });
        QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
        QCOMPARE(reply->readAll(), bytes);
        reply->deleteLater();

        try {
            await(bucket.upload(path, "other", {.contentType = "application/pdf"}));
            QFAIL("no exception");
        } catch (const BackendError& e) {
            // A second upload to the same path without upsert conflicts; the 409 may come as the
            // HTTP status or as the error code.
            QVERIFY2(e.httpStatus() == 409 || e.code() == "409", qPrintable(e.message()));
        }
        // With upsert the same path is overwritten.
        await(client->storage().from("chat_files").upload(path, "replaced", {.contentType = "application/pdf", .upsert = true}));
    }

    void realtimeDeliversInsertsAndUpdates()
    {
        auto client = signedInClient();
        QList<QJsonObject> room, home;
        QList<Status> statuses;
        // The room channel takes INSERT and UPDATE for this room only; the home channel takes
        // every INSERT into messages.
        auto* roomChannel = client->channel("room_" + _room);
        roomChannel->onPostgresChanges({.event = "INSERT", .table = "messages", .filter = "room_id=eq." + _room},
                                       [&](const QJsonObject& p) { room.append(p); })
            .onPostgresChanges({.event = "UPDATE", .table = "messages", .filter = "room_id=eq." + _room},
                               [&](const QJsonObject& p) { room.append(p); })
            .subscribe([&](Status s, const QString&) { statuses.append(s); });
        client->channel("home_chats_" + _alice)
            ->onPostgresChanges({.event = "INSERT", .table = "messages"}, [&](const QJsonObject& p) { home.append(p); })
            .subscribe([&](Status s, const QString&) { statuses.append(s); });
        // Both channels report Subscribed before any row is written.
        spinUntil([&] { return statuses.size() >= 2; });
        QCOMPARE(statuses, (QList<Status>{Status::Subscribed, Status::Subscribed}));

        // One message goes into this room and one into a new group room: the unfiltered home
        // channel sees both, the room channel only its own.
        const QString other = _server->createRoom("group", "Группа", {_alice, _bob});
        const QString inRoom = _server->insertMessages(_room, _bob, 1).first();
        _server->insertMessages(other, _bob, 1);
        spinUntil([&] { return home.size() >= 2 && !room.isEmpty(); });
        QCOMPARE(home.size(), 2);
        QCOMPARE(room.size(), 1);
        QCOMPARE(room.first()["eventType"].toString(), QStringLiteral("INSERT"));
        QCOMPARE(room.first()["new"].toObject()["id"].toString(), inRoom);

        // An update made through the client reaches the room channel as UPDATE with the new
        // values.
        await(client->from("messages").update({{"is_pinned", true}}).eq("id", inRoom).execute());
        spinUntil([&] { return room.size() >= 2; });
        QCOMPARE(room.at(1)["eventType"].toString(), QStringLiteral("UPDATE"));
        QCOMPARE(room.at(1)["new"].toObject()["is_pinned"].toBool(), true);

        // Removing all channels closes the socket, which the server sees as zero open connections.
        client->removeAllChannels();
        spinUntil([&] { return _server->openWebSocketCount() == 0; });
        QCOMPARE(_server->openWebSocketCount(), 0);
    }

    void realtimeFailuresAndRecovery_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QList<Status>>("expected");
        // Each fault hits only the next join, and every row must end Subscribed after recovering.
        QTest::newRow("refused join") << "fail" << QList<Status>{Status::ChannelError, Status::Subscribed};
        QTest::newRow("unanswered join") << "timeout" << QList<Status>{Status::TimedOut, Status::Subscribed};
        QTest::newRow("dropped socket") << "drop" << QList<Status>{Status::Subscribed, Status::ChannelError, Status::Subscribed};
    }
    void realtimeFailuresAndRecovery()
    {
        QFETCH(QString, fault);
        QFETCH(QList<Status>, expected);
        auto client = signedInClient({}, 1'000); // the unanswered join times out within the test
        if (fault == "fail")
            _server->failNextRealtimeJoins(1);
        else if (fault == "timeout")
            _server->timeOutNextRealtimeJoins(1);
        QList<Status> statuses;
        QString firstError;
        QList<QJsonObject> changes;
        client->channel("room_" + _room)
            ->onPostgresChanges({.event = "INSERT", .table = "messages", .filter = "room_id=eq." + _room},
                                [&](const QJsonObject& p) { changes.append(p); })
            .subscribe([&](Status s, const QString& e) {
                statuses.append(s);
                if (firstError.isEmpty())
                    firstError = e;
            });
        // The socket is dropped only after the first status, so the channel was subscribed when it
        // broke.
        if (fault == "drop") {
            spinUntil([&] { return !statuses.isEmpty(); });
            _server->dropWebSockets();
        }
        // Waits for at least as many statuses as expected, the last one being Subscribed.
        spinUntil([&] { return statuses.size() >= expected.size() && statuses.last() == Status::Subscribed; });
        // On a loaded machine a rejoin may also miss the 1 s join limit; the client then times out
        // and joins again, which is the same recovery.
        QList<Status> recovery;
        // Only the first expected.size() - 1 positions must match exactly; any later TimedOut is
        // left out, so for drop the sequence Subscribed, ChannelError, TimedOut, Subscribed
        // reduces to Subscribed, ChannelError, Subscribed.
        for (qsizetype i = 0; i < statuses.size(); ++i)
            if (i < expected.size() - 1 || statuses[i] != Status::TimedOut)
                recovery.append(statuses[i]);
        QCOMPARE(recovery, expected);
        // firstError holds the first non-empty message, which for a refused join is the server's
        // injected text.
        if (fault == "fail")
            QCOMPARE(firstError, QStringLiteral("Injected join failure"));
        // The rejoined channel delivers again.
        _server->insertMessages(_room, _bob, 1);
        spinUntil([&] { return !changes.isEmpty(); });
        // Exactly one change arrives, the message inserted after recovery.
        QCOMPARE(changes.size(), 1);
    }
};

// QTEST_GUILESS_MAIN runs the tests on a QCoreApplication, as no widgets are used here.
QTEST_GUILESS_MAIN(BackendDevServerTest)
#include "devserver_test.moc"
