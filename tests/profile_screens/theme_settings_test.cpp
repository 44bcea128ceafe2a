// The theme settings screen: it opens on the choices in force, changes nothing before
// "Сохранить" or after the back arrow, and a saved accent and mode apply at once (the
// application theme, open pages, new dialogs and menus) and come back after a restart, which
// a second process of this program checks by loading the stored choice as the app's start does.

#include "profile_harness.h"

#include "platform_services.h"

#include "main/app_context.h"
#include "main/my_app.h"
#include "screens/home/chat_pane_factory.h"
#include "screens/home/home_desktop_screen.h"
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
#include <QListView>
#include <QProcess>
#include <QScopeGuard>
#include <QPushButton>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

using namespace nelvik;
using namespace nelvik::app;
using nelvik::test::AccountHarness;
using nelvik::test::await;

namespace {

// main() checks for this argument, so the test binary can be rerun as the second process.
constexpr const char* kPrintStoredTheme = "--print-stored-theme";

// The second process: loads the stored theme as the app's start does and prints it.
int printStoredTheme(int argc, char** argv)
{
    // This process has its own application and platform services. The services are registered with
    // AppContext before loadTheme, so the stored choice is read from the same storage the tests
    // write to.
    QApplication app(argc, argv);
    auto registry = test::installPlatformServices();
    AppContext::set(QString(), {}, registry.get());
    await(ThemeService::instance().loadTheme());
    const QString line = ThemeService::instance().accent().name + QLatin1Char('|') + ThemeService::instance().themeMode();
    // The output is "accent|mode" with no newline, and callers compare the whole output.
    std::fputs(line.toUtf8().constData(), stdout);
    return 0;
}

// Reruns this binary with the flag and waits up to 60 s. A timeout or a non-zero exit returns
// "<failed: …>" with the process's stderr, so the comparison that follows fails and shows why.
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
    // The pixel is 8 px in from the right edge, at mid height. On a 300×100 card that is (292,
    // 50).
    const QImage image = card->grab().toImage();
    return image.pixelColor(image.width() - 8, image.height() / 2);
}

// How far the pixel of `area` closest to `ink` is from it (the largest channel difference):
// small where text of that colour is painted, large where text of another colour is.
int distanceToInk(QWidget* widget, const QRect& area, const QColor& ink)
{
    const QImage image = widget->grab(area).toImage();
    // The distance starts at 255, the largest possible channel difference, which is what an empty
    // area returns. For ink (20,20,20), a pixel (30,25,20) scores 10.
    int best = 255;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            best = std::min(best, std::max({std::abs(c.red() - ink.red()), std::abs(c.green() - ink.green()),
                                            std::abs(c.blue() - ink.blue())}));
        }
    return best;
}

QColor blend(const QColor& ink, qreal alpha, const QColor& ground)
{
    // Each channel is alpha times the ink plus the rest times the ground, and the result is
    // opaque. With ink 0.1, ground 0.9 and alpha 0.85 the channel is 0.085 + 0.135 = 0.22.
    return QColor::fromRgbF(ink.redF() * alpha + ground.redF() * (1 - alpha), ink.greenF() * alpha + ground.greenF() * (1 - alpha),
                            ink.blueF() * alpha + ground.blueF() * (1 - alpha));
}

bool platformIsDark()
{
    auto* brightness = AppContext::service<plugins::PlatformBrightness>();
    // With no brightness service registered, the platform counts as light.
    return brightness && brightness->isDark();
}

} // namespace

