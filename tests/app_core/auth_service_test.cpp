// The account service against a real dev server: stored sign-in state, presence writes and
// when they are skipped, the order of sign-in attempts, the current user and logout.

#include "nelvik/test/await.h"
#include "nelvik/test/log_capture.h"

#include "main/app_context.h"
#include "services/auth_service.h"
#include "services/user_status_service.h"

#include "devserver_fixture.h"
#include "nelvik/test/memory_stores.h"

#include "nelvik/backend/backend_client.h"
#include "nelvik/core/errors.h"
#include "nelvik/plugins/secure_store.h"

#include <QTest>
#include <QUrlQuery>

using namespace nelvik;
using namespace nelvik::app;
using nelvik::test::await;

namespace {
// The secure store registered in AppContext; init empties it with removeAll before every test, and
// the tests read and write keys through it directly.
plugins::SecureStore& store()
{
    return *AppContext::service<plugins::SecureStore>();
}

// Reads one column of a user's row through a users query filtered with id=eq.<userId>; it returns
// an empty string when no row matches, and also when the value is not a string, since
// QJsonValue::toString gives an empty string then.
QString column(test::DevServer& server, const QString& userId, const QString& name)
{
    QUrlQuery q;
    q.addQueryItem(QStringLiteral("id"), QStringLiteral("eq.") + userId);
    const auto rows = server.selectRows(QStringLiteral("users"), q);
    return rows.isEmpty() ? QString() : rows.first().toObject().value(name).toString();
}
} // namespace

