// The sticker page against a dev server: the first page on the first selection of the tab,
// paging on scroll, a picked sticker written as a sticker row, an answer for an older query
// dropped, a failing, broken or silent service shown as the error view without holding the
// page, and a picture that does not decode. Also the emoji page beside it: built when the
// panel first opens, then kept across tabs and closings.

#include "chat_harness.h"

#include "nelvik/core/clock.h"
#include "nelvik/core/settings.h"
#include "screens/chat/compose/gif_search_client.h"
#include "screens/chat/compose/sticker_cell.h"
#include "screens/chat/compose/sticker_grid.h"
#include "screens/chat/compose/sticker_page.h"
#include "screens/chat/compose/sticker_search.h"
#include "toolkit/network_image.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QUrlQuery>
#include <QtTest>

using namespace nelvik;
using namespace nelvik::app;
using nelvik::test::ChatHarness;
using nelvik::test::DevServer;
using nelvik::test::spinUntil;

namespace {

// Keeps only the dev server's requests to the GIF search path, in logged order. The tests count
// these to see how many pages were actually asked for.
QList<DevServer::LoggedRequest> searches(DevServer& server)
{
    QList<DevServer::LoggedRequest> found;
    for (const auto& r : server.requestLog())
        if (r.path == QLatin1String("/v1/gifs/search"))
            found << r;
    return found;
}

// Wraps the logged query string in a QUrlQuery. Callers can then read items by name, or list them
// in the order they were sent.
QUrlQuery queryOf(const DevServer::LoggedRequest& request)
{
    return QUrlQuery(request.query);
}

// The real service, counting the answers that have come back (whatever became of them).
StickerSearch::Search countingService(int* answered)
{
    // Each call forwards to the real client and bumps the counter whether it returns or throws.
    // The rethrow still lets StickerSearch see the failure. A test can wait on the count to know a
    // request has finished, even when the search discarded its answer. The counter must outlive
    // every task made here.
    return [answered](QString query, int limit, int offset) -> Task<QStringList> {
        try {
            QStringList urls = co_await GifSearchClient::instance().search(std::move(query), limit, offset);
            ++*answered;
            co_return urls;
        } catch (...) {
            ++*answered;
            throw;
        }
    };
}

} // namespace

class StickerPanelTest : public QObject {
    Q_OBJECT
private slots:
    void cleanup();
    void answerShapes_data();
    void answerShapes();
    void emojiPageBuiltOnFirstOpenThenKept();
    void firstPageThenPagesOnScroll();
    void pickedStickerIsWrittenAsStickerRow();
    void answerForOlderQueryIsDropped();
    void failingServiceShowsErrorView_data();
    void failingServiceShowsErrorView();
    void pictureThatDoesNotDecode();
};

void StickerPanelTest::cleanup()
{
    // Removes the ManualClock that answerForOlderQueryIsDropped and failingServiceShowsErrorView
    // install, so it does not carry into the next test function.
    Clock::install(nullptr);
}

void StickerPanelTest::answerShapes_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QStringList>("urls");
    QTest::addColumn<bool>("fails");
    // Two well-formed items. The "two results" row uses the body whole, and the "cut short" row
    // keeps only its first 40 bytes, which is no longer valid JSON.
    const QByteArray full = R"({"data":[{"images":{"fixed_height":{"url":"https://m/1.gif"}}},)"
                            R"({"images":{"fixed_height":{"url":"https://m/2.gif"}}}]})";
    QTest::newRow("two results") << full << QStringList{"https://m/1.gif", "https://m/2.gif"} << false;
    QTest::newRow("no data member") << QByteArray(R"({"meta":{"status":200}})") << QStringList{} << false;
    // These items are skipped: one lacks images, one lacks fixed_height, one lacks url, one is not
    // an object, and one has a url that is not a string. Only the last item's url survives.
    QTest::newRow("steps missing are skipped")
        << QByteArray(R"({"data":[{"images":{}},{"images":{"fixed_height":{}}},{"title":"x"},7,)"
                      R"({"images":{"fixed_height":{"url":5}}},{"images":{"fixed_height":{"url":"https://m/3.gif"}}}]})")
        << QStringList{"https://m/3.gif"} << false;
    // For these rows parseAnswer must throw rather than return an empty list. The cases are a
    // top-level array, a data member that is no array, and truncated JSON.
    QTest::newRow("array body") << QByteArray("[]") << QStringList{} << true;
    QTest::newRow("data not an array") << QByteArray(R"({"data":{"a":1}})") << QStringList{} << true;
    QTest::newRow("cut short") << full.left(40) << QStringList{} << true;
}

