// Screenshots of the profile, settings and theme settings screens in a real window under
// Xvfb, written to <build>/screenshots/ for a person to look at: the profile with and without
// avatar and gifts, the settings page, a settings page, the about dialog, the theme settings
// for every accent in light and dark, and the home screen with its conversation in light mode.

#include "profile_harness.h"

#include "platform_services.h"

#include "main/my_app.h"
#include "screens/chat/chat_screen.h"
#include "screens/chat/chat_screen_state.h"
#include "screens/chat/timeline/message_timeline.h"
#include "screens/home/home_desktop_screen.h"
#include "screens/home/home_screen.h"
#include "screens/profile/profile_avatar.h"
#include "screens/profile/profile_screen.h"
#include "screens/settings/settings_screen.h"
#include "screens/settings/sub_settings_screen.h"
#include "screens/settings/theme_settings_screen.h"

#include "services/theme_service.h"
#include "toolkit/modal_dialog.h"
#include "toolkit/theme_transition.h"

#include <QBuffer>
#include <QPainter>
#include <QDir>
#include <QImage>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

using namespace nelvik;
using namespace nelvik::app;
using nelvik::test::AccountHarness;

// The slots run one after another in one process. Each slot gets a new harness from init, with
// alice, bob and a direct room between them. cleanup destroys the harness and resets the
// ThemeService singleton, which lives across slots.
class ScreenshotsTest : public QObject {
    Q_OBJECT
private:
    std::unique_ptr<AccountHarness> h;
    // The transition is a child of the harness window, so it goes when the harness goes, and init
    // replaces it for every slot.
    ThemeTransition* transition = nullptr;
    // These are the user ids returned by createUser, and they are used as row keys and sign-in
    // ids.
    QString alice, bob;

    // A picture is only taken once the harness reports it is settled and no theme animation is
    // running, so no half-faded frame is saved. Files go to
    // $NELVIK_BUILD_DIR/screenshots/profile_<name>.png.
    void save(const QString& name)
    {
        QVERIFY(test::spinUntil([&] { return h->isSettled() && !transition->isAnimating(); }));
        const QImage image = h->window().grab().toImage();
        QVERIFY(!image.isNull());
        const QString dir = qEnvironmentVariable("NELVIK_BUILD_DIR") + QStringLiteral("/screenshots");
        QDir().mkpath(dir);
        QVERIFY(image.save(dir + QStringLiteral("/profile_") + name + QStringLiteral(".png")));
    }
    // `accent` is an index into ThemeService::allThemes(). Both setters raise the change signals
    // wired in init, and those re-theme the window through the transition.
    void useTheme(int accent, const QString& mode)
    {
        ThemeService::instance().setTheme(ThemeService::allThemes().at(accent));
        ThemeService::instance().setThemeMode(mode);
    }
    // Each call shows a new HomeScreen. The load wait gives up silently after 10 s, because save()
    // waits for the harness to settle in any case.
    HomeDesktopScreen* home()
    {
        auto* page = h->show(new HomeScreen);
        auto* screen = page->findChild<HomeDesktopScreen*>();
        (void)QTest::qWaitFor([&] { return !screen->state().isLoading(); }, 10000);
        return screen;
    }
    // Both the profile load and the gift load must finish; otherwise the gift chips may be missing
    // from the picture.
    ProfileScreen* openProfile(HomeDesktopScreen* screen)
    {
        screen->state().openProfile();
        auto* profile = qobject_cast<ProfileScreen*>(screen->profilePane());
        (void)QTest::qWaitFor([&] { return !profile->state().isLoading() && !profile->state().isGiftsLoading(); }, 10000);
        return profile;
    }

private slots:
    void init()
    {
        h = std::make_unique<AccountHarness>();
        ThemeService::instance().setPreferencesStore(nullptr);
        ThemeService::instance().resetForTesting();
        transition = new ThemeTransition(&h->window());
        auto rebuild = [this] {
            auto& themes = ThemeService::instance();
            // The second argument is false here, so the window is themed without reading the
            // platform's brightness.
            const bool dark = MyApp::isDarkMode(themes.themeMode(), false);
            transition->apply(dark ? MyApp::buildDarkTheme(themes.accent()) : MyApp::buildLightTheme(themes.accent()));
        };
        connect(&ThemeService::instance(), &ThemeService::accentChanged, transition, rebuild);
        connect(&ThemeService::instance(), &ThemeService::themeModeChanged, transition, rebuild);
        // The signals only fire on a change, so the first theme is applied by hand.
        rebuild();
        QVERIFY(QTest::qWaitForWindowExposed(&h->window()));
        // Alice has a phone, a birth date, the owner role and a bio, so every profile row and the
        // owner badge have something to show.
        alice = h->server().createUser("alice", "secret1", "Алиса Воронцова", "alice@example.com",
                                       {{"phone", "79991234567"}, {"birth_date", "1994-07-21"}, {"role", "owner"},
                                        {"bio", "Фотограф и путешественница. Пишу о горах."}});
        bob = h->server().createUser("bob", "secret2", "Борис", "bob@example.com");
        // Messages from both sides give the home screen and the conversation real content.
        const QString direct = h->server().createRoom("direct", "", {alice, bob});
        h->server().insertMessages(direct, alice, 4, "Привет! ");
        h->server().insertMessages(direct, bob, 3, "Как дела? ");
    }
    void cleanup()
    {
        h.reset();
        ThemeService::instance().resetForTesting();
    }

