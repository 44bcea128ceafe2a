// The theme settings screen: it opens on the choices in force, changes nothing before
// "Сохранить" or after the back arrow, and a saved accent and mode apply at once (the
// application theme, open pages, new dialogs and menus) and come back after a restart, which
// a second process of this program checks by loading the stored choice as the app's start does.

#include "profile_harness.h"

#include "platform_services.h"

#include "main/app_context.h"
#include "main/my_app.h"
#include "screens/settings/about_dialog.h"
#include "screens/settings/settings_screen.h"
#include "screens/settings/theme_preview.h"
#include "screens/settings/theme_settings_screen.h"

#include "nelvik/plugins/platform_brightness.h"
#include "services/theme_service.h"
#include "toolkit/bottom_sheet.h"
#include "toolkit/modal_dialog.h"
#include "toolkit/popup_menu.h"
#include "toolkit/route_page.h"
#include "toolkit/theme_styles.h"
#include "toolkit/theme_transition.h"

#include <QApplication>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QTest>

#include <cstdio>

using namespace nelvik;
using namespace nelvik::app;
using nelvik::test::AccountHarness;
using nelvik::test::await;

namespace {

constexpr const char* kPrintStoredTheme = "--print-stored-theme";

// The second process: loads the stored theme as the app's start does and prints it.
int printStoredTheme(int argc, char** argv)
{
    QApplication app(argc, argv);
    auto registry = test::installPlatformServices();
    AppContext::set(QString(), {}, registry.get());
    await(ThemeService::instance().loadTheme());
    const QString line = ThemeService::instance().accent().name + QLatin1Char('|') + ThemeService::instance().themeMode();
    std::fputs(line.toUtf8().constData(), stdout);
    return 0;
}

QString storedThemeSeenByANewProcess()
{
    QProcess process;
    process.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(kPrintStoredTheme)});
    if (!process.waitForFinished(60000) || process.exitCode() != 0)
        return QStringLiteral("<failed: %1>").arg(QString::fromUtf8(process.readAllStandardError()));
    return QString::fromUtf8(process.readAllStandardOutput());
}

// The ground a card paints, right of its content, half-way down.
QColor groundOf(QWidget* card)
{
    const QImage image = card->grab().toImage();
    return image.pixelColor(image.width() - 8, image.height() / 2);
}

bool platformIsDark()
{
    auto* brightness = AppContext::service<plugins::PlatformBrightness>();
    return brightness && brightness->isDark();
}

} // namespace

class ThemeSettingsTest : public QObject {
    Q_OBJECT
private:
    std::unique_ptr<AccountHarness> h;
    SettingsScreen* settings = nullptr;

    // Opens the theme settings above the settings page, as its entry does.
    ThemeSettingsScreen* openThemeSettings()
    {
        settings->entry("Темы и оформление")->click();
        ThemeSettingsScreen* page = nullptr;
        (void)QTest::qWaitFor([&] { return (page = h->top<ThemeSettingsScreen>()) != nullptr; }, 5000);
        return page;
    }
    static QString checked(QWidget* page, const char* kind, const char* property)
    {
        QStringList on;
        for (QPushButton* b : page->findChildren<QPushButton*>(QString::fromLatin1(kind)))
            if (b->isChecked())
                on << (property ? b->property(property).toString() : b->text());
        return on.join(',');
    }

private slots:
    void init()
    {
        h = std::make_unique<AccountHarness>();
        ThemeService::instance().setPreferencesStore(nullptr);
        ThemeService::instance().resetForTesting();
        // The root object's part: re-theme the window whenever the choice changes.
        auto* transition = new ThemeTransition(&h->window());
        auto rebuild = [transition] {
            auto& themes = ThemeService::instance();
            const bool dark = MyApp::isDarkMode(themes.themeMode(), platformIsDark());
            transition->apply(dark ? MyApp::buildDarkTheme(themes.accent()) : MyApp::buildLightTheme(themes.accent()));
        };
        connect(&ThemeService::instance(), &ThemeService::accentChanged, transition, rebuild);
        connect(&ThemeService::instance(), &ThemeService::themeModeChanged, transition, rebuild);
        rebuild();
        settings = h->show(new SettingsScreen);
    }
    void cleanup()
    {
        settings = nullptr;
        h.reset();
        ThemeService::instance().resetForTesting();
    }

    void opensOnTheChoicesInForce()
    {
        ThemeService::instance().setTheme(ThemeService::allThemes().at(6));
        ThemeService::instance().setThemeMode(ThemeService::kModeLight);
        ThemeSettingsScreen* page = openThemeSettings();
        QVERIFY(page);
        QCOMPARE(page->state().selectedAccent, QStringLiteral("Мятный"));
        QCOMPARE(page->state().selectedTheme, QStringLiteral("Светлая"));
        QCOMPARE(checked(page, "modeSegment", nullptr), QStringLiteral("Светлая"));
        QCOMPARE(checked(page, "accentChip", "accent"), QStringLiteral("Мятный"));
        QStringList chips;
        for (QPushButton* chip : page->findChildren<QPushButton*>("accentChip"))
            chips << chip->property("accent").toString();
        QStringList names;
        for (const AccentThemeData& accent : ThemeService::allThemes())
            names << accent.name;
        QCOMPARE(chips, names);
        QCOMPARE(page->preview()->accent(), ThemeService::allThemes().at(6));
    }

