// Screenshots of the account and home screens in a real window under Xvfb, in the dark theme,
// written to <build>/screenshots/ for a person to look at.

#include "account_harness.h"

#include "screens/auth/auth_screen.h"
#include "screens/auth/login_screen.h"
#include "screens/auth/register_screen.h"
#include "screens/home/home_desktop_screen.h"
#include "screens/home/home_screen.h"

#include "services/theme_service.h"
#include "toolkit/app_theme.h"
#include "toolkit/popup_menu.h"

#include <QApplication>
#include <QDir>
#include <QListView>
#include <QTest>

using namespace nelvik;
using namespace nelvik::app;
using nelvik::test::AccountHarness;

// Each slot gets a fresh AccountHarness from init and loses it in cleanup, so no slot sees the
// windows, users or rooms of another.
class ScreenshotsTest : public QObject {
    Q_OBJECT
private:
    // Created anew in init and reset in cleanup; every window, server and screen call in a slot
    // goes through it.
    std::unique_ptr<AccountHarness> h;
    // Server id that createUser returned for alice; init fills it in and the direct and group
    // rooms are built from it.
    QString alice;

    // Waits until the harness reports it is settled, grabs the whole window and writes it as
    // account_<name>.png under NELVIK_BUILD_DIR/screenshots, creating that folder first if it is
    // missing; a failed check here returns from save only, and the slot records the failure but
    // keeps running.
    void save(const QString& name)
    {
        QVERIFY(test::spinUntil([&] { return h->isSettled(); }));
        const QImage image = h->window().grab().toImage();
        QVERIFY(!image.isNull());
        // The grab must cover exactly the window, so a picture of a partly drawn or resized window
        // fails here instead of being saved.
        QCOMPARE(image.size(), h->window().size());
        const QString dir = qEnvironmentVariable("NELVIK_BUILD_DIR") + QStringLiteral("/screenshots");
        QDir().mkpath(dir);
        QVERIFY(image.save(dir + QStringLiteral("/account_") + name + QStringLiteral(".png")));
    }

private slots:
    // Applies the dark variant of the first theme and waits for the window to be exposed. It then
    // seeds three users, a direct room of alice and bob with three messages from bob, and a group
    // room of all three with two messages from carol, so alice's home screen has exactly two chats
    // with history.
    void init()
    {
        h = std::make_unique<AccountHarness>();
        const AppTheme theme = AppTheme::dark(ThemeService::allThemes().first());
        // The palette goes to both the application and the window, and the style sheet goes to the
        // window, so widgets shown later pick up the dark theme too.
        QApplication::setPalette(theme.palette());
        h->window().setPalette(theme.palette());
        h->window().setStyleSheet(theme.styleSheet());
        // A window that has not been exposed yet cannot be grabbed with its real contents.
        QVERIFY(QTest::qWaitForWindowExposed(&h->window()));
        alice = h->server().createUser("alice", "secret1", "Алиса", "alice@example.com");
        const QString bob = h->server().createUser("bob", "secret2", "Борис", "bob@example.com");
        const QString carol = h->server().createUser("carol", "secret3", "Кэрол", "carol@example.com");
        const QString direct = h->server().createRoom("direct", "", {alice, bob});
        const QString group = h->server().createRoom("group", "Команда проекта", {alice, bob, carol});
        h->server().insertMessages(group, carol, 2, "Созвон в пятницу, ");
        h->server().insertMessages(direct, bob, 3, "Привет! Как дела? ");
    }
    void cleanup() { h.reset(); }

    // The first shot shows a typed tag; the second clears the field and presses continue so the
    // snackbar for an empty tag is in the picture.
    void tagScreen()
    {
        auto* screen = h->show(new AuthScreen);
        AccountHarness::type(screen, "tagField", QStringLiteral("alice"));
        save("tag");
        AccountHarness::type(screen, "tagField", QString());
        AccountHarness::press(screen, "continueButton");
        save("tag_empty_snackbar");
    }

    // Types a wrong password for alice, whose real one is secret1, and waits for the server's
    // answer to arrive as a toast before the second shot.
    void signInScreen()
    {
        auto* screen = h->show(new LoginScreen(QStringLiteral("alice")));
        AccountHarness::type(screen, "passwordField", QStringLiteral("wrong-one"));
        save("login");
        AccountHarness::press(screen, "loginButton");
        QTRY_COMPARE(h->toast(), QStringLiteral("Неверный пароль"));
        save("login_wrong_password");
    }

    // The first address belongs to alice, so the email status must first read as taken; waiting
    // for the free status on the second address lets the main button move the form to its second
    // step, where the password is typed.
    void registrationScreen()
    {
        auto* screen = h->show(new RegisterScreen(QStringLiteral("eve")));
        AccountHarness::type(screen, "nameField", QStringLiteral("Ева"));
        AccountHarness::type(screen, "emailField", QStringLiteral("alice@example.com"));
        AccountHarness::type(screen, "phoneField", QStringLiteral("+79991234567"));
        // QTRY_COMPARE keeps retrying until the asynchronous check answers, so the shot never
        // shows a stale status.
        QTRY_COMPARE(screen->emailStatus(), QStringLiteral("Занято"));
        save("register_step1");
        AccountHarness::type(screen, "emailField", QStringLiteral("eve@example.com"));
        QTRY_COMPARE(screen->emailStatus(), QStringLiteral("Свободно"));
        AccountHarness::press(screen, "mainButton");
        AccountHarness::type(screen, "passwordField", QStringLiteral("secret9"));
        save("register_step2");
    }

    // Signs in as alice for real, waits up to 10 s for the home screen, then waits for loading to
    // finish before each shot of the chat list, its context menu, settings and the empty state.
    void homeScreen()
    {
        auto* login = h->show(new LoginScreen(QStringLiteral("alice")));
        AccountHarness::type(login, "passwordField", QStringLiteral("secret1"));
        AccountHarness::press(login, "loginButton");
        QTRY_VERIFY_WITH_TIMEOUT(h->top<HomeScreen>(), 10000);
        auto* home = h->top<HomeScreen>()->findChild<HomeDesktopScreen*>();
        QTRY_VERIFY(!home->state().isLoading());
        save("home");
        h->clearNotices();

        QListView* list = home->chatList();
        // Clicks go to the viewport, because that is what receives mouse events in an item view;
        // row 1 is the second of alice's two chats.
        QTest::mouseClick(list->viewport(), Qt::RightButton, {}, list->visualRect(list->model()->index(1, 0)).center());
        save("home_context_menu");
        // Every open popup is dismissed so the menu does not cover the settings shot.
        for (PopupMenu* menu : h->window().findChildren<PopupMenu*>())
            menu->dismiss();

        home->state().openSettings();
        save("home_settings_pane");
        home->state().goBackToChats();
        // init gave alice exactly two chats, so removing the first one twice leaves the list empty
        // for the last shot.
        home->state().removeChat(home->state().chats().at(0));
        home->state().removeChat(home->state().chats().at(0));
        save("home_empty_state");
    }
};

QTEST_MAIN(ScreenshotsTest)
#include "screenshots_test.moc"