// initTestCase starts one dev server and one memory platform for the whole run. init then
// reinitialises the backend client, empties the store and clears the request log, so counts and
// stored keys start from nothing in every test.
class AuthServiceTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        _platform = std::make_unique<test::MemoryPlatform>();
        _server = std::make_unique<test::DevServer>();
        _server->installClientSettings();
    }

    void init()
    {
        // The 5000 ms timeout bounds how long any request can hold a test, including requests made
        // while the logout test has the server stopped.
        backend::BackendClient::initialize(_server->baseUrl(), _server->publishableKey(),
                                           {.requestTimeoutMs = 5000});
        await(store().removeAll());
        _server->clearRequestLog();
    }

    void cleanupTestCase()
    {
        // The client is shut down before its server is destroyed.
        backend::BackendClient::shutdown();
        _server.reset();
    }

    // Only the exact string "true" counts as signed in: other letter cases, "1" and a trailing
    // space all read as signed out, and so does an absent key.
    void isLoggedInOnlyForExactTrue_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<bool>("loggedIn");
        QTest::newRow("absent") << QVariant() << false;
        QTest::newRow("true") << QVariant("true") << true;
        QTest::newRow("TRUE") << QVariant("TRUE") << false;
        QTest::newRow("True") << QVariant("True") << false;
        QTest::newRow("1") << QVariant("1") << false;
        QTest::newRow("true with space") << QVariant("true ") << false;
    }
    void isLoggedInOnlyForExactTrue()
    {
        QFETCH(QVariant, stored);
        QFETCH(bool, loggedIn);
        // An absent row writes nothing, so the key stays missing after init's removeAll.
        if (stored.isValid())
            await(store().write(QStringLiteral("is_logged_in"), stored.toString()));
        AuthService auth;
        QCOMPARE(await(auth.isLoggedIn()), loggedIn);
    }

    void presenceIsSkippedWithoutIdOrSession_data()
    {
        QTest::addColumn<bool>("storeId");
        QTest::addColumn<bool>("signIn");
        QTest::newRow("no stored id, session") << false << true;
        QTest::newRow("stored id, no session") << true << false;
    }
    // Presence needs both a stored user_id and a live session. Each row has one of them missing,
    // and setUserOnline must then send no PATCH to the users table and write nothing to the auth
    // log.
    void presenceIsSkippedWithoutIdOrSession()
    {
        QFETCH(bool, storeId);
        QFETCH(bool, signIn);
        // The tag differs for each row, so the users the two rows create do not collide on the
        // same server.
        const QString tag = QStringLiteral("skip%1%2").arg(storeId).arg(signIn);
        const QString id = _server->createUser(tag, QStringLiteral("secret1"), QStringLiteral("Скип"));
        AuthService auth;
        if (signIn)
            await(auth.signInWithEmail(tag + "@" + _server->mailDomain(), QStringLiteral("secret1")));
        if (storeId)
            await(store().write(QStringLiteral("user_id"), id));
        // Clearing after sign-in leaves only the requests made by setUserOnline to be counted.
        _server->clearRequestLog();
        test::LogCapture log("nelvik.app.auth");
        await(auth.setUserOnline());
        QCOMPARE(_server->countRequests(QStringLiteral("PATCH"), QStringLiteral("/rest/v1/users")), 0);
        QVERIFY2(log.lines().isEmpty(), qPrintable(log.lines().join('\n')));
        // Signing out here means the next test starts without a session.
        await(backend::BackendClient::instance().auth().signOut());
    }

    // The user starts offline. saveUser must store the tag, the id and the signed-in flag, and
    // also set the row's status to online; setUserOffline then sets it back.
    void saveUserStoresStateAndWritesOnline()
    {
        const QString id = _server->createUser(QStringLiteral("saver"), QStringLiteral("secret1"), QStringLiteral("Сэйв"),
                                               {}, {{"status", "offline"}});
        AuthService auth;
        await(auth.signInWithEmail(QStringLiteral("saver@") + _server->mailDomain(), QStringLiteral("secret1")));
        test::LogCapture log("nelvik.app.auth");
        await(auth.saveUser(QStringLiteral("saver"), id));
        QCOMPARE(await(store().read(QStringLiteral("user_tag"))), std::optional<QString>(QStringLiteral("saver")));
        QCOMPARE(await(auth.getCurrentUserId()), std::optional<QString>(id));
        QVERIFY(await(auth.isLoggedIn()));
        QCOMPARE(column(*_server, id, QStringLiteral("status")), QStringLiteral("online"));
        QVERIFY(log.contains(QStringLiteral("✅ Статус пользователя обновлен: online")));

        await(auth.setUserOffline());
        QCOMPARE(column(*_server, id, QStringLiteral("status")), QStringLiteral("offline"));
        await(backend::BackendClient::instance().auth().signOut());
    }

    // With PATCH on users answering 500, setUserOnline still finishes normally and the failure
    // shows up only as a log line.
    void presenceErrorIsSwallowed()
    {
        const QString id = _server->createUser(QStringLiteral("flaky"), QStringLiteral("secret1"), QStringLiteral("Ф"));
        AuthService auth;
        await(auth.signInWithEmail(QStringLiteral("flaky@") + _server->mailDomain(), QStringLiteral("secret1")));
        // user_id is stored, so presence is attempted and is not skipped, as it would be without
        // an id.
        await(store().write(QStringLiteral("user_id"), id));
        _server->failRequests(QStringLiteral("PATCH"), QStringLiteral("/rest/v1/users"), 500);
        test::LogCapture log("nelvik.app.auth");
        await(auth.setUserOnline()); // does not throw
        QVERIFY(log.contains(QStringLiteral("❌ Ошибка обновления статуса: Exception: ")));
        await(backend::BackendClient::instance().auth().signOut());
    }

    // Attempts counted on the server: sign-in, then sign-up and a second sign-in.
    void signInOrCreateAccountOrder_data()
    {
        // An existing account takes one sign-in and no sign-up. A new address takes a failed
        // sign-in, a sign-up and a second sign-in. A taken address with a wrong password takes a
        // failed sign-in and a failed sign-up, then stops with an error and makes no second
        // sign-in.
        QTest::addColumn<QString>("account"); // "existing", "new", "taken"
        QTest::addColumn<int>("signIns");
        QTest::addColumn<int>("signUps");
        QTest::addColumn<bool>("succeeds");
        QTest::newRow("existing account") << "existing" << 1 << 0 << true;
        QTest::newRow("no account yet") << "new" << 2 << 1 << true;
        QTest::newRow("address taken, wrong password") << "taken" << 1 << 1 << false;
    }
    void signInOrCreateAccountOrder()
    {
        QFETCH(QString, account);
        QFETCH(int, signIns);
        QFETCH(int, signUps);
        QFETCH(bool, succeeds);
        // For the row "new" this is new-order@ plus the server's mail domain, and no user is
        // created for it.
        const QString email = account + QStringLiteral("-order@") + _server->mailDomain();
        QString password = QStringLiteral("secret1");
        if (account != QLatin1String("new"))
            _server->createUser(account + QStringLiteral("-order"), QStringLiteral("secret1"), QStringLiteral("О"), email);
        if (account == QLatin1String("taken"))
            password = QStringLiteral("wrong-password");
        // Cleared after the user is created, so the counts below hold only the service's own
        // attempts.
        _server->clearRequestLog();

        AuthService auth;
        test::LogCapture log("nelvik.app.auth");
        // A returned session must belong to the address used. A thrown Error must be an expected
        // failure, with the sign-up warning logged and no retry logged.
        try {
            const auto session = await(auth.signInOrCreateAccount(email, password));
            QVERIFY(succeeds);
            QVERIFY(session.has_value());
            QCOMPARE(session->userEmail(), email);
        } catch (const Error& e) {
            QVERIFY2(!succeeds, qPrintable(e.text()));
            QVERIFY(log.contains(QStringLiteral("⚠️ Регистрация в Auth не удалась: ")));
            QVERIFY(!log.contains(QStringLiteral("⚠️ Повторный вход")));
        }
        // Sign-ins are POSTs to /auth/v1/token and sign-ups are POSTs to /auth/v1/signup.
        QCOMPARE(_server->countRequests(QStringLiteral("POST"), QStringLiteral("/auth/v1/token")), signIns);
        QCOMPARE(_server->countRequests(QStringLiteral("POST"), QStringLiteral("/auth/v1/signup")), signUps);
        if (succeeds)
            await(backend::BackendClient::instance().auth().signOut());
    }

    void currentUserFromItsRow_data()
    {
        QTest::addColumn<QJsonValue>("name");
        QTest::addColumn<QString>("shown");
        QTest::newRow("with a name") << QJsonValue("Мария") << "Мария";
        QTest::newRow("name absent: the tag") << QJsonValue(QJsonValue::Null) << "mariya2";
    }
    // The row is created without an auth account, so getCurrentUser builds the user from the
    // stored tag and id plus that row alone; a null name falls back to the tag, which gives
    // mariya2.
    void currentUserFromItsRow()
    {
        QFETCH(QJsonValue, name);
        QFETCH(QString, shown);
        const QString tag = name.isNull() ? QStringLiteral("mariya2") : QStringLiteral("mariya1");
        const QString id = _server->createUserRowOnly(
            {{"tag", tag}, {"name", name}, {"email", "m@example.org"}, {"status", "away"}, {"avatar_url", "https://a/b.png"}});
        await(store().write(QStringLiteral("user_tag"), tag));
        await(store().write(QStringLiteral("user_id"), id));
        AuthService auth;
        const auto user = await(auth.getCurrentUser());
        QVERIFY(user);
        QCOMPARE(user->id, id);
        QCOMPARE(user->name, shown);
        QCOMPARE(user->username, tag);
        QCOMPARE(user->email, std::optional<QString>(QStringLiteral("m@example.org")));
        QCOMPARE(user->status, std::optional<QString>(QStringLiteral("away")));
        QCOMPARE(user->avatarUrl, std::optional<QString>(QStringLiteral("https://a/b.png")));
    }

    // It is absent both when nothing is stored and when the stored id matches no row.
    void currentUserAbsent()
    {
        AuthService auth;
        QVERIFY(!await(auth.getCurrentUser())); // nothing stored
        await(store().write(QStringLiteral("user_tag"), QStringLiteral("ghost")));
        await(store().write(QStringLiteral("user_id"), QStringLiteral("no-such-id")));
        QVERIFY(!await(auth.getCurrentUser())); // no row
    }

    // With the server stopped, logout fails to write the status and logs that error, yet it still
    // removes user_tag, user_id and is_logged_in and logs a completed exit; the unrelated key must
    // survive.
    void logoutWithBackendDownStillForgetsTheUser()
    {
        const QString id = _server->createUser(QStringLiteral("leaver"), QStringLiteral("secret1"), QStringLiteral("Л"));
        AuthService auth;
        await(auth.signInWithEmail(QStringLiteral("leaver@") + _server->mailDomain(), QStringLiteral("secret1")));
        await(auth.saveUser(QStringLiteral("leaver"), id));
        await(store().write(QStringLiteral("unrelated"), QStringLiteral("stays")));
        _server->stop();
        test::LogCapture log("nelvik.app.auth");
        await(auth.logout());
        // The server is restarted before the checks, so the tests after this one still have it.
        _server->start();
        QVERIFY(!await(store().read(QStringLiteral("user_tag"))));
        QVERIFY(!await(store().read(QStringLiteral("user_id"))));
        QVERIFY(!await(store().read(QStringLiteral("is_logged_in"))));
        QCOMPARE(await(store().read(QStringLiteral("unrelated"))), std::optional<QString>(QStringLiteral("stays")));
        QVERIFY(log.contains(QStringLiteral("❌ Ошибка обновления статуса: ")));
        QVERIFY(log.contains(QStringLiteral("✅ Выход выполнен")));
    }

    // There is nothing to refresh before sign-in, so the result is false; after sign-in it is
    // true.
    void restoreSession()
    {
        AuthService auth;
        QVERIFY(!await(auth.restoreSession())); // signed out: nothing to refresh
        _server->createUser(QStringLiteral("restorer"), QStringLiteral("secret1"), QStringLiteral("Р"));
        await(auth.signInWithEmail(QStringLiteral("restorer@") + _server->mailDomain(), QStringLiteral("secret1")));
        QVERIFY(await(auth.restoreSession()));
        await(backend::BackendClient::instance().auth().signOut());
    }

    void normalizeStatus_data()
    {
        QTest::addColumn<QVariant>("status");
        QTest::addColumn<QString>("shown");
        QTest::newRow("absent") << QVariant() << "offline";
        QTest::newRow("empty") << QVariant("") << "offline";
        QTest::newRow("spaces") << QVariant("   ") << "offline";
        QTest::newRow("away with spaces kept") << QVariant(" away ") << " away ";
        QTest::newRow("capitals kept") << QVariant("ONLINE") << "ONLINE";
    }
    // Absent, empty and whitespace-only statuses become offline. Anything else comes back exactly
    // as given, neither trimmed nor lower-cased, so " away " stays " away ".
    void normalizeStatus()
    {
        QFETCH(QVariant, status);
        QFETCH(QString, shown);
        // An invalid QVariant stands for an absent status; an empty string stays a present but
        // empty value.
        const auto value = status.isValid() ? std::optional<QString>(status.toString()) : std::nullopt;
        QCOMPARE(UserStatusService::normalizeStatus(value), shown);
    }

private:
    std::unique_ptr<test::MemoryPlatform> _platform;
    std::unique_ptr<test::DevServer> _server;
};

QTEST_GUILESS_MAIN(AuthServiceTest)
#include "auth_service_test.moc"