    void profileWithAvatarAndGifts()
    {
        // insertRows returns the stored rows with their ids, which the user_gifts rows below need
        // as gift_id.
        const QJsonArray gifts = h->server().insertRows(
            "gifts", {QJsonObject{{"emoji", "🌹"}, {"name", "Роза"}}, QJsonObject{{"emoji", "🧸"}, {"name", "Мишка"}},
                      QJsonObject{{"name", "Сюрприз"}}});
        QJsonArray rows;
        for (const QJsonValue& g : gifts)
            rows << QJsonObject{{"user_id", alice}, {"from_user_id", bob}, {"gift_id", g.toObject()["id"]}};
        h->server().insertRows("user_gifts", rows);
        // The temporary folder lives until the end of this slot, so the picked file still exists
        // while the upload reads it.
        QTemporaryDir dir;
        QImage picture(256, 256, QImage::Format_ARGB32);
        QLinearGradient gradient(0, 0, 256, 256);
        gradient.setColorAt(0, QColor(0xE8, 0x5D, 0x3A));
        gradient.setColorAt(1, QColor(0x2B, 0x7D, 0xB8));
        QPainter(&picture).fillRect(picture.rect(), gradient);
        const QString path = dir.filePath("avatar.png");
        QVERIFY(picture.save(path));
        // This is set before the pick, so choosing from the gallery below resolves to the gradient
        // image just saved.
        test::answerFileDialogsWith(path);
        test::signIn("alice", alice, "alice@example.com", "secret1");

        for (const QString& mode : {ThemeService::kModeDark, ThemeService::kModeLight}) {
            useTheme(2, mode);
            ProfileScreen* profile = openProfile(home());
            QVERIFY(profile);
            // Only the first pass uploads; the second pass finds the avatar already on the
            // profile.
            if (!profile->state().hasAvatar()) {
                // The pick task is detached, and QTRY polls for the result, waiting up to 10 s.
                profile->state().pickAvatar(plugins::ImageSource::Gallery).detach();
                QTRY_VERIFY_WITH_TIMEOUT(profile->state().hasAvatar() && !profile->state().isAvatarBusy(), 10000);
            }
            h->clearNotices();
            const QString suffix = mode == ThemeService::kModeDark ? "_dark" : "_light";
            save("with_avatar" + suffix);
            auto* scroll = profile->findChild<QScrollArea*>("profileScroll");
            // The view is scrolled to the bottom so the gift chips are in the second picture.
            scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
            save("with_avatar_gifts" + suffix);
        }
        // The loop ends in light mode, which is why this picture of the opened avatar is named
        // "_light".
        QTest::mouseClick(openProfile(home())->avatar(), Qt::LeftButton);
        save("avatar_sheet_light");
    }