void StickerPanelTest::answerShapes()
{
    QFETCH(QByteArray, body);
    QFETCH(QStringList, urls);
    QFETCH(bool, fails);
    // Only exceptions derived from std::exception are caught. Any other throw escapes and fails
    // the row.
    if (fails) {
        bool threw = false;
        try {
            GifSearchClient::parseAnswer(body);
        } catch (const std::exception&) {
            threw = true;
        }
        QVERIFY(threw);
        return;
    }
    QCOMPARE(GifSearchClient::parseAnswer(body), urls);
}

void StickerPanelTest::emojiPageBuiltOnFirstOpenThenKept()
{
    ChatHarness h;
    ChatScreen* screen = h.open(h.directChat());
    Composer& composer = screen->state()->composer();
    auto* panel = screen->findChild<QWidget*>(QStringLiteral("emojiPanel"));
    QVERIFY(panel);
    // Before the first opening the panel exists, but its grid has not been built yet.
    QVERIFY(!panel->findChild<QWidget*>(QStringLiteral("emojiGrid")));

    composer._toggleEmojiPicker();
    QVERIFY(panel->isVisible());
    auto* pages = panel->findChild<QStackedWidget*>();
    auto* scroll = qobject_cast<QScrollArea*>(pages->currentWidget());
    QVERIFY(scroll);
    QWidget* grid = scroll->widget();
    QCOMPARE(grid->objectName(), QStringLiteral("emojiGrid"));
    // The grid holds one button per emoji the composer offers, so a duplicate or missing cell
    // changes this count.
    QCOMPARE(grid->findChildren<QPushButton*>(QStringLiteral("emojiCell")).size(), composer.emojis().size());
    QScrollBar* bar = scroll->verticalScrollBar();
    // The scroll range exists only after layout. Until then maximum is 0, and scrolling to it
    // would not show that the position is kept.
    QVERIFY(spinUntil([&] { return bar->maximum() > 0; }));
    bar->setValue(bar->maximum());

    // Tab 1 is the sticker page, so this switch and the closing below must leave the emoji grid
    // and its scroll position alone.
    composer.selectPanelTab(1);
    QCOMPARE(pages->currentWidget(), screen->findChild<StickerPage*>());
    composer.selectPanelTab(0);
    composer._toggleEmojiPicker();
    QVERIFY(!panel->isVisible());
    composer._toggleEmojiPicker();
    QCOMPARE(pages->currentWidget(), scroll);
    // Reopening reuses the same scroll area and grid rather than building a second one.
    QCOMPARE(panel->findChildren<QWidget*>(QStringLiteral("emojiGrid")).size(), 1);
    QCOMPARE(bar->value(), bar->maximum());
}