    void choicesChangeOnlyThePreviewUntilSaved()
    {
        const AppTheme before = ThemeStyles::current();
        ThemeSettingsScreen* page = openThemeSettings();
        QVERIFY(page);
        page->findChildren<QPushButton*>("accentChip").at(2)->click();
        page->findChildren<QPushButton*>("modeSegment").at(1)->click();
        QCOMPARE(page->preview()->accent().name, QStringLiteral("Океанский синий"));
        QCOMPARE(checked(page, "modeSegment", nullptr), QStringLiteral("Светлая"));
        QCOMPARE(ThemeService::instance().accent().name, QStringLiteral("Красно-оранжевый"));
        page->findChild<QPushButton*>("backButton")->click();
        QTRY_VERIFY(h->top<SettingsScreen>());
        QCOMPARE(ThemeService::instance().accent().name, QStringLiteral("Красно-оранжевый"));
        QCOMPARE(ThemeService::instance().themeMode(), QStringLiteral("Тёмная"));
        QCOMPARE(ThemeStyles::current().primary, before.primary);
        QCOMPARE(h->toast(), std::nullopt);
        QCOMPARE(storedThemeSeenByANewProcess(), QStringLiteral("Красно-оранжевый|Тёмная"));
    }

    void unknownAccentFallsBackToTheFirstSet()
    {
        ThemeSettingsScreenState state;
        state.selectedAccent = QStringLiteral("Старый синий");
        QCOMPARE(state.currentAccent().name, QStringLiteral("Красно-оранжевый"));
    }

    void everyAccentInEveryMode_data()
    {
        QTest::addColumn<int>("accent");
        QTest::addColumn<QString>("mode");
        for (int i = 0; i < ThemeService::allThemes().size(); ++i)
            for (const QString& mode : {ThemeService::kModeDark, ThemeService::kModeLight, ThemeService::kModeSystem})
                QTest::addRow("%s, %s", qPrintable(ThemeService::allThemes().at(i).name), qPrintable(mode)) << i << mode;
    }
    void everyAccentInEveryMode()
    {
        QFETCH(int, accent);
        QFETCH(QString, mode);
        const AccentThemeData& set = ThemeService::allThemes().at(accent);
        ModalDialog* openBefore = AboutDialog::open(settings);
        ThemeSettingsScreen* page = openThemeSettings();
        QVERIFY(page);
        for (QPushButton* chip : page->findChildren<QPushButton*>("accentChip"))
            if (chip->property("accent").toString() == set.name)
                chip->click();
        for (QPushButton* segment : page->findChildren<QPushButton*>("modeSegment"))
            if (segment->text() == mode)
                segment->click();
        page->findChild<QPushButton*>("saveButton")->click();
        QCOMPARE(h->toast(), QStringLiteral("Тема сохранена: ") + set.name);
        QTRY_VERIFY(h->top<SettingsScreen>());

        // Applied at once: the application theme, the page beneath, and what opens next.
        const bool dark = MyApp::isDarkMode(mode, platformIsDark());
        const AppTheme expected = dark ? AppTheme::dark(set) : AppTheme::light(set);
        QCOMPARE(ThemeStyles::current().isDark, dark);
        QCOMPARE(ThemeStyles::current().primary, set.accentColor);
        QCOMPARE(QApplication::palette().color(QPalette::Window), expected.pageBackground);
        QCOMPARE(QApplication::palette().color(QPalette::Highlight), set.accentColor);
        QCOMPARE(settings->state().accentName(), set.name);
        auto* title = settings->entry("Темы и оформление")->findChild<QLabel*>("title");
        QVERIFY2(title->styleSheet().contains(QStringLiteral("rgba(%1,%2,%3,").arg(expected.onSurface.red()).arg(expected.onSurface.green()).arg(expected.onSurface.blue())),
                 qPrintable(title->styleSheet()));
        QCOMPARE(groundOf(openBefore->card()), expected.dialog);
        openBefore->dismiss();
        PopupMenu* menu = PopupMenu::open(settings, settings->mapToGlobal(QPoint(40, 40)),
                                          {{"a", "Пункт"}});
        QCOMPARE(groundOf(menu->panel()), expected.menu);
        QCOMPARE(PopupMenuItem().labelColor, expected.onSurface);
        menu->dismiss();
        BottomSheet* sheet = BottomSheet::open(settings, new QWidget);
        QTRY_VERIFY(sheet->sheet()->height() > 20);
        QCOMPARE(groundOf(sheet->sheet()), expected.sheet);
        sheet->dismiss();

        QCOMPARE(storedThemeSeenByANewProcess(), set.name + QLatin1Char('|') + mode);
    }
};

int main(int argc, char** argv)
{
    if (argc > 1 && qstrcmp(argv[1], kPrintStoredTheme) == 0)
        return printStoredTheme(argc, argv);
    QApplication app(argc, argv);
    ThemeSettingsTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "theme_settings_test.moc"
