// The registration screen against a dev server of the test's own.

#include "account_harness.h"
#include "nelvik/test/await.h"

#include "screens/auth/auth_screen.h"
#include "screens/auth/login_screen.h"
#include "screens/auth/register_screen.h"
#include "screens/home/home_screen.h"

#include "models/timestamp.h"
#include "nelvik/core/clock.h"

#include <QEventLoop>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QTest>
#include <QUrlQuery>

using namespace nelvik;
using namespace nelvik::app;
using nelvik::test::AccountHarness;

namespace {

// Drives RegisterScreen against a per-test dev server through both steps: the profile checks of
// step one, the password checks of step two, the debounced live e-mail status, and the final
// registration with the rows and stored values it leaves. Tests read server state through
// rowsWhere, which selects users rows by one equality filter, and usersLookupsOf, which counts GET
// lookups on users by the column queried. init creates alice with an invite code so a collision
// can be forced, and cleanup removes any ManualClock before dropping the harness. atStepTwo fills
// a valid profile and ends the run if step two is not reached. Several tests delay or fail server
// requests to hold the screen busy or make a lookup fail.
QJsonArray rowsWhere(test::DevServer& server, const QString& column, const QString& value)
{
    QUrlQuery query;
    query.addQueryItem(column, QStringLiteral("eq.") + value);
    return server.selectRows(QStringLiteral("users"), query);
}

// Counts GET requests on users whose query contains "<column>=", so a query "select=id&email=eq.x"
// counts for "email" but not for "invite_code"; the whole log is read, so tests clear it before
// the steps they count.
int usersLookupsOf(test::DevServer& server, const QString& column)
{
    int count = 0;
    for (const auto& request : server.requestLog())
        if (request.method == "GET" && request.path == "/rest/v1/users" && request.query.contains(column + "="))
            ++count;
    return count;
}

} // namespace

class RegisterFlowTest : public QObject {
    Q_OBJECT
private:
    std::unique_ptr<AccountHarness> h;

    // Each call shows a new registration screen on the harness.
    RegisterScreen* open(const QString& tag = QStringLiteral("newbie"))
    {
        return h->show(new RegisterScreen(tag));
    }
    static void fillProfile(RegisterScreen* screen, const QString& name, const QString& email, const QString& phone)
    {
        AccountHarness::type(screen, "nameField", name);
        AccountHarness::type(screen, "emailField", email);
        AccountHarness::type(screen, "phoneField", phone);
    }
    static void fillPasswords(RegisterScreen* screen, const QString& password, const QString& confirmation)
    {
        AccountHarness::type(screen, "passwordField", password);
        AccountHarness::type(screen, "confirmField", confirmation);
    }
    // The name carries blanks and the phone spaces, so reaching step two shows both are accepted
    // as typed; qFatal ends the whole run rather than one test function.
    RegisterScreen* atStepTwo(const QString& tag, const QString& email)
    {
        auto* screen = open(tag);
        fillProfile(screen, QStringLiteral("  Ева  "), email, QStringLiteral("+7 999 123 45 67"));
        // nextStep is called directly rather than through the button.
        screen->nextStep();
        if (screen->step() != 2)
            qFatal("step 2 not reached");
        return screen;
    }

private slots:
    void init()
    {
        h = std::make_unique<AccountHarness>();
        // alice owns the address the taken-address tests reuse and the invite code ABC12345 that
        // inviteCodeCollisionDrawsAgain draws first.
        h->server().createUser(QStringLiteral("alice"), QStringLiteral("secret1"), QStringLiteral("Алиса"),
                               QStringLiteral("alice@example.com"), {{"invite_code", "ABC12345"}});
    }
    void cleanup()
    {
        // Removes any ManualClock a test installed before the next test starts.
        Clock::install(nullptr);
        h.reset();
    }