    void profileWithoutAvatarAndGifts()
    {
        test::signIn("bob", bob, "bob@example.com", "secret2");
        for (const QString& mode : {ThemeService::kModeDark, ThemeService::kModeLight}) {
            // Bob has no avatar and no gifts, so this shows the empty state.
            useTheme(0, mode);
            QVERIFY(openProfile(home()));
            save(mode == ThemeService::kModeDark ? "without_avatar_dark" : "without_avatar_light");
        }
    }

    void settingsPagesAndAbout()
    {
        test::signIn("alice", alice, "alice@example.com", "secret1");
        for (const QString& mode : {ThemeService::kModeDark, ThemeService::kModeLight}) {
            const QString suffix = mode == ThemeService::kModeDark ? "_dark" : "_light";
            useTheme(1, mode);
            HomeDesktopScreen* screen = home();
            screen->state().openSettings();
            auto* settings = qobject_cast<SettingsScreen*>(screen->settingsPane());
            QVERIFY(settings);
            save("settings" + suffix);
            settings->entry("Уведомления")->click();
            QTRY_VERIFY(h->top<SubSettingsScreen>());
            save("settings_page" + suffix);
            // The settings page is a pane inside the home screen, so going back leaves HomeScreen
            // on top.
            h->top<SubSettingsScreen>()->back();
            QTRY_VERIFY(h->top<HomeScreen>());
            settings->entry("О приложении")->click();
            save("about" + suffix);
            // Open dialogs are dismissed so the next mode's pictures start without the about
            // dialog over them.
            for (ModalDialog* dialog : h->window().findChildren<ModalDialog*>())
                dialog->dismiss();
        }
    }

    // The conversation follows the saved mode: header, list, input bar and title.
    void conversationInLightMode()
    {
        test::signIn("alice", alice, "alice@example.com", "secret1");
        // Light comes first, then dark, so the screen is dark when the live switch below happens.
        for (const QString& mode : {ThemeService::kModeLight, ThemeService::kModeDark}) {
            useTheme(3, mode);
            HomeDesktopScreen* screen = home();
            QTRY_VERIFY_WITH_TIMEOUT(screen->chatPane() != nullptr, 10000);
            auto* chat = qobject_cast<ChatScreen*>(screen->chatPane());
            QVERIFY(chat);
            // The conversation is only pictured once its first load is done and no turns are
            // pending.
            QVERIFY(test::spinUntil([&] {
                const MessageTimeline& timeline = chat->state()->timeline();
                return timeline.initialLoadDone() && !timeline.isLoading() && timeline.pendingTurns() == 0;
            }));
            save(mode == ThemeService::kModeLight ? "conversation_light" : "conversation_dark");
        }
        // Switched while the conversation is open: it follows at once.
        useTheme(5, ThemeService::kModeLight);
        save("conversation_switched_light");
    }

    // There are two rows per accent, and the row labels count accents from 1.
    void themeScreenForEveryAccent_data()
    {
        QTest::addColumn<int>("accent");
        QTest::addColumn<QString>("mode");
        for (int i = 0; i < ThemeService::allThemes().size(); ++i) {
            QTest::addRow("%d dark", i + 1) << i << ThemeService::kModeDark;
            QTest::addRow("%d light", i + 1) << i << ThemeService::kModeLight;
        }
    }
    void themeScreenForEveryAccent()
    {
        QFETCH(int, accent);
        QFETCH(QString, mode);
        useTheme(accent, mode);
        // A standalone settings page is shown here rather than the home screen.
        auto* settings = h->show(new SettingsScreen);
        settings->entry("Темы и оформление")->click();
        QTRY_VERIFY(h->top<ThemeSettingsScreen>());
        // The accent number is zero-padded to two digits: accent 0 in dark mode is saved as
        // "theme_01_dark".
        save(QStringLiteral("theme_%1_%2").arg(accent + 1, 2, 10, QLatin1Char('0')).arg(mode == ThemeService::kModeDark ? "dark" : "light"));
    }
};

QTEST_MAIN(ScreenshotsTest)
#include "screenshots_test.moc"
