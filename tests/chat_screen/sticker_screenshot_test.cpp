// Screenshots of the sticker page of the emoji and sticker panel in a real window against a
// dev server, in the dark and the light theme: a first page on its way, the grid of results,
// and the error view of a failing service. The pictures land in <build>/screenshots.

#include "chat_harness.h"

#include "screens/chat/compose/sticker_cell.h"
#include "screens/chat/compose/sticker_grid.h"
#include "screens/chat/compose/sticker_page.h"
#include "screens/chat/compose/sticker_search.h"
#include "toolkit/app_theme.h"
#include "toolkit/network_image.h"
#include "toolkit/theme_transition.h"
#include "services/theme_service.h"

#include <QDir>
#include <QtTest>

using namespace nelvik;
using namespace nelvik::app;
using nelvik::test::ChatHarness;
using nelvik::test::spinUntil;

// Takes screenshots of the sticker tab of the emoji panel in six cases: the dark and the light
// theme, each with a first page still loading, a full grid of results, and a failing search. Each
// case sets the theme, arranges how the dev server answers the search, opens the tab, waits for
// the view it expects and any animations to end, and saves the panel and the whole window as PNGs.
class StickerScreenshotTest : public QObject {
    Q_OBJECT
private slots:
    void stickerPage_data();
    void stickerPage();
};

void StickerScreenshotTest::stickerPage_data()
{
    QTest::addColumn<bool>("dark");
    QTest::addColumn<QString>("shown");
    // Gives six rows, one per theme and view, named like "dark-loading".
    for (const bool dark : {true, false})
        for (const char* shown : {"loading", "results", "error"})
            QTest::newRow(qPrintable(QStringLiteral("%1-%2").arg(dark ? "dark" : "light", shown))) << dark << QString(shown);
}

void StickerScreenshotTest::stickerPage()
{
    QFETCH(bool, dark);
    QFETCH(QString, shown);
    ChatHarness h;
    ThemeTransition theme(&h.window());
    const AccentThemeData accent = ThemeService::allThemes().at(dark ? 0 : 2);
    theme.apply(dark ? AppTheme::dark(accent) : AppTheme::light(accent));
    const Chat chat = h.directChat();
    // Three messages from the peer, so the window picture has a timeline behind the panel.
    h.server().insertMessages(chat.id, h.peer().id, 3);
    ChatScreen* screen = h.open(chat);
    Composer& composer = screen->state()->composer();
    auto* page = screen->findChild<StickerPage*>();
    // The delay or the failure is set before the panel opens, so the first search already meets
    // it.
    if (shown == "loading")
        h.server().delayRequests("GET", "/v1/gifs/search", 60'000);
    else if (shown == "error")
        h.server().failRequests("GET", "/v1/gifs/search", 500);
    composer._toggleEmojiPicker();
    composer.selectPanelTab(1);
    if (shown == "loading") {
        // Checked at once, without waiting: the search is held for 60 s, so the spinner is still
        // showing.
        QCOMPARE(page->view(), StickerPage::View::Spinner);
    } else if (shown == "error") {
        QVERIFY(spinUntil([&] { return page->view() == StickerPage::View::Error; }));
    } else {
        // Waits until the grid holds exactly one first page and every cell's image is Ready, so no
        // placeholder shows in the picture.
        QVERIFY(spinUntil([&] {
            const auto& cells = page->grid()->cells();
            return cells.size() == StickerSearch::kFirstPageLimit
                && std::all_of(cells.begin(), cells.end(),
                               [](StickerCell* c) { return c->image()->state() == NetworkImage::State::Ready; });
        }));
    }
    // Grabbing during the theme transition or a page animation would capture a frame in between.
    QVERIFY(spinUntil([&] { return !theme.isAnimating() && !h.navigator().isAnimating(); }));
    const QString dir = qEnvironmentVariable("NELVIK_BUILD_DIR") + "/screenshots";
    QDir().mkpath(dir);
    QWidget* panel = screen->findChild<QWidget*>("emojiPanel");
    QVERIFY(panel->isVisible());
    // The view comes before the theme, e.g. "sticker_panel_results_dark".
    const QString name = QStringLiteral("sticker_panel_%1_%2").arg(shown, dark ? "dark" : "light");
    QVERIFY(panel->grab().save(dir + "/" + name + ".png"));
    // The whole window, saved under the same name with "_screen" added.
    QVERIFY(h.window().grab().save(dir + "/" + name + "_screen.png"));
}

QTEST_MAIN(StickerScreenshotTest)
#include "sticker_screenshot_test.moc"