// Each slot builds a harness, resets the theme, wires a re-theming transition the way the app's
// root object does, and shows a SettingsScreen. cleanup resets the theme again after the harness
// is gone.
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
        // Returns null if the page does not reach the top within 5 s.
        return page;
    }
    // Joins the `property` values, or the button texts when `property` is null, of the checked
    // buttons named `kind`. A single name in the result means exactly one button of that kind is
    // checked.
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
            // Unlike the screenshot test, this passes the platform's brightness, so the system
            // mode follows the platform here.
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
        // Index 6 is the accent the assertions below expect as "Мятный". The chips must list every
        // accent in allThemes() order.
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
        // The third chip and the second mode segment are picked. Only the preview and the checked
        // segment change, and the service, the styles, the toasts and the storage seen by a new
        // process all keep the defaults.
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
        // A stored accent name that no set matches falls back to the first accent set.
        QCOMPARE(state.currentAccent().name, QStringLiteral("Красно-оранжевый"));
    }

    void previewTextsAreElidedOnlyWhenTheyDoNotFit_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("atItsOwnWidth");
        QTest::addColumn<bool>("whole");
        QTest::newRow("fits at its own width") << QStringLiteral("Привет! Как дела?") << true << true;
        QTest::newRow("fits with room") << QStringLiteral("Тоже хорошо :)") << false << true;
        QTest::newRow("too long") << QStringLiteral("Очень длинное сообщение, которое в пузырь не помещается") << false << false;
    }
    void previewTextsAreElidedOnlyWhenTheyDoNotFit()
    {
        QFETCH(QString, text);
        QFETCH(bool, atItsOwnWidth);
        QFETCH(bool, whole);
        QFont font;
        font.setPixelSize(14);
        const QFontMetricsF metrics(font);
        // The text is measured at exactly its own advance, or at the bubble's widest text width.
        // Whole or elided, what is shown must never be wider than the width given.
        const qreal width = atItsOwnWidth ? metrics.horizontalAdvance(text) : ThemePreview::kMaxBubbleWidth - 24;
        const QString shown = ThemePreview::fittedText(metrics, text, width);
        QCOMPARE(shown == text, whole);
        QVERIFY(metrics.horizontalAdvance(shown) <= width);
    }

    void everyAccentInEveryMode_data()
    {
        QTest::addColumn<int>("accent");
        QTest::addColumn<QString>("mode");
        // Every accent gets three rows, one each for dark, light and system mode.
        for (int i = 0; i < ThemeService::allThemes().size(); ++i)
            for (const QString& mode : {ThemeService::kModeDark, ThemeService::kModeLight, ThemeService::kModeSystem})
                QTest::addRow("%s, %s", qPrintable(ThemeService::allThemes().at(i).name), qPrintable(mode)) << i << mode;
    }
    void everyAccentInEveryMode()
    {
        QFETCH(int, accent);
        QFETCH(QString, mode);
        const AccentThemeData& set = ThemeService::allThemes().at(accent);
        // The about dialog is opened before the change, to prove that a dialog already open takes
        // the new theme too.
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
        // Only the title's rgb channels are matched; the alpha after the last comma is not
        // checked.
        QVERIFY2(title->styleSheet().contains(QStringLiteral("rgba(%1,%2,%3,").arg(expected.onSurface.red()).arg(expected.onSurface.green()).arg(expected.onSurface.blue())),
                 qPrintable(title->styleSheet()));
        QCOMPARE(groundOf(openBefore->card()), expected.dialog);
        openBefore->dismiss();
        PopupMenu* menu = PopupMenu::open(settings, settings->mapToGlobal(QPoint(40, 40)),
                                          {{"a", "Пункт"}});
        QCOMPARE(groundOf(menu->panel()), expected.menu);
        // A default-constructed menu item takes its label colour from the theme in force.
        QCOMPARE(PopupMenuItem().labelColor, expected.onSurface);
        menu->dismiss();
        BottomSheet* sheet = BottomSheet::open(settings, new QWidget);
        // The sheet's height is waited on, so the pixel is sampled once the sheet is taller than
        // 20 px.
        QTRY_VERIFY(sheet->sheet()->height() > 20);
        QCOMPARE(groundOf(sheet->sheet()), expected.sheet);
        sheet->dismiss();

        // A new process must load the saved accent and mode exactly as chosen.
        QCOMPARE(storedThemeSeenByANewProcess(), set.name + QLatin1Char('|') + mode);
    }

    // Dark to light while the home screen lives, its settings pane open: the pane's ground and
    // title, then back at the chats the header name and the rows' names, take the new theme.
    void homeScreenFollowsALiveChange()
    {
        // Chat panes are replaced by plain labels. The scope guard restores the factory however
        // the slot ends, including an early return from a failed check.
        ChatPaneFactory::set([](const Chat& c, const User&, QWidget* parent) { return new QLabel(c.name, parent); });
        auto restoreFactory = qScopeGuard([] { ChatPaneFactory::set({}); });
        HomeDesktopScreenState::Sources sources;
        sources.currentUser = []() -> Task<std::optional<User>> {
            User u;
            u.id = QStringLiteral("u1");
            u.name = QStringLiteral("Анна");
            u.username = QStringLiteral("anna");
            co_return u;
        };
        sources.chats = []() -> Task<QList<Chat>> {
            QList<Chat> chats;
            for (const char* name : {"Борис", "Вера"}) {
                Chat c;
                c.id = QString::fromUtf8(name);
                c.name = c.id;
                c.lastMessage = QStringLiteral("Привет");
                c.lastMessageTime = Timestamp::now();
                c.type = QStringLiteral("direct");
                chats << c;
            }
            co_return chats;
        };
        // The reset theme starts dark, so setting light below is a real change.
        QVERIFY(ThemeStyles::current().isDark);
        settings = nullptr;
        HomeDesktopScreen* home = h->show(new HomeDesktopScreen(std::move(sources)));
        QTRY_COMPARE(home->chatList()->model()->rowCount(), 2);
        home->state().openSettings();
        QTRY_VERIFY(home->settingsPane() && home->settingsPane()->isVisible());

        ThemeService::instance().setThemeMode(ThemeService::kModeLight);
        const AppTheme light = AppTheme::light(ThemeService::instance().accent());
        QCOMPARE(ThemeStyles::current().isDark, false);
        QWidget* pane = home->settingsPane();
        // Bottom left, clear of the cards and the bar.
        QCOMPARE(pane->grab().toImage().pixelColor(8, pane->height() - 8), light.pageBackground);
        auto* sideTitle = home->findChild<QLabel*>("sidePaneTitle");
        QVERIFY(sideTitle->isVisible());
        // A distance of 40 or less means some pixel in the title is close to the light theme's
        // text ink.
        QCOMPARE_LE(distanceToInk(sideTitle, sideTitle->rect(), light.onBackground), 40);

        home->state().goBackToChats();
        QTRY_VERIFY(home->chatList()->isVisible());
        auto* headerName = home->findChild<QLabel*>("headerName");
        QCOMPARE(headerName->text(), QStringLiteral("Анна"));
        QCOMPARE_LE(distanceToInk(headerName, headerName->rect(), light.onBackground), 40);
        // The selected first row names in the full ink, the others in a slightly faded one.
        QWidget* viewport = home->chatList()->viewport();
        const QRect first = home->chatList()->visualRect(home->chatList()->model()->index(0, 0));
        const QRect second = home->chatList()->visualRect(home->chatList()->model()->index(1, 0));
        // The band is placed on the name within a row and then moved down to each row's top plus
        // 14 px.
        const QRect nameBand(first.left() + 74, 0, 120, 22);
        QCOMPARE_LE(distanceToInk(viewport, nameBand.translated(0, first.top() + 14), light.onBackground), 40);
        // The unselected row's name is expected at 85% of the ink over the page ground.
        QCOMPARE_LE(distanceToInk(viewport, nameBand.translated(0, second.top() + 14),
                                  blend(light.onBackground, 0.85, light.pageBackground)),
                    40);
    }
};

int main(int argc, char** argv)
{
    // The flag is checked before any QApplication exists, because printStoredTheme creates its own
    // and a process has only one.
    if (argc > 1 && qstrcmp(argv[1], kPrintStoredTheme) == 0)
        return printStoredTheme(argc, argv);
    QApplication app(argc, argv);
    ThemeSettingsTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "theme_settings_test.moc"