void StickerPanelTest::firstPageThenPagesOnScroll()
{
    ChatHarness h;
    ChatScreen* screen = h.open(h.directChat());
    Composer& composer = screen->state()->composer();
    StickerSearch* stickers = composer.stickers();
    auto* page = screen->findChild<StickerPage*>();
    QVERIFY(page);
    // Requests made while opening the chat are cleared, so only the panel's own searches are
    // counted.
    h.server().clearRequestLog();

    composer._toggleEmojiPicker();
    // Only the first selection of tab 1 sends the first search.
    QVERIFY(searches(h.server()).isEmpty()); // opening the panel asks for nothing
    composer.selectPanelTab(1);
    QVERIFY(spinUntil([&] { return page->grid()->cells().size() == 12 && !stickers->isLoadingStickers(); }));
    QCOMPARE(page->view(), StickerPage::View::Grid);
    QList<DevServer::LoggedRequest> sent = searches(h.server());
    QCOMPARE(sent.size(), 1);
    const QUrlQuery first = queryOf(sent.first());
    // Compared as an ordered list, so the order of the parameters matters as well as their
    // presence.
    const QStringList names{"api_key", "q", "limit", "offset", "rating", "lang"};
    QStringList sentNames;
    for (const auto& [key, value] : first.queryItems())
        sentNames << key;
    QCOMPARE(sentNames, names);
    QCOMPARE(first.queryItemValue("api_key"), h.server().gifApiKey());
    QCOMPARE(first.queryItemValue("q"), QStringLiteral("funny"));
    QCOMPARE(first.queryItemValue("limit"), QStringLiteral("12"));
    QCOMPARE(first.queryItemValue("offset"), QStringLiteral("0"));
    QCOMPARE(first.queryItemValue("rating"), QStringLiteral("g"));
    QCOMPARE(first.queryItemValue("lang"), QStringLiteral("ru"));

    // Switching tabs keeps the grid and asks for nothing.
    composer.selectPanelTab(0);
    composer.selectPanelTab(1);
    QCOMPARE(searches(h.server()).size(), 1);

    // Scrolling to the end asks for the next page of 16, then the one after it.
    QScrollBar* bar = page->gridScroll()->verticalScrollBar();
    // The test waits until the range is larger than the load-ahead distance. A quarter of it is
    // then far enough from the end that no page should start.
    QVERIFY(spinUntil([&] { return bar->maximum() > int(StickerSearch::kLoadAheadPixels); }));
    bar->setValue(bar->maximum() / 4);
    QCOMPARE(searches(h.server()).size(), 1); // not near the end yet
    bar->setValue(bar->maximum());
    // The second page asks for 16 at offset 12, giving 12 + 16 = 28 cells. The third asks at
    // offset 28 but the 40-item catalogue returns only 12, giving 40.
    QVERIFY(spinUntil([&] { return page->grid()->cells().size() == 28 && !stickers->isLoadingStickers(); }));
    bar->setValue(bar->maximum());
    QVERIFY(spinUntil([&] { return page->grid()->cells().size() == 40 && !stickers->isLoadingStickers(); }));
    sent = searches(h.server());
    QCOMPARE(sent.size(), 3);
    QCOMPARE(queryOf(sent.at(1)).queryItemValue("limit"), QStringLiteral("16"));
    QCOMPARE(queryOf(sent.at(1)).queryItemValue("offset"), QStringLiteral("12"));
    QCOMPARE(queryOf(sent.at(2)).queryItemValue("offset"), QStringLiteral("28"));
    // The catalogue has 40: the third page was short, so the paging has ended.
    QVERIFY(!stickers->hasMoreStickers());
    // Stepping off the end and back fires the scroll handler again at the end position.
    bar->setValue(bar->maximum() - 1);
    bar->setValue(bar->maximum());
    // A scroll to the end starts its page at once; none was started.
    QVERIFY(!stickers->isLoadingStickers());
    QCOMPARE(searches(h.server()).size(), 3);
}

