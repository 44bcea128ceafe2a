// The tag screen and the sign-in screen against a dev server of the test's own.

#include "account_harness.h"

#include "screens/auth/auth_screen.h"
#include "screens/auth/login_screen.h"
#include "screens/auth/register_screen.h"
#include "screens/home/home_screen.h"

#include <QTest>
#include <QUrlQuery>

using namespace nelvik;
using namespace nelvik::app;
using nelvik::test::AccountHarness;

namespace {

// Reads the users row whose tag equals `tag` exactly, using the row filter form eq.<value>. It
// returns an empty object when no row matches, so a missing email then reads as an empty string.
QJsonObject userRow(test::DevServer& server, const QString& tag)
{
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("tag"), QStringLiteral("eq.") + tag);
    const QJsonArray rows = server.selectRows(QStringLiteral("users"), query);
    return rows.isEmpty() ? QJsonObject() : rows.first().toObject();
}

// Index in the request log of the first request matching method and path, from `from` on.
int findRequest(const QList<test::DevServer::LoggedRequest>& log, const QString& method, const QString& path,
                int from = 0)
{
    // The path only has to start with `path`. The result is -1 when nothing from `from` on
    // matches, and the ordering check in rowWithoutEmailGetsAddressAfterSession then rejects it.
    for (int i = from; i < log.size(); ++i)
        if (log[i].method == method && log[i].path.startsWith(path))
            return i;
    return -1;
}

// Requests of `method` on `path` whose query mentions `column` (the e-mail write filters on the
// tag, the presence write on the id).
int countWith(test::DevServer& server, const QString& method, const QString& path, const QString& column)
{
    int count = 0;
    // Unlike findRequest, the path must match exactly. The column is recognised by the text column
    // + "=" anywhere in the query, so "tag" also matches any column name that ends in tag.
    for (const auto& request : server.requestLog())
        if (request.method == method && request.path == path && request.query.contains(column + "="))
            ++count;
    return count;
}

} // namespace

class AuthFlowTest : public QObject {
    Q_OBJECT
private:
    // A fresh harness for each test function: init builds it and cleanup destroys it, so no server
    // rows or stored sign-in carry over between tests.
    std::unique_ptr<AccountHarness> h;
    // Id that the dev server gave alice's account, compared with the stored user_id after a
    // successful sign-in.
    QString aliceId;

    LoginScreen* loginAs(const QString& tag)
    {
        // Starts a sign-in test on the login screen for `tag`, as the navigator's only page.
        return h->show(new LoginScreen(tag));
    }

private slots:
    void init()
    {
        h = std::make_unique<AccountHarness>();
        // Every test starts with alice, password secret1, as an existing account; tests that need
        // other users add them.
        aliceId = h->server().createUser(QStringLiteral("alice"), QStringLiteral("secret1"), QStringLiteral("Алиса"));
    }
    void cleanup() { h.reset(); }

