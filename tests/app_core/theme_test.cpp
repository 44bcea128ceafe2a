// Theme choice: load fallbacks, notification only on change, persistence, and the root
// object's light/dark decision following the mode and the desktop's brightness.

#include "nelvik/test/await.h"

#include "main/my_app.h"
#include "services/theme_service.h"
#include "toolkit/animation_controller.h"
#include "toolkit/navigator.h"
#include "toolkit/theme_transition.h"

#include "nelvik/test/memory_stores.h"

#include "nelvik/core/clock.h"
#include "nelvik/plugins/platform_brightness.h"

#include <QApplication>
#include <QSignalSpy>
#include <QTest>

using namespace nelvik;
using namespace nelvik::app;

namespace {
// isDark reports the field; set stores the value and emits changed, so listeners see the desktop
// switch while the app runs.
class FakeBrightness : public plugins::PlatformBrightness {
public:
    bool isDark() const override { return dark; }
    void set(bool value)
    {
        dark = value;
        emit changed(value);
    }
    bool dark = false;
};

// Looks a set up by exact name; qFatal stops the run on an unknown name, so no reference to a
// missing set is ever returned.
const AccentThemeData& setNamed(const QString& name)
{
    for (const auto& t : ThemeService::allThemes())
        if (t.name == name)
            return t;
    qFatal("no such set");
}
} // namespace

class ThemeTest : public QObject {
    Q_OBJECT
private slots:
    // Each test gets a fresh manual clock and an in-memory platform with the fake published under
    // the brightness interface id; the deleter hands ownership to the registry, so _brightness is
    // only a borrowed pointer.
    void init()
    {
        Clock::install(std::make_shared<ManualClock>());
        _platform = std::make_unique<test::MemoryPlatform>();
        _brightness = new FakeBrightness;
        _platform->registry.publish(plugins::PlatformBrightness::kInterfaceId, _brightness,
                                    [](void* p) { delete static_cast<FakeBrightness*>(p); });
        // ThemeService is a singleton that keeps its state across tests, so its store and its
        // state are reset before each one.
        ThemeService::instance().setPreferencesStore(nullptr);
        ThemeService::instance().resetForTesting();
    }
    void cleanup()
    {
        // Destroying the platform deletes the fake through its deleter, so _brightness dangles
        // until the next init replaces it.
        _platform.reset();
        Clock::install(nullptr);
    }

    // Checks the count, the first set's name and accent, the set at index 8 by name, the last
    // set's incoming text colour, and that every set has white outgoing text.
    void twelveSetsInOrder()
    {
        const auto& all = ThemeService::allThemes();
        QCOMPARE(all.size(), 12);
        QCOMPARE(all.first().name, QStringLiteral("Красно-оранжевый"));
        QCOMPARE(all.first().accentColor, QColor(0xFFE85D3A));
        QCOMPARE(all.at(8).name, QStringLiteral("Фиолетовый"));
        QCOMPARE(all.last().incomingTextColor, QColor(0xFFA8D888));
        for (const auto& t : all)
            QCOMPARE(t.outgoingTextColor, QColor(Qt::white));
    }

    // An invalid QVariant leaves the key unstored. An unknown accent, or a known one in other
    // letter case, falls back to the first set; the mode falls back to "Тёмная" only when absent,
    // and an unknown mode string is kept as it is.
    void loadTheme_data()
    {
        QTest::addColumn<QVariant>("accent");
        QTest::addColumn<QVariant>("mode");
        QTest::addColumn<QString>("loadedAccent");
        QTest::addColumn<QString>("loadedMode");
        QTest::newRow("nothing stored") << QVariant() << QVariant() << "Красно-оранжевый" << "Тёмная";
        QTest::newRow("unknown accent") << QVariant("Бирюзовый") << QVariant() << "Красно-оранжевый" << "Тёмная";
        QTest::newRow("mode only") << QVariant() << QVariant("Светлая") << "Красно-оранжевый" << "Светлая";
        QTest::newRow("both") << QVariant("Мятный") << QVariant("Системная") << "Мятный" << "Системная";
        QTest::newRow("unknown mode kept") << QVariant("Лаймовый") << QVariant("Ночная") << "Лаймовый" << "Ночная";
        QTest::newRow("accent in other case") << QVariant("мятный") << QVariant() << "Красно-оранжевый" << "Тёмная";
    }
    void loadTheme()
    {
        QFETCH(QVariant, accent);
        QFETCH(QVariant, mode);
        QFETCH(QString, loadedAccent);
        QFETCH(QString, loadedMode);
        if (accent.isValid())
            _platform->preferences->values.insert(QStringLiteral("accent"), accent.toString());
        if (mode.isValid())
            _platform->preferences->values.insert(QStringLiteral("themeMode"), mode.toString());
        test::await(ThemeService::instance().loadTheme());
        QCOMPARE(ThemeService::instance().accent().name, loadedAccent);
        QCOMPARE(ThemeService::instance().themeMode(), loadedMode);
    }

    // With a store whose reads throw, loading neither throws nor resets the accent: the set chosen
    // before stays, and the mode stays at its default.
    void loadNeverFails()
    {
        auto& themes = ThemeService::instance();
        themes.setTheme(setNamed(QStringLiteral("Коралловый")));
        _platform->preferences->failing = true; // reading throws
        test::await(themes.loadTheme());
        QCOMPARE(themes.accent().name, QStringLiteral("Коралловый"));
        QCOMPARE(themes.themeMode(), QStringLiteral("Тёмная"));
    }