void StickerPanelTest::pickedStickerIsWrittenAsStickerRow()
{
    ChatHarness h;
    const Chat chat = h.directChat();
    ChatScreen* screen = h.open(chat);
    Composer& composer = screen->state()->composer();
    auto* page = screen->findChild<StickerPage*>();
    composer._toggleEmojiPicker();
    composer.selectPanelTab(1);
    QVERIFY(spinUntil([&] { return page->grid()->cells().size() == 12; }));
    StickerCell* cell = page->grid()->cells().at(5);
    // The cell must be shown before the click, or the click would not reach it.
    QVERIFY(spinUntil([&] { return cell->isVisible(); }));
    const QString url = cell->url();
    QTest::mouseClick(cell, Qt::LeftButton);
    QVERIFY(!composer.showEmojiPicker());

    QJsonArray rows;
    QVERIFY(spinUntil([&] {
        // The message rows are read straight from the dev server, filtered to this chat's room.
        // Exactly one is expected.
        rows = h.server().selectRows("messages", QUrlQuery{{"room_id", "eq." + chat.id}});
        return rows.size() == 1;
    }));
    const QJsonObject row = rows.first().toObject();
    // The picked URL is stored as the row's content unchanged, marked with content type "sticker"
    // and as an image.
    QCOMPARE(row.value("encrypted_content").toString(), url);
    QCOMPARE(row.value("encrypted_content_type").toString(), QStringLiteral("sticker"));
    QCOMPARE(row.value("is_image").toBool(), true);
    QCOMPARE(row.value("profile_id").toString(), h.me().id);
    // The live update brings it into the list as a sticker.
    MessageTimeline& timeline = screen->state()->timeline();
    // The row reaches the timeline through the live update, not through the composer.
    QVERIFY(spinUntil([&] { return timeline.messages().size() == 1; }));
    QVERIFY(timeline.messages().first().isSticker);
    QCOMPARE(timeline.messages().first().content, url);
}

void StickerPanelTest::answerForOlderQueryIsDropped()
{
    DevServer server;
    server.installClientSettings();
    auto clock = std::make_shared<ManualClock>();
    Clock::install(clock);
    int answered = 0;
    StickerSearch search(countingService(&answered));
    // "funny" answers late; "blink" (typed meanwhile) is asked for at once, not after it.
    server.delayRequests("GET", "/v1/gifs/search", 5000, 1);
    search._loadStickers(true).detach();
    QVERIFY(search.isLoadingStickers());
    search._onStickerSearchChanged(QStringLiteral("bl"));
    // The debounce restarts on every change. For example, with a debounce of 300 ms, "bl" comes at
    // 0 and "  blink " at 299, so the query becomes "blink" at 599, trimmed. "bl" is never sent.
    clock->advance(StickerSearch::kDebounceMs - 1);
    search._onStickerSearchChanged(QStringLiteral("  blink "));
    clock->advance(StickerSearch::kDebounceMs - 1);
    QCOMPARE(search.stickerQuery(), QStringLiteral("funny")); // still within the debounce
    clock->advance(1);
    QCOMPARE(search.stickerQuery(), QStringLiteral("blink"));
    QVERIFY(spinUntil([&] { return search.stickersLoaded(); }));
    // The blink page is already shown while the funny request is still held.
    QCOMPARE(answered, 1); // shown while the older request still runs
    // The late funny answer then arrives and is counted, but it must not replace the blink
    // results.
    QVERIFY(spinUntil([&] { return answered == 2; }));
    QCOMPARE(searches(server).size(), 2); // "bl" was never asked for
    // Only the blink page is shown: a quarter of the catalogue, so a short first page.
    QCOMPARE(search.stickers().size(), 10);
    for (const QString& url : search.stickers())
        QVERIFY2(url.contains("/blink.gif"), qPrintable(url));
    QCOMPARE(search.stickerOffset(), 10);
    QVERIFY(!search.hasMoreStickers());
    QVERIFY(!search.isLoadingStickers());
    QVERIFY(search.stickersLoaded());
    QVERIFY(search.stickerError().isEmpty());
}

void StickerPanelTest::failingServiceShowsErrorView_data()
{
    QTest::addColumn<QString>("fault");
    QTest::newRow("server error") << "status";
    QTest::newRow("wrong key") << "key";
    QTest::newRow("body cut off") << "cut";
    QTest::newRow("no answer in 15 s") << "silent";
}