    void tagScreenRoutes_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("known");
        QTest::addColumn<QString>("passedTag");
        // The lookup trims surrounding whitespace but keeps letter case and a leading @. So
        // "Alice" and "@alice" are unknown tags and go to registration with the text as typed,
        // while "  alice \t" is passed on as "alice".
        QTest::newRow("known tag") << "alice" << true << "alice";
        QTest::newRow("blanks around are dropped") << "  alice \t" << true << "alice";
        QTest::newRow("letter case counts") << "Alice" << false << "Alice";
        QTest::newRow("a leading at-sign is part of the tag") << "@alice" << false << "@alice";
        QTest::newRow("new tag") << "newbie" << false << "newbie";
    }
    void tagScreenRoutes()
    {
        QFETCH(QString, typed);
        QFETCH(bool, known);
        QFETCH(QString, passedTag);
        auto* screen = h->show(new AuthScreen);
        AccountHarness::type(screen, "tagField", typed);
        AccountHarness::press(screen, "continueButton");
        if (known) {
            // QTRY_ keeps polling the event loop, because the lookup finishes asynchronously after
            // the click.
            QTRY_VERIFY(h->top<LoginScreen>());
            QCOMPARE(h->top<LoginScreen>()->username(), passedTag);
        } else {
            QTRY_VERIFY(h->top<RegisterScreen>());
            QCOMPARE(h->top<RegisterScreen>()->tag(), passedTag);
        }
        // The next screen replaced the whole stack.
        QCOMPARE(h->pageCount(), 1);
        // A successful route leaves no snack bar behind.
        QVERIFY(!h->snackBar());
    }

    void emptyTagAsksForOne_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::newRow("empty") << "";
        QTest::newRow("blanks only") << "   ";
    }
    void emptyTagAsksForOne()
    {
        QFETCH(QString, typed);
        auto* screen = h->show(new AuthScreen);
        // The log is cleared after the screen is shown, so only requests caused by the press are
        // counted.
        h->server().clearRequestLog();
        AccountHarness::type(screen, "tagField", typed);
        AccountHarness::press(screen, "continueButton");
        // Refused before any request is made, so none can follow.
        QCOMPARE(h->snackBar(), QStringLiteral("Введите тег"));
        // The snack bar and the busy flag are checked without waiting, so the refusal must already
        // be complete when the click returns.
        QVERIFY(!screen->isBusy());
        QCOMPARE(h->server().countRequests(QStringLiteral("GET"), QStringLiteral("/rest/v1/users")), 0);
        QCOMPARE(h->top<AuthScreen>(), screen);
    }

    void failedLookupKeepsTheScreen()
    {
        auto* screen = h->show(new AuthScreen);
        // The retry at the end has to succeed, so this injected fault must not outlast the first
        // lookup.
        h->server().failRequests(QStringLiteral("GET"), QStringLiteral("/rest/v1/users"), 500);
        AccountHarness::type(screen, "tagField", QStringLiteral("alice"));
        AccountHarness::press(screen, "continueButton");
        // Busy is checked straight after the click, before the failed reply has been handled.
        QVERIFY(screen->isBusy());
        QTRY_VERIFY(h->snackBar().has_value());
        // Only the prefix is fixed; the rest comes from the failure, and the full text is printed
        // when the check fails.
        QVERIFY2(h->snackBar()->startsWith(QStringLiteral("Ошибка: Exception: ")), qPrintable(*h->snackBar()));
        QVERIFY(!screen->isBusy());
        QCOMPARE(h->top<AuthScreen>(), screen);
        // The typed tag survives the failure, so the retry needs no retyping.
        QCOMPARE(screen->findChild<QLineEdit*>(QStringLiteral("tagField"))->text(), QStringLiteral("alice"));
        // And the next press goes through.
        AccountHarness::press(screen, "continueButton");
        QTRY_VERIFY(h->top<LoginScreen>());
    }

    void pressesWhileBusyDoNothing()
    {
        auto* screen = h->show(new AuthScreen);
        // The 300 ms delay keeps the first lookup in flight while the second call is made.
        h->server().delayRequests(QStringLiteral("GET"), QStringLiteral("/rest/v1/users"), 300);
        h->server().clearRequestLog();
        AccountHarness::type(screen, "tagField", QStringLiteral("alice"));
        AccountHarness::press(screen, "continueButton");
        // A second run would now wait on a lookup of its own; the refused one is over at once.
        Task<void> again = screen->nextStep();
        const bool refused = again.isReady();
        again.detach();
        QVERIFY(refused);
        // This click also comes while the first lookup is delayed; the count of one users GET
        // below shows that it was refused too.
        AccountHarness::press(screen, "continueButton");
        QTRY_VERIFY(h->top<LoginScreen>());
        QCOMPARE(h->server().countRequests(QStringLiteral("GET"), QStringLiteral("/rest/v1/users")), 1);
    }

    void hashPassword_data()
    {
        // Expected values are lowercase hex digests of 64 characters; the second row checks a
        // non-ASCII password.
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("digest");
        QTest::newRow("ascii") << "abc" << "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
        QTest::newRow("cyrillic as utf-8") << "пароль" << "2dbc574daca52689a24fb60e835f8c19a36400830df7350859dd32d1abaaec5d";
    }
    void hashPassword()
    {
        QFETCH(QString, password);
        QFETCH(QString, digest);
        QCOMPARE(LoginScreen::hashPassword(password), digest);
    }

    void signInOutcomes_data()
    {
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("toast");
        QTest::addColumn<bool>("signedIn");
        // Surrounding blanks are trimmed from the password as well, and a password of blanks only
        // counts as empty.
        QTest::newRow("right password") << "secret1" << "Добро пожаловать, @alice" << true;
        QTest::newRow("blanks around are dropped") << "  secret1 " << "Добро пожаловать, @alice" << true;
        QTest::newRow("wrong password") << "secret2" << "Неверный пароль" << false;
        QTest::newRow("empty") << "   " << "Введите пароль" << false;
    }
    void signInOutcomes()
    {
        QFETCH(QString, password);
        QFETCH(QString, toast);
        QFETCH(bool, signedIn);
        auto* screen = loginAs(QStringLiteral("alice"));
        AccountHarness::type(screen, "passwordField", password);
        AccountHarness::press(screen, "loginButton");
        // Waits until the toast holds exactly the message expected for this row.
        QTRY_COMPARE(h->toast(), toast);
        if (signedIn) {
            // The welcome stays on the sign-in screen for a moment before the home screen.
            QCOMPARE(h->top<LoginScreen>(), screen);
            QTRY_VERIFY(h->top<HomeScreen>());
            QCOMPARE(h->pageCount(), 1);
            // Success stores three values: user_id, user_tag, and is_logged_in as the text "true".
            QCOMPARE(h->stored(QStringLiteral("user_id")), aliceId);
            QCOMPARE(h->stored(QStringLiteral("user_tag")), QStringLiteral("alice"));
            QCOMPARE(h->stored(QStringLiteral("is_logged_in")), QStringLiteral("true"));
        } else {
            QVERIFY(!screen->isBusy());
            QCOMPARE(h->top<LoginScreen>(), screen);
            // A failed attempt stores nothing, checked by the absence of user_id.
            QVERIFY(!h->stored(QStringLiteral("user_id")));
        }
    }

    void rowWithoutEmailGetsAddressAfterSession()
    {
        // A users row with a password hash but no auth account and no email, so signing in must
        // first create the account.
        const QString carolId = h->server().createUserRowOnly(
            {{"tag", "carol"}, {"name", "Кэрол"}, {"password_hash", LoginScreen::hashPassword("secret1")}});
        auto* screen = loginAs(QStringLiteral("carol"));
        h->server().clearRequestLog();
        AccountHarness::type(screen, "passwordField", QStringLiteral("secret1"));
        AccountHarness::press(screen, "loginButton");
        QTRY_VERIFY(h->top<HomeScreen>());

        // The address comes from the tag and the server's mail domain: tag carol gives carol@
        // followed by mailDomain().
        const QString address = QStringLiteral("carol@") + h->server().mailDomain();
        QCOMPARE(userRow(h->server(), "carol").value("email").toString(), address);
        QCOMPARE(h->stored(QStringLiteral("user_id")), carolId);
        // No account yet: sign-in refused, one sign-up, sign-in again; only then the row's address.
        const auto log = h->server().requestLog();
        const int firstToken = findRequest(log, "POST", "/auth/v1/token");
        const int signUp = findRequest(log, "POST", "/auth/v1/signup");
        // Searching from firstToken + 1 finds the retried sign-in, not the first one.
        const int secondToken = findRequest(log, "POST", "/auth/v1/token", firstToken + 1);
        int write = -1;
        // The first PATCH on users that filters on tag is the email write; it must come after the
        // successful second sign-in.
        for (int i = 0; i < log.size() && write < 0; ++i)
            if (log[i].method == "PATCH" && log[i].path == "/rest/v1/users" && log[i].query.contains("tag="))
                write = i;
        QVERIFY(firstToken >= 0 && signUp > firstToken && secondToken > signUp && write > secondToken);
        // 400 marks the refused first sign-in, and 200 the retry that opened the session.
        QCOMPARE(log[firstToken].status, 400);
        QCOMPARE(log[secondToken].status, 200);
        QCOMPARE(h->server().countRequests("POST", "/auth/v1/signup"), 1);
        // Exactly one email write, so the address is written once and not again during the same
        // sign-in.
        QCOMPARE(countWith(h->server(), "PATCH", "/rest/v1/users", "tag"), 1);
    }

    void failedAddressWriteStoresNothingAndIsRetried()
    {
        h->server().createUserRowOnly(
            {{"tag", "dave"}, {"name", "Дейв"}, {"password_hash", LoginScreen::hashPassword("secret1")}});
        auto* screen = loginAs(QStringLiteral("dave"));
        // The later retry must succeed, so this fault must not outlast the first email write.
        h->server().failRequests(QStringLiteral("PATCH"), QStringLiteral("/rest/v1/users"), 500);
        AccountHarness::type(screen, "passwordField", QStringLiteral("secret1"));
        AccountHarness::press(screen, "loginButton");
        QTRY_VERIFY(h->toast().has_value());
        QVERIFY2(h->toast()->startsWith(QStringLiteral("Ошибка: Exception: ")), qPrintable(*h->toast()));
        QVERIFY(!screen->isBusy());
        // A failed email write leaves both the store and the row's email empty; nothing of the
        // half-done sign-in remains.
        QVERIFY(!h->stored(QStringLiteral("user_id")));
        QVERIFY(userRow(h->server(), "dave").value("email").toString().isEmpty());

        // Removes the error toast from the failed attempt before retrying.
        h->clearNotices();
        AccountHarness::press(screen, "loginButton");
        QTRY_VERIFY(h->top<HomeScreen>());
        QCOMPARE(userRow(h->server(), "dave").value("email").toString(),
                 QStringLiteral("dave@") + h->server().mailDomain());
        // Two tag-filtered writes: the failed one and the retry.
        QCOMPARE(countWith(h->server(), "PATCH", "/rest/v1/users", "tag"), 2);
    }

    void sessionFailureStoresNothing()
    {
        auto* screen = loginAs(QStringLiteral("alice"));
        // Sign-in refused twice by a server fault; the sign-up finds the account exists.
        h->server().failRequests(QStringLiteral("POST"), QStringLiteral("/auth/v1/token"), 500, 2);
        h->server().clearRequestLog();
        AccountHarness::type(screen, "passwordField", QStringLiteral("secret1"));
        AccountHarness::press(screen, "loginButton");
        QTRY_COMPARE(h->toast(), QStringLiteral("Не удалось создать сессию"));
        QVERIFY(!screen->isBusy());
        QVERIFY(!h->stored(QStringLiteral("user_id")));
        // The sign-up's refusal ends the attempts: no second sign-in.
        QCOMPARE(h->server().countRequests("POST", "/auth/v1/signup"), 1);
        // Only one token request is logged: the flow stops after the refused sign-up, so the
        // second injected fault is never used.
        QCOMPARE(h->server().countRequests("POST", "/auth/v1/token"), 1);
    }

    void pressesWhileSigningInDoNothing()
    {
        auto* screen = loginAs(QStringLiteral("alice"));
        // The password check is a GET on users, and delaying it keeps the screen busy for the
        // calls below.
        h->server().delayRequests(QStringLiteral("GET"), QStringLiteral("/rest/v1/users"), 300);
        h->server().clearRequestLog();
        AccountHarness::type(screen, "passwordField", QStringLiteral("secret1"));
        AccountHarness::press(screen, "loginButton");
        QVERIFY(screen->isBusy());
        // login() called while busy must give a task that is already complete.
        Task<void> again = screen->login();
        const bool refused = again.isReady();
        again.detach();
        QVERIFY(refused);
        AccountHarness::press(screen, "loginButton");
        QTRY_VERIFY(h->top<HomeScreen>());
        // Counting only users GETs that filter on password_hash leaves other users reads out; a
        // count of one means the refused calls made no check of their own.
        QCOMPARE(countWith(h->server(), "GET", "/rest/v1/users", "password_hash"), 1);
    }

    void waysBackToTheTagScreen_data()
    {
        QTest::addColumn<QString>("button");
        QTest::newRow("back arrow") << "backButton";
        QTest::newRow("close on the account card") << "closeButton";
        QTest::newRow("another tag") << "otherTagLink";
    }
    void waysBackToTheTagScreen()
    {
        QFETCH(QString, button);
        loginAs(QStringLiteral("alice"));
        // The data column holds the button's object name; toLatin1 turns it into the const char*
        // that press takes.
        AccountHarness::press(h->top<LoginScreen>(), button.toLatin1().constData());
        QVERIFY(h->top<AuthScreen>());
        // Each way back replaces the whole stack, leaving the tag screen as the only page.
        QCOMPARE(h->pageCount(), 1);
    }

    void eyeShowsAndHidesThePassword()
    {
        auto* screen = loginAs(QStringLiteral("alice"));
        auto* field = screen->findChild<QLineEdit*>(QStringLiteral("passwordField"));
        // The field starts hidden, and each press of the eye button switches the echo mode.
        QCOMPARE(field->echoMode(), QLineEdit::Password);
        AccountHarness::press(screen, "eyeButton");
        QCOMPARE(field->echoMode(), QLineEdit::Normal);
        AccountHarness::press(screen, "eyeButton");
        QCOMPARE(field->echoMode(), QLineEdit::Password);
    }
};

QTEST_MAIN(AuthFlowTest)
#include "auth_flow_test.moc"