    // Setting the values that are already current emits nothing; a real change emits exactly once
    // per setter, and neither setter writes to the store.
    void settersNotifyOnlyOnChange()
    {
        auto& themes = ThemeService::instance();
        QSignalSpy accents(&themes, &ThemeService::accentChanged);
        QSignalSpy modes(&themes, &ThemeService::themeModeChanged);
        themes.setTheme(ThemeService::allThemes().first()); // already current
        themes.setThemeMode(QStringLiteral("Тёмная"));
        QCOMPARE(accents.count(), 0);
        QCOMPARE(modes.count(), 0);
        themes.setTheme(setNamed(QStringLiteral("Изумрудный")));
        themes.setThemeMode(QStringLiteral("Светлая"));
        QCOMPARE(accents.count(), 1);
        QCOMPARE(modes.count(), 1);
        QVERIFY(_platform->preferences->values.isEmpty()); // setters save nothing
    }

    // Only what saveTheme wrote comes back after the reset and the load; the later mode change to
    // "Светлая" is lost.
    void onlySavedChoiceSurvivesTheNextStart()
    {
        auto& themes = ThemeService::instance();
        themes.setTheme(setNamed(QStringLiteral("Океанский синий")));
        themes.setThemeMode(QStringLiteral("Системная"));
        test::await(themes.saveTheme());
        QCOMPARE(_platform->preferences->values.value("accent"), QStringLiteral("Океанский синий"));
        themes.setThemeMode(QStringLiteral("Светлая")); // not saved
        themes.resetForTesting();                         // the next start
        test::await(themes.loadTheme());
        QCOMPARE(themes.accent().name, QStringLiteral("Океанский синий"));
        QCOMPARE(themes.themeMode(), QStringLiteral("Системная"));
    }

    // Unlike loading, saving passes a store failure on to the caller as Error.
    void saveReportsStoreErrors()
    {
        _platform->preferences->failing = true;
        QVERIFY_THROWS_EXCEPTION(Error, test::await(ThemeService::instance().saveTheme()));
    }

    // The dark mode is dark whatever the desktop says, the light mode is light, the system mode
    // follows the desktop, and an unknown mode counts as light even on a dark desktop.
    void darkOrLight_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<bool>("platformDark");
        QTest::addColumn<bool>("dark");
        QTest::newRow("dark mode") << "Тёмная" << false << true;
        QTest::newRow("light mode on a dark desktop") << "Светлая" << true << false;
        QTest::newRow("system, dark desktop") << "Системная" << true << true;
        QTest::newRow("system, light desktop") << "Системная" << false << false;
        QTest::newRow("unknown mode") << "Ночная" << true << false;
    }
    void darkOrLight()
    {
        QFETCH(QString, mode);
        QFETCH(bool, platformDark);
        QFETCH(bool, dark);
        QCOMPARE(MyApp::isDarkMode(mode, platformDark), dark);
    }

    // MyApp follows the service's signals and the brightness fake's changed signal, updating its
    // theme and palette in place.
    void rootFollowsModeAccentAndBrightness()
    {
        MyApp app;
        QVERIFY(app.usesDarkTheme()); // the default mode is dark
        QCOMPARE(app.theme().pageBackground, QColor(0xFF0D0A0A));
        QCOMPARE(app.palette().color(QPalette::Window), QColor(0xFF0D0A0A));

        auto& themes = ThemeService::instance();
        themes.setThemeMode(QStringLiteral("Системная"));
        QVERIFY(!app.usesDarkTheme());
        _brightness->set(true); // the desktop turns dark while the app runs
        QVERIFY(app.usesDarkTheme());
        _brightness->set(false);
        QVERIFY(!app.usesDarkTheme());
        QCOMPARE(app.theme().pageBackground, QColor(0xFFF5F5F5));

        themes.setTheme(setNamed(QStringLiteral("Лаймовый")));
        QCOMPARE(app.theme().primary, QColor(0xFF6BBF4A));
        // 89 of 255 is 35 % opacity, 0.35 × 255 = 89.25 rounded down.
        QCOMPARE(app.theme().switchTrackOn.alpha(), 89); // 35 %
        themes.setThemeMode(QStringLiteral("Светлая"));
        _brightness->set(true);
        QVERIFY(!app.usesDarkTheme()); // brightness only matters in the system mode
    }

    // A mode change adds a visible child named themeTransition, which must disappear once the
    // transition's duration plus one frame has passed; QTRY allows for its removal happening later
    // in the event loop.
    void themeChangeIsAnimated()
    {
        MyApp app;
        app.resize(400, 300);
        app.show();
        QVERIFY(QTest::qWaitForWindowExposed(&app));
        ThemeService::instance().setThemeMode(QStringLiteral("Светлая"));
        auto* fade = app.findChild<QWidget*>(QStringLiteral("themeTransition"));
        QVERIFY(fade);
        QVERIFY(fade->isVisible());
        // Clock::instance() is the ManualClock installed in init, so the cast holds.
        static_cast<ManualClock&>(Clock::instance()).advance(ThemeTransition::kDurationMs + AnimationController::kFrameMs);
        QTRY_VERIFY(!app.findChild<QWidget*>(QStringLiteral("themeTransition")));
    }

private:
    std::unique_ptr<test::MemoryPlatform> _platform;
    // Owned by the registry inside _platform, not by the test.
    FakeBrightness* _brightness = nullptr;
};

QTEST_MAIN(ThemeTest)
#include "theme_test.moc"