void StickerPanelTest::failingServiceShowsErrorView()
{
    QFETCH(QString, fault);
    DevServer server;
    server.installClientSettings();
    auto clock = std::make_shared<ManualClock>();
    Clock::install(clock);
    // Each fault is set up differently: "status" makes the server answer 502, "key" swaps in a
    // wrong API key, "cut" truncates bodies after 20 bytes, and "silent" holds the answer far past
    // the client's timeout.
    if (fault == "status") {
        server.failRequests("GET", "/v1/gifs/search", 502);
    } else if (fault == "key") {
        // The settings are copied, changed and reinstalled, so the client reads the wrong key on
        // its next request.
        InstallationSettings settings = InstallationSettings::instance();
        settings.set(QString::fromLatin1(InstallationSettings::kGifApiKey), QStringLiteral("0123456789abcdef0123456789abcdef"));
        InstallationSettings::setInstance(settings);
    } else if (fault == "cut") {
        server.cutResponses("/v1/gifs/search", 20);
    } else {
        server.delayRequests("GET", "/v1/gifs/search", 120'000);
    }
    int answered = 0;
    StickerSearch search(countingService(&answered));
    StickerPage page(&search);
    page.resize(600, 240);
    page.show();
    search._loadStickers(true).detach();
    // The spinner shows synchronously, as soon as loading starts.
    QCOMPARE(page.view(), StickerPage::View::Spinner);
    if (fault == "silent") {
        // Still waiting just before the limit; the error view once it has passed.
        clock->advance(GifSearchClient::kTimeoutMs - 1);
        QCoreApplication::processEvents();
        QCOMPARE(answered, 0);
        clock->advance(1);
    }
    // Here the single answer is the failure, so the error view and the cleared loading flag can be
    // checked.
    QVERIFY(spinUntil([&] { return answered == 1; }));
    QCOMPARE(page.view(), StickerPage::View::Error);
    QCOMPARE(page.findChild<QLabel*>("stickerErrorText")->text(), QStringLiteral("Не удалось загрузить стикеры"));
    QVERIFY(!search.isLoadingStickers());
    QVERIFY(!search.stickersLoaded());

    // The page is not held: "Повторить" asks again at once and shows the first page.
    server.clearFaults();
    server.installClientSettings();
    QTest::mouseClick(page.findChild<QPushButton*>("stickerRetry"), Qt::LeftButton);
    QVERIFY(search.isLoadingStickers());
    QVERIFY(spinUntil([&] { return answered == 2; }));
    QCOMPARE(page.view(), StickerPage::View::Grid);
    // After the retry the grid and the offset both match one first page, so nothing from the
    // failed attempt remains.
    QCOMPARE(page.grid()->cells().size(), StickerSearch::kFirstPageLimit);
    QCOMPARE(search.stickerOffset(), StickerSearch::kFirstPageLimit);
}

void StickerPanelTest::pictureThatDoesNotDecode()
{
    DevServer server;
    server.installClientSettings();
    const QString good = server.gifHost() + QStringLiteral("/v1/gifs/media/spin.gif");
    // The stored object starts with a GIF header but has nothing after it, so it downloads but
    // cannot decode.
    const QString junk = server.putObject("chat_media", "junk.gif", QByteArray("GIF89a, but nothing after it"), "image/gif").toString();
    // This service answers at once with both URLs, so the grid holds its two cells right after
    // loading starts, without spinning.
    StickerSearch search([good, junk](QString, int, int) -> Task<QStringList> { co_return QStringList{good, junk}; });
    StickerPage page(&search);
    page.resize(600, 240);
    page.show();
    search._loadStickers(true).detach();
    QCOMPARE(page.grid()->cells().size(), 2);
    NetworkImage* shown = page.grid()->cells().at(0)->image();
    NetworkImage* broken = page.grid()->cells().at(1)->image();
    // The two cells load separately: the valid GIF reaches Ready while the broken one ends in
    // Error.
    QVERIFY(spinUntil([&] {
        return shown->state() == NetworkImage::State::Ready && broken->state() == NetworkImage::State::Error;
    }));
    QVERIFY(shown->isAnimated());
    // The broken cell carries a non-empty error text instead of a picture.
    QVERIFY(!broken->errorText().isEmpty());
}

QTEST_MAIN(StickerPanelTest)
#include "sticker_panel_test.moc"