    void profileChecks_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("phone");
        QTest::addColumn<QString>("error"); // empty: step 2 is reached
        QTest::newRow("nothing typed") << "" << "" << "" << "Введите имя для отображения";
        // Blanks alone count as an empty name.
        QTest::newRow("name of blanks") << "   " << "eve@example.com" << "1234567890" << "Введите имя для отображения";
        QTest::newRow("no e-mail") << "Ева" << " " << "1234567890" << "Введите email";
        QTest::newRow("e-mail without domain") << "Ева" << "eve@" << "1234567890" << "Введите корректный email";
        QTest::newRow("e-mail without dot") << "Ева" << "eve@example" << "1234567890" << "Введите корректный email";
        QTest::newRow("e-mail with a blank") << "Ева" << "e ve@example.com" << "1234567890" << "Введите корректный email";
        QTest::newRow("e-mail with two at-signs") << "Ева" << "e@ve@example.com" << "1234567890" << "Введите корректный email";
        QTest::newRow("no phone") << "Ева" << "eve@example.com" << "" << "Введите номер телефона";
        // Nine digits are refused, also with blanks around them, since those are trimmed away
        // first.
        QTest::newRow("phone of 9") << "Ева" << "eve@example.com" << "123456789" << "Введите корректный номер телефона";
        QTest::newRow("phone of 9 within blanks") << "Ева" << "eve@example.com" << " 123456789  " << "Введите корректный номер телефона";
        // Ten characters but only nine digits, yet accepted where "123456789" is refused: the
        // length that counts is that of the trimmed text, dash included.
        QTest::newRow("phone of exactly 10") << "Ева" << "eve@example.com" << "12345-7890" << "";
        // Blanks around the e-mail are trimmed before the format check.
        QTest::newRow("e-mail within blanks") << "Ева" << "  eve@example.com " << "+79991234567" << "";
    }
    void profileChecks()
    {
        QFETCH(QString, name);
        QFETCH(QString, email);
        QFETCH(QString, phone);
        QFETCH(QString, error);
        auto* screen = open();
        fillProfile(screen, name, email, phone);
        AccountHarness::press(screen, "mainButton");
        if (error.isEmpty()) {
            QCOMPARE(screen->step(), 2);
            // Moving on raises no toast.
            QVERIFY(!h->toast());
            // The password field takes the focus once step 2 is drawn.
            QTRY_VERIFY(screen->findChild<QLineEdit*>(QStringLiteral("passwordField"))->hasFocus());
        } else {
            // A refusal keeps the screen on step one and toasts the first failing check, in the
            // order name, e-mail, phone.
            QCOMPARE(h->toast(), error);
            QCOMPARE(screen->step(), 1);
        }
    }

    void securityChecks_data()
    {
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("confirmation");
        QTest::addColumn<QString>("error");
        QTest::newRow("no password") << "  " << "" << "Введите пароль";
        // "12345   " is five characters once trimmed, one short of the six required.
        QTest::newRow("five and blanks") << "12345   " << "12345" << "Пароль должен быть не менее 6 символов";
        QTest::newRow("different confirmation") << "123456" << "123457" << "Пароли не совпадают";
    }
    void securityChecks()
    {
        QFETCH(QString, password);
        QFETCH(QString, confirmation);
        QFETCH(QString, error);
        auto* screen = atStepTwo(QStringLiteral("newbie"), QStringLiteral("eve@example.com"));
        // Cleared after step two is reached, so step one's lookups do not count.
        h->server().clearRequestLog();
        fillPasswords(screen, password, confirmation);
        AccountHarness::press(screen, "mainButton");
        // Refused before any request is made, so none can follow.
        QCOMPARE(h->toast(), error);
        QVERIFY(!screen->isRegistering());
        QCOMPARE(h->server().countRequests("POST", "/auth/v1/signup"), 0);
    }

    void backArrowSteps()
    {
        auto* screen = atStepTwo(QStringLiteral("newbie"), QStringLiteral("eve@example.com"));
        AccountHarness::press(screen, "backButton");
        QCOMPARE(screen->step(), 1);
        // Going back keeps the typed text as it was, blanks included.
        QCOMPARE(screen->findChild<QLineEdit*>(QStringLiteral("nameField"))->text(), QStringLiteral("  Ева  "));
        QCOMPARE(screen->findChild<QLineEdit*>(QStringLiteral("emailField"))->text(), QStringLiteral("eve@example.com"));
        AccountHarness::press(screen, "mainButton");
        QCOMPARE(screen->step(), 2);
        AccountHarness::press(screen, "backButton");
        // From step one, back leaves the registration for the tag screen, and one page is left.
        AccountHarness::press(screen, "backButton");
        QVERIFY(h->top<AuthScreen>());
        QCOMPARE(h->pageCount(), 1);
    }

    void anotherTagLink()
    {
        // The link replaces the registration with the tag screen rather than stacking on it.
        AccountHarness::press(open(), "otherTagLink");
        QVERIFY(h->top<AuthScreen>());
        QCOMPARE(h->pageCount(), 1);
    }

    void liveEmailStatus()
    {
        // With a ManualClock the 500 ms wait moves only on advance().
        auto clock = std::make_shared<ManualClock>();
        Clock::install(clock);
        auto* screen = open();
        auto* email = screen->findChild<QLineEdit*>(QStringLiteral("emailField"));
        h->server().clearRequestLog();
        const auto lookups = [&] { return usersLookupsOf(h->server(), "email"); };

        email->setText(QStringLiteral("alice@"));
        // An address without a domain shows no status at all and starts no wait.
        QVERIFY(!screen->emailStatus());
        // Typing on restarts the 500 ms wait: one lookup for the last text only.
        email->setText(QStringLiteral("alice@example.co"));
        // A well-formed address shows the pending status in grey at once, before any lookup.
        QCOMPARE(screen->emailStatus(), QStringLiteral("Проверяем..."));
        QCOMPARE(screen->emailStatusColor(), QColor(0x9E, 0x9E, 0x9E));
        // At 400 ms new text restarts the wait, so the earlier address is never looked up.
        clock->advance(400);
        email->setText(QStringLiteral("ALICE@example.com"));
        // The wait runs on the test clock: 1 ms short of it, no lookup has started.
        clock->advance(499);
        QCOMPARE(lookups(), 0);
        QCOMPARE(screen->emailStatus(), QStringLiteral("Проверяем..."));
        clock->advance(1);
        // QTRY for the network round trip; the capitalised address matches alice's, so it shows as
        // taken in red.
        QTRY_COMPARE(screen->emailStatus(), QStringLiteral("Занято"));
        QCOMPARE(screen->emailStatusColor(), QColor(0xE5, 0x39, 0x35));
        // One lookup for three texts.
        QCOMPARE(lookups(), 1);

        email->setText(QStringLiteral("eve@example.com"));
        QCOMPARE(screen->emailStatus(), QStringLiteral("Проверяем..."));
        clock->advance(500);
        // A free address turns the status green.
        QTRY_COMPARE(screen->emailStatus(), QStringLiteral("Свободно"));
        QCOMPARE(screen->emailStatusColor(), QColor(0x43, 0xA0, 0x47));

        // Clearing removes the line at once; no lookup follows.
        email->clear();
        // Clearing removes the status at once.
        QVERIFY(!screen->emailStatus());
        clock->advance(1000);
        // A lookup starts the moment its wait ends; none did.
        QCOMPARE(screen->emailChecksStarted(), 2);
        // Every started check has finished.
        QCOMPARE(screen->emailChecksFinished(), 2);
        QCOMPARE(lookups(), 2);
    }

    void staleLiveAnswerIsNotShown()
    {
        auto clock = std::make_shared<ManualClock>();
        Clock::install(clock);
        auto* screen = open();
        auto* email = screen->findChild<QLineEdit*>(QStringLiteral("emailField"));
        // The delay keeps the first lookup in flight while the text changes.
        h->server().delayRequests(QStringLiteral("GET"), QStringLiteral("/rest/v1/users"), 300);
        email->setText(QStringLiteral("alice@example.com"));
        clock->advance(500); // lookup in flight, answers "taken" later
        email->setText(QStringLiteral("not-an-address"));
        // Invalid text hides the status at once.
        QVERIFY(!screen->emailStatus());
        QCOMPARE(screen->emailChecksStarted(), 1);
        // The event loop runs until the delayed answer is processed; the status stays empty, so
        // the late "taken" answer was dropped.
        QVERIFY(nelvik::test::spinUntil([&] { return screen->emailChecksFinished() == 1; }));
        QVERIFY(!screen->emailStatus());
    }

    void emailCheckMatchesOnlyTheAddress_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("taken");
        QTest::newRow("same address") << "john.doe@example.com" << true;
        QTest::newRow("in capitals") << "JOHN.DOE@Example.COM" << true;
        QTest::newRow("blanks around") << "  john.doe@example.com " << true;
        // Characters that act as wildcards in LIKE-style matching must match only themselves here.
        QTest::newRow("underscore is no wildcard") << "john_doe@example.com" << false;
        QTest::newRow("percent is no wildcard") << "john%@example.com" << false;
        QTest::newRow("star is no wildcard") << "john*@example.com" << false;
        // A capitalised address with a literal star matches the stored lower-case star row: case
        // is ignored, the star is not a pattern.
        QTest::newRow("star in an address") << "Star*@example.com" << true;
        // Only "otherx" exists, which a star taken as a wildcard would match.
        QTest::newRow("star stands for itself only") << "other*@example.com" << false;
        QTest::newRow("backslash is literal") << "john\\.doe@example.com" << false;
        // Two stored rows match case-insensitively, and the answer is still taken.
        QTest::newRow("two rows differing in case") << "ann@example.com" << true;
        QTest::newRow("empty") << "" << false;
    }
    void emailCheckMatchesOnlyTheAddress()
    {
        QFETCH(QString, address);
        QFETCH(bool, taken);
        // Seeds the rows once; rows already present are skipped, and each tag is the local part
        // plus a hash, so addresses differing only in case get different tags.
        for (const char* row : {"john.doe@example.com", "Ann@example.com", "ann@example.com", "star*@example.com",
                                "otherx@example.com"})
            if (rowsWhere(h->server(), "email", QString::fromLatin1(row)).isEmpty())
                h->server().createUserRowOnly({{"tag", QString::fromLatin1(row).section('@', 0, 0) + "_" +
                                                           QString::number(qHash(QString::fromLatin1(row)))},
                                               {"email", QString::fromLatin1(row)}});
        // test::await waits for the static check's result.
        QCOMPARE(test::await(RegisterScreen::checkEmailExists(address)), taken);
    }

    void registersAndOpensHome()
    {
        // Tag, name, e-mail, phone and password all carry surrounding blanks; the checks below
        // show each stored trimmed with the e-mail's case kept.
        auto* screen = open(QStringLiteral(" eve "));
        fillProfile(screen, QStringLiteral("  Ева  "), QStringLiteral(" Eve.New@Example.com "), QStringLiteral(" +79991234567 "));
        AccountHarness::press(screen, "mainButton");
        fillPasswords(screen, QStringLiteral(" secret9 "), QStringLiteral("secret9"));
        AccountHarness::press(screen, "mainButton");
        QTRY_VERIFY(h->top<HomeScreen>());
        // Home replaces the registration, leaving one page.
        QCOMPARE(h->pageCount(), 1);
        QVERIFY(!h->toast());

        const QJsonArray rows = rowsWhere(h->server(), "tag", "eve");
        QCOMPARE(rows.size(), 1);
        const QJsonObject row = rows.first().toObject();
        QCOMPARE(row.value("name").toString(), QStringLiteral("Ева"));
        QCOMPARE(row.value("email").toString(), QStringLiteral("Eve.New@Example.com"));
        QCOMPARE(row.value("phone").toString(), QStringLiteral("+79991234567"));
        // The users row holds the same hash the login screen computes for the trimmed password.
        QCOMPARE(row.value("password_hash").toString(), LoginScreen::hashPassword(QStringLiteral("secret9")));
        // The generated invite code has three capitals and five digits.
        QVERIFY(QRegularExpression(QStringLiteral("^[A-Z]{3}[0-9]{5}$")).match(row.value("invite_code").toString()).hasMatch());
        QVERIFY(Timestamp::parse(row.value("created_at").toString()));
        // The new row's id and tag end up in the harness's stored values.
        QCOMPARE(h->stored(QStringLiteral("user_id")), row.value("id").toString());
        QCOMPARE(h->stored(QStringLiteral("user_tag")), QStringLiteral("eve"));
        // The backend account answers the same password.
        QVERIFY(!h->server().signIn(QStringLiteral("Eve.New@Example.com"), QStringLiteral("secret9"))
                     .value("access_token").toString().isEmpty());
    }

    // With e-mail confirmation on, the sign-up gives no session and the sign-in is refused until
    // the address is confirmed: the screen says so and writes nothing, so a later try starts afresh.
    void pendingConfirmationWritesNothing()
    {
        // A new harness whose server runs with --confirm-email; the old one is dropped first.
        h.reset();
        test::DevServer::Options options;
        options.extraArguments = {QStringLiteral("--confirm-email")};
        h = std::make_unique<AccountHarness>(options);
        // The second try signs up an address that is still waiting.
        for (int attempt = 0; attempt < 2; ++attempt) {
            auto* screen = atStepTwo(QStringLiteral("newbie"), QStringLiteral("wait@example.com"));
            h->clearNotices();
            fillPasswords(screen, QStringLiteral("secret9"), QStringLiteral("secret9"));
            AccountHarness::press(screen, "mainButton");
            // The refused sign-in comes back as a toast with the exception text.
            QTRY_COMPARE(h->toast(), QStringLiteral("Ошибка регистрации: Exception: Email not confirmed"));
            QVERIFY(rowsWhere(h->server(), "tag", "newbie").isEmpty());
            QVERIFY(!h->stored(QStringLiteral("user_id")));
            QVERIFY(!h->stored(QStringLiteral("user_tag")));
        }
        // Once the admin call confirms the address, the same registration goes through and writes
        // one row.
        h->server().admin(QStringLiteral("POST"), QStringLiteral("/admin/v1/confirm"),
                          QJsonObject{{"email", "wait@example.com"}});
        auto* screen = atStepTwo(QStringLiteral("newbie"), QStringLiteral("wait@example.com"));
        fillPasswords(screen, QStringLiteral("secret9"), QStringLiteral("secret9"));
        AccountHarness::press(screen, "mainButton");
        QTRY_VERIFY(h->top<HomeScreen>());
        QCOMPARE(rowsWhere(h->server(), "tag", "newbie").size(), 1);
    }

    void takenEmailStopsBeforeSignUp()
    {
        // The address differs from alice's only in case, so it counts as taken.
        auto* screen = atStepTwo(QStringLiteral("newbie"), QStringLiteral("Alice@Example.com"));
        h->server().clearRequestLog();
        fillPasswords(screen, QStringLiteral("secret9"), QStringLiteral("secret9"));
        AccountHarness::press(screen, "mainButton");
        QTRY_COMPARE(h->toast(), QStringLiteral("Такая почта уже зарегистрирована"));
        // The taken address stops the registration after its lookup, before any sign-up request.
        QCOMPARE(h->server().countRequests("POST", "/auth/v1/signup"), 0);
        QVERIFY(rowsWhere(h->server(), "tag", "newbie").isEmpty());
    }

    void existingBackendAccountIsReported()
    {
        // An auth account with no users row.
        QNetworkAccessManager network;
        // Signs up directly on the auth endpoint with the publishable key, making an auth account
        // that has no users row.
        QNetworkRequest request(QUrl(h->server().baseUrl().toString() + "/auth/v1/signup"));
        request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
        request.setRawHeader("apikey", h->server().publishableKey().toUtf8());
        QNetworkReply* reply = network.post(
            request, QJsonDocument(QJsonObject{{"email", "ghost@example.com"}, {"password", "other99"}}).toJson());
        QTRY_VERIFY(reply->isFinished());
        QCOMPARE(reply->error(), QNetworkReply::NoError);
        reply->deleteLater();

        auto* screen = atStepTwo(QStringLiteral("newbie"), QStringLiteral("ghost@example.com"));
        fillPasswords(screen, QStringLiteral("secret9"), QStringLiteral("secret9"));
        AccountHarness::press(screen, "mainButton");
        // The screen reports this account as a taken address too and writes no users row.
        QTRY_COMPARE(h->toast(), QStringLiteral("Такая почта уже зарегистрирована"));
        QVERIFY(rowsWhere(h->server(), "tag", "newbie").isEmpty());
    }

    void inviteCodeCollisionDrawsAgain()
    {
        auto* screen = atStepTwo(QStringLiteral("newbie"), QStringLiteral("eve@example.com"));
        QStringList codes{QStringLiteral("ABC12345"), QStringLiteral("XYZ00001")};
        // The first draw is ABC12345, alice's code; the second, XYZ00001, is free.
        screen->setInviteCodeGenerator([&codes] { return codes.takeFirst(); });
        h->server().clearRequestLog();
        fillPasswords(screen, QStringLiteral("secret9"), QStringLiteral("secret9"));
        AccountHarness::press(screen, "mainButton");
        QTRY_VERIFY(h->top<HomeScreen>());
        QCOMPARE(rowsWhere(h->server(), "tag", "newbie").first().toObject().value("invite_code").toString(),
                 QStringLiteral("XYZ00001"));
        // One invite-code lookup per draw: the taken first code, then the free second.
        QCOMPARE(usersLookupsOf(h->server(), "invite_code"), 2);
    }

    void generatedCodesHaveTheirForm()
    {
        const QRegularExpression form(QStringLiteral("^[A-Z]{3}[0-9]{5}$"));
        QSet<QString> seen;
        for (int i = 0; i < 200; ++i) {
            const QString code = RegisterScreen::generateInviteCode();
            QVERIFY2(form.match(code).hasMatch(), qPrintable(code));
            seen.insert(code);
        }
        // 26^3 * 10^5 codes: 200 draws practically never repeat.
        QVERIFY(seen.size() >= 199);
    }

    void secondFinishWhileRunningStartsNothing()
    {
        // The live check of step 1 stays on hold: every e-mail lookup here is a registration's.
        Clock::install(std::make_shared<ManualClock>());
        auto* screen = atStepTwo(QStringLiteral("newbie"), QStringLiteral("eve@example.com"));
        // Delayed lookups keep the first registration running while the button is pressed twice
        // more.
        h->server().delayRequests(QStringLiteral("GET"), QStringLiteral("/rest/v1/users"), 300);
        h->server().clearRequestLog();
        fillPasswords(screen, QStringLiteral("secret9"), QStringLiteral("secret9"));
        AccountHarness::press(screen, "mainButton");
        // The first press sets the busy state synchronously.
        QVERIFY(screen->isRegistering());
        AccountHarness::press(screen, "mainButton");
        AccountHarness::press(screen, "mainButton");
        QTRY_VERIFY(h->top<HomeScreen>());
        // A second run would have sent its lookup with the first, long before the first one's
        // delayed answer and the requests that followed it.
        QCOMPARE(usersLookupsOf(h->server(), "email"), 1);
        QCOMPARE(h->server().countRequests("POST", "/auth/v1/signup"), 1);
        QCOMPARE(h->server().countRequests("POST", "/rest/v1/users"), 1);
        // One sign-up, one insert and one row: the extra presses started nothing.
        QCOMPARE(rowsWhere(h->server(), "tag", "newbie").size(), 1);
    }

    void tagTakenMeanwhileLeavesTheOtherRow()
    {
        auto* screen = atStepTwo(QStringLiteral("frank"), QStringLiteral("eve@example.com"));
        // frank is created only after the screen has reached step two with that tag.
        h->server().createUser(QStringLiteral("frank"), QStringLiteral("other99"), QStringLiteral("Фрэнк"));
        fillPasswords(screen, QStringLiteral("secret9"), QStringLiteral("secret9"));
        AccountHarness::press(screen, "mainButton");
        QTRY_VERIFY(h->toast().has_value());
        QVERIFY2(h->toast()->startsWith(QStringLiteral("Ошибка регистрации: Exception: ")), qPrintable(*h->toast()));
        const QJsonArray rows = rowsWhere(h->server(), "tag", "frank");
        QCOMPARE(rows.size(), 1);
        // The existing row is untouched and still holds the name it was created with.
        QCOMPARE(rows.first().toObject().value("name").toString(), QStringLiteral("Фрэнк"));
        QVERIFY(!h->stored(QStringLiteral("user_id")));
        // Nothing is stored and the screen is idle again after the failure.
        QVERIFY(!screen->isRegistering());
    }

    void failedEmailLookupStopsSilently()
    {
        auto clock = std::make_shared<ManualClock>();
        Clock::install(clock);
        auto* screen = atStepTwo(QStringLiteral("newbie"), QStringLiteral("eve@example.com"));
        // The live check of step 1 runs to its end first, so that the fault below meets the
        // registration's own lookup.
        clock->advance(500);
        // spinUntil runs the event loop until step one's live check has finished.
        QVERIFY(nelvik::test::spinUntil([&] { return screen->emailChecksFinished() == 1; }));
        h->server().clearRequestLog();
        // Users lookups now answer with status 500.
        h->server().failRequests(QStringLiteral("GET"), QStringLiteral("/rest/v1/users"), 500);
        fillPasswords(screen, QStringLiteral("secret9"), QStringLiteral("secret9"));
        AccountHarness::press(screen, "mainButton");
        // The failed lookup ends the run with no toast and no sign-up request.
        QTRY_VERIFY(!screen->isRegistering());
        QVERIFY(!h->toast());
        QCOMPARE(h->server().countRequests("POST", "/auth/v1/signup"), 0);
        // A second press goes all the way to the home screen.
        AccountHarness::press(screen, "mainButton");
        QTRY_VERIFY(h->top<HomeScreen>());
    }
};

// QTEST_MAIN creates the QApplication; the moc include supplies Q_OBJECT's code for this class.
QTEST_MAIN(RegisterFlowTest)
#include "register_flow_test.moc"
