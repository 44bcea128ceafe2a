// The message list keeps a row's bubble only while its message is unchanged in every field;
// any change, also one the bubble does not draw, gives the row a bubble of the new message.
// A list that follows the timeline's changes one by one shows what a list made afresh shows.
// The rows beside the visible ones get their bubbles after a paint, so that a frame scrolling
// onto them only draws. What a shown list has on screen after each change, where it moved
// its picture and painted only what changed, is what a fresh list paints.

#include "nelvik/backend/backend_client.h"
#include "screens/chat/chat_bubble_actions.h"
#include "screens/chat/timeline/message_jump.h"
#include "screens/chat/timeline/message_list_view.h"
#include "screens/chat/timeline/message_timeline.h"
#include "services/theme_service.h"
#include "toolkit/theme_styles.h"

#include <QJsonObject>
#include <QPainter>
#include <QScreen>
#include <QScrollBar>
#include <QtTest>

#include <functional>

using namespace nelvik;
using namespace nelvik::app;

using Change = std::function<void(Message&)>;
// Registers the std::function type with Qt's meta-type system, so QTest::addColumn<Change> and
// QFETCH can carry a change as a column of test data.
Q_DECLARE_METATYPE(Change)

namespace {

// Takes the message by value, so the page holds the message as it stood at the call and not a
// reference to the caller's variable. The coroutine returns without awaiting anything, and the
// tests rely on this when they check isReady right after a load.
Task<QList<Message>> pageOf(Message message)
{
    co_return QList<Message>{message};
}

// Same as pageOf for a whole page, which callers pass newest first as the timeline's page sources
// build it.
Task<QList<Message>> pageOfList(QList<Message> page)
{
    co_return page;
}

// Message `n` of a scripted room: three a day, the author changing every other message.
Message roomMessage(int n)
{
    Message m;
    m.id = QString::number(n);
    m.roomId = QStringLiteral("room");
    // Authors run in pairs: n = 0 and 1 give (0/2)%2 = 0, so peer; n = 2 and 3 give 1, so me; n =
    // 4 gives 2%2 = 0, so peer again.
    m.profileId = (n / 2) % 2 ? QStringLiteral("me") : QStringLiteral("peer");
    // Derived from profileId, so the two fields never disagree.
    m.isMine = m.profileId == QLatin1String("me");
    m.sender = User{m.profileId, m.isMine ? QStringLiteral("Алиса") : QStringLiteral("Боб")};
    // Every fourth message (n = 0, 4, 8, …) gets the long text, so row heights differ within a
    // run.
    m.content = n % 4 ? QStringLiteral("сообщение %1").arg(n)
                      : QStringLiteral("сообщение %1, длинное, чтобы переносилось на несколько строк в узком окне").arg(n);
    // The day is n/3 and the time is 9:00 plus n minutes, so createdAt grows strictly with n. The
    // page sources rely on this when they filter with createdAt < before.
    m.createdAt = Timestamp::fromDateTime(QDateTime(QDate(2026, 3, 1).addDays(n / 3), QTime(9, 0).addSecs(n * 60)));
    return m;
}

} // namespace

// QTEST_MAIN runs each private slot in turn; a slot with a _data partner runs once per row that
// partner adds, and initTestCase and cleanupTestCase bracket all of them.
class MessageListRowsTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void rowFollowsItsMessage_data();
    void rowFollowsItsMessage();
    void followedChangesMatchAFreshList_data();
    void followedChangesMatchAFreshList();
    void rowsNearSightAreReadyBeforeTheyShow();
    void shownPictureMatchesAFreshPaint_data();
    void shownPictureMatchesAFreshPaint();
    void scrollBarComesAndGoesWithTheOverflow();
};

// Runs once before any test; the process-wide client it sets up lives until cleanupTestCase.
void MessageListRowsTest::initTestCase()
{
    // The bubbles' services want a backend client; nothing here talks to it.
    backend::BackendClient::initialize(QUrl(QStringLiteral("http://127.0.0.1:9")), QStringLiteral("test-key"), {});
}

void MessageListRowsTest::cleanupTestCase()
{
    // Pairs with the initialize in initTestCase, after the last test.
    backend::BackendClient::shutdown();
}

// Each row pairs an edit of the one message with whether row 0 must hold a different bubble object
// afterwards; only the unchanged row expects the same object.
void MessageListRowsTest::rowFollowsItsMessage_data()
{
    QTest::addColumn<Change>("change");
    QTest::addColumn<bool>("rebuilt");
    QTest::newRow("unchanged keeps its bubble") << Change([](Message&) {}) << false;
    // Goes through copyWith with a designated field, where the other rows assign fields directly.
    QTest::newRow("pinned") << Change([](Message& m) { m = m.copyWith({.isPinned = true}); }) << true;
    QTest::newRow("file type") << Change([](Message& m) { m.fileMimeType = QStringLiteral("application/pdf"); }) << true;
    QTest::newRow("room") << Change([](Message& m) { m.roomId = QStringLiteral("other"); }) << true;
    QTest::newRow("edited text") << Change([](Message& m) { m.content = QStringLiteral("правка"); m.isEdited = true; }) << true;
    // The sender's nested user fields count as part of the message too, so changing them must
    // rebuild the row.
    QTest::newRow("author's avatar") << Change([](Message& m) { m.sender->avatarUrl = QStringLiteral("/a.png"); }) << true;
    QTest::newRow("author's presence") << Change([](Message& m) { m.sender->status = QStringLiteral("online"); }) << true;
}

void MessageListRowsTest::rowFollowsItsMessage()
{
    QFETCH(Change, change);
    QFETCH(bool, rebuilt);
    Chat chat;
    chat.id = QStringLiteral("room");
    chat.type = QStringLiteral("direct");
    const User me{QStringLiteral("me"), QStringLiteral("Алиса"), QStringLiteral("alice")};
    const User peer{QStringLiteral("peer"), QStringLiteral("Боб"), QStringLiteral("bob")};
    Message m;
    m.id = QStringLiteral("1");
    m.roomId = chat.id;
    m.profileId = peer.id;
    m.sender = peer;
    // A file message, so the file fields (the mime type in the data rows) belong to what the row
    // shows.
    m.isFile = true;
    m.fileName = QStringLiteral("отчёт.pdf");
    m.content = QStringLiteral("📎 отчёт.pdf");
    m.createdAt = Timestamp::fromDateTime(QDateTime(QDate(2026, 3, 1), QTime(9, 0)));
    // Each read of the newest page gives the message as it is now.
    Message current = m;
    MessageTimeline::Sources sources;
    // Captures current by reference; pageOf copies it on each call, so the second load picks up
    // the change.
    sources.page = [&current](std::optional<Timestamp>) { return pageOf(current); };
    MessageTimeline timeline(chat, me, sources);
    MessageJump jump(&timeline);
    QVERIFY(timeline._loadMessages(false).isReady());

    MessageListView list(&timeline, &jump, std::make_shared<ChatBubbleActions>(nullptr));
    list.resize(600, 400);
    list.sync();
    // Kept only to compare identity; after a rebuild it is compared, never dereferenced.
    const MessageBubble* before = list.bubbleAt(0);
    QVERIFY(before);

    change(current);
    QVERIFY(timeline._loadMessages(false).isReady());
    list.sync();
    // Pointer identity tells whether the row kept its bubble; the data row says which outcome is
    // expected.
    QCOMPARE(list.bubbleAt(0) != before, rebuilt);
    QVERIFY(list.bubbleAt(0)->message() == current);
    // Checked on its own as well as through ==, so the pinned flag set via copyWith is seen to
    // reach the bubble.
    QCOMPARE(list.bubbleAt(0)->message().isPinned, current.isPinned);
}

void MessageListRowsTest::followedChangesMatchAFreshList_data()
{
    // The room holds messages 0..59; the first page is 40..59. Steps: "older" reads the page
    // before the oldest shown, "live:N" inserts message N, "remove:N" deletes it, "pending" and
    // "confirm:N" send a message that becomes N, "pin:N" pins it.
    QTest::addColumn<QStringList>("steps");
    // Two reads of older pages cross day boundaries, since the scripted room has three messages a
    // day.
    QTest::newRow("older pages in front, across days") << QStringList{"older", "older"};
    QTest::newRow("live rows continue and break an author's run") << QStringList{"live:60", "live:61", "live:62"};
    QTest::newRow("removals rejoin neighbours")
        << QStringList{"older", "remove:41", "remove:59", "remove:20", "remove:42"};
    // The pending entry is message 60 under a temporary id; confirm:60 gives it the id "60".
    QTest::newRow("a confirmed send and a pin") << QStringList{"pending", "pin:50", "confirm:60", "older", "pin:30"};
}

void MessageListRowsTest::followedChangesMatchAFreshList()
{
    QFETCH(QStringList, steps);
    Chat chat;
    chat.id = QStringLiteral("room");
    chat.type = QStringLiteral("group");
    const User me{QStringLiteral("me"), QStringLiteral("Алиса"), QStringLiteral("alice")};
    // Messages 60..62 exist only for the live and pending steps; the first page stops at newest.
    QList<Message> room;
    for (int n = 0; n < 63; ++n)
        room << roomMessage(n);
    int newest = 59;
    MessageTimeline::Sources sources;
    // Walks down from newest, keeping messages older than before until a full page; without before
    // it gives the newest page.
    sources.page = [&](std::optional<Timestamp> before) {
        QList<Message> page;
        for (int n = newest; n >= 0 && page.size() < MessageTimeline::kPageSize; --n)
            if (!before || room.at(n).createdAt < *before)
                page << room.at(n);
        return pageOfList(page);
    };
    // The row's id is used as an index into room, so live ids must lie in 0..62.
    sources.liveMessage = [&](const QJsonObject& row) { return room.at(row.value(QLatin1String("id")).toString().toInt()); };
    MessageTimeline timeline(chat, me, sources);
    MessageJump jump(&timeline);
    QVERIFY(timeline._loadMessages(false).isReady());
    auto actions = std::make_shared<ChatBubbleActions>(nullptr);
    MessageListView list(&timeline, &jump, actions);
    list.resize(420, 500);
    list.sync();

    QString tempId;
    for (const QString& step : steps) {
        const QString verb = step.section(QLatin1Char(':'), 0, 0);
        // A step with no number, such as "older", yields an empty section and so 0, which its
        // branch ignores.
        const int n = step.section(QLatin1Char(':'), 1).toInt();
        if (verb == QLatin1String("older")) {
            QVERIFY(timeline._loadMessages(true).isReady());
        } else if (verb == QLatin1String("live")) {
            // Raised before the insert so a newest page read later would also include the live
            // message.
            newest = n;
            timeline._handleInsert(QJsonObject{{"id", QString::number(n)}});
        } else if (verb == QLatin1String("remove")) {
            timeline.remove(QString::number(n));
        } else if (verb == QLatin1String("pending")) {
            tempId = timeline.freshTempId();
            Message entry = roomMessage(60);
            entry.id = tempId;
            timeline.addPending(entry);
        } else if (verb == QLatin1String("confirm")) {
            // Uses the temporary id from the earlier "pending" step, so a confirm step must come
            // after one.
            timeline.confirmPending(tempId, QString::number(n));
        } else if (verb == QLatin1String("pin")) {
            timeline.setPinned(QString::number(n), true);
        }
        // The followed list catches up once per step, while fresh is built from scratch each time.
        list.sync();

        // Built from the same timeline, jump and actions at the same size, so any difference comes
        // from how list followed the steps.
        MessageListView fresh(&timeline, &jump, actions);
        fresh.resize(list.size());
        fresh.sync();
        QCOMPARE(list.rowCount(), int(timeline.messages().size()));
        QCOMPARE(list.rowCount(), fresh.rowCount());
        QCOMPARE(list.contentHeight(), fresh.contentHeight());
        for (int i = 0; i < fresh.rowCount(); ++i) {
            const QString where = step + QStringLiteral(", row ") + QString::number(i);
            // Compared with the timeline itself, since fresh is built from the timeline too.
            QVERIFY2(list.bubbleAt(i)->message() == timeline.messages().at(i), qPrintable(where));
            // Whether a row shows an avatar depends on its neighbours, so an arrival or removal
            // can change it on rows the step did not touch.
            QVERIFY2(list.bubbleAt(i)->showAvatar() == fresh.bubbleAt(i)->showAvatar(), qPrintable(where));
            // Equal boxes for every row mean the followed layout has no leftover offsets from
            // earlier steps.
            QVERIFY2(list.rowBox(i) == fresh.rowBox(i), qPrintable(where));
        }
    }
}

void MessageListRowsTest::rowsNearSightAreReadyBeforeTheyShow()
{
    Chat chat;
    chat.id = QStringLiteral("room");
    chat.type = QStringLiteral("group");
    const User me{QStringLiteral("me"), QStringLiteral("Алиса"), QStringLiteral("alice")};
    QList<Message> room;
    for (int n = 0; n < 60; ++n)
        room << roomMessage(n);
    MessageTimeline::Sources sources;
    sources.page = [&](std::optional<Timestamp> before) {
        QList<Message> page;
        // Always starts from the newest message, index 59, then keeps messages older than before.
        for (int n = int(room.size()) - 1; n >= 0 && page.size() < MessageTimeline::kPageSize; --n)
            if (!before || room.at(n).createdAt < *before)
                page << room.at(n);
        return pageOfList(page);
    };
    MessageTimeline timeline(chat, me, sources);
    MessageJump jump(&timeline);
    QVERIFY(timeline._loadMessages(false).isReady());
    MessageListView list(&timeline, &jump, std::make_shared<ChatBubbleActions>(nullptr));
    // Short enough that the 40 rows overflow and can be scrolled.
    list.resize(420, 300);
    list.show();
    // Shown and exposed, so the repaints below really paint and fill lastPaint.
    QVERIFY(QTest::qWaitForWindowExposed(&list));
    // repaint paints right away, so lastPaint describes this very paint.
    list.viewport()->repaint();
    QVERIFY(list.lastPaint().rows > 0);
    // Each step is shorter than the rows of the margin, so it lands on rows made after the
    // paint before it; rows further out keep no bubble.
    for (int step = 0; step < 6; ++step) {
        // Lets the work queued after the previous paint run, which is when the rows near sight get
        // their bubbles.
        QCoreApplication::processEvents();
        // Six steps of 60 pixels move the view 360 pixels in all.
        list.setScrollOffset(list.scrollOffset() + 60);
        list.viewport()->repaint();
        const QString where = QStringLiteral("step ") + QString::number(step);
        // No bubble made during the paint means the rows scrolled onto were already prepared.
        QVERIFY2(list.lastPaint().bubblesMade == 0, qPrintable(where));
        // Bounds the kept bubbles by the painted rows plus the margin on each side.
        QVERIFY2(list.laidOutRows() <= list.lastPaint().rows + 2 * MessageListView::kBubbleMargin, qPrintable(where));
    }
    // Confirms the steps really moved the view and did not stop at an edge.
    QVERIFY(list.scrollOffset() > 0);
}

void MessageListRowsTest::shownPictureMatchesAFreshPaint_data()
{
    // The room holds messages 0..59, the newest 40 shown; the authors change every other
    // message up to 62, then the peer writes alone. Steps: "live:N" inserts message N, "edit:N" gives it a longer text, "remove:N"
    // deletes it, "scroll:D" moves the view D pixels towards older messages, "width:W" resizes
    // the window, "dark"/"light" switch the mode and "accent:K" takes the K-th accent set.
    QTest::addColumn<QStringList>("steps");
    QTest::newRow("arrivals: the avatar moves down a run, then a new run starts")
        << QStringList{"live:60", "live:61", "live:62"};
    QTest::newRow("edits of the newest and of one higher up") << QStringList{"edit:59", "edit:55"};
    QTest::newRow("deletions of the newest and of one in sight") << QStringList{"remove:59", "remove:56"};
    QTest::newRow("an arrival while scrolled up, then back down")
        << QStringList{"scroll:130", "live:60", "edit:58", "scroll:-130"};
    QTest::newRow("mode and accent") << QStringList{"light", "live:60", "accent:5", "edit:60", "dark", "accent:0"};
    QTest::newRow("narrower, then an arrival") << QStringList{"width:360", "live:60", "width:420"};
    // Messages 63 on are all the peer's: once the view shows only them, only their column moves.
    QStringList run;
    for (int n = 63; n < 75; ++n)
        run << QStringLiteral("live:%1").arg(n);
    QTest::newRow("a long run of one author: the other side stays") << run;
}

void MessageListRowsTest::shownPictureMatchesAFreshPaint()
{
    QFETCH(QStringList, steps);
    Chat chat;
    chat.id = QStringLiteral("room");
    chat.type = QStringLiteral("group");
    const User me{QStringLiteral("me"), QStringLiteral("Алиса"), QStringLiteral("alice")};
    QList<Message> room;
    for (int n = 0; n < 75; ++n) {
        room << roomMessage(n);
        if (n >= 63) {
            // Messages from 63 on are rewritten as the peer's, so together with 60..62 they form
            // one long run on one side.
            room.last().profileId = QStringLiteral("peer");
            room.last().isMine = false;
            room.last().sender = User{QStringLiteral("peer"), QStringLiteral("Боб")};
        }
    }
    MessageTimeline::Sources sources;
    sources.page = [&](std::optional<Timestamp> before) {
        QList<Message> page;
        // Always starts from 59, so live arrivals never come back through a page read.
        for (int n = 59; n >= 0 && page.size() < MessageTimeline::kPageSize; --n)
            if (!before || room.at(n).createdAt < *before)
                page << room.at(n);
        return pageOfList(page);
    };
    sources.liveMessage = [&](const QJsonObject& row) { return room.at(row.value(QLatin1String("id")).toString().toInt()); };
    MessageTimeline timeline(chat, me, sources);
    MessageJump jump(&timeline);
    QVERIFY(timeline._loadMessages(false).isReady());
    auto actions = std::make_shared<ChatBubbleActions>(nullptr);
    // The theme and accent are global, and the theme steps change them; they are saved here and
    // set back at the end.
    const AccentThemeData accentBefore = ThemeService::instance().accent();
    const AppTheme themeBefore = ThemeStyles::current();

    MessageListView list(&timeline, &jump, actions);
    list.resize(420, 500);
    int paints = 0;
    // Counts paint events on the viewport and returns false, so each paint still goes through.
    struct PaintCounter : QObject {
        int* count;
        explicit PaintCounter(int* c) : count(c) {}
        bool eventFilter(QObject*, QEvent* event) override
        {
            if (event->type() == QEvent::Paint)
                ++*count;
            return false;
        }
    } counter(&paints);
    // The list paints into its viewport, so the filter goes there and not on the list.
    list.viewport()->installEventFilter(&counter);
    list.show();
    QVERIFY(QTest::qWaitForWindowExposed(&list));
    // Waits for the first paint after showing before any step runs.
    QTRY_VERIFY(paints > 0);

    for (const QString& step : steps) {
        const QString verb = step.section(QLatin1Char(':'), 0, 0);
        const int n = step.section(QLatin1Char(':'), 1).toInt();
        // Taken before the step, so the wait below needs a paint that follows the step.
        const int paintsBefore = paints;
        if (verb == QLatin1String("live")) {
            timeline._handleInsert(QJsonObject{{"id", QString::number(n)}});
        } else if (verb == QLatin1String("edit")) {
            // The text changes in room before the update, since the update passes the timeline
            // only the id.
            room[n].content = QStringLiteral("исправленный текст, теперь заметно длиннее прежнего, на две строки или больше");
            room[n].isEdited = true;
            timeline._handleUpdate(QJsonObject{{"id", QString::number(n)}});
        } else if (verb == QLatin1String("remove")) {
            timeline.remove(QString::number(n));
        } else if (verb == QLatin1String("scroll")) {
            // n may be negative: scroll:-130 moves back towards newer messages.
            list.setScrollOffset(list.scrollOffset() + n);
        } else if (verb == QLatin1String("width")) {
            list.resize(n, list.height());
        } else if (verb == QLatin1String("dark") || verb == QLatin1String("light")) {
            const AccentThemeData& accent = ThemeService::instance().accent();
            // Switches only the mode and keeps the current accent.
            ThemeStyles::setCurrent(verb == QLatin1String("dark") ? AppTheme::dark(accent) : AppTheme::light(accent));
        } else if (verb == QLatin1String("accent")) {
            ThemeService::instance().setTheme(ThemeService::allThemes().at(n));
        }
        // What the step asked for is painted in one pass: the next one shows it.
        QTRY_VERIFY2(paints > paintsBefore, qPrintable(step));
        // Lets anything that follows the paint run before the screen is read.
        QCoreApplication::processEvents();

        QWidget* view = list.viewport();
        // Reads what the window really shows, partial repaints and all; RGB32 on both sides makes
        // a pixel-for-pixel comparison possible.
        const QImage shown = list.screen()
                                 ->grabWindow(list.winId(), view->x(), view->y(), view->width(), view->height())
                                 .toImage()
                                 .convertToFormat(QImage::Format_RGB32);
        MessageListView fresh(&timeline, &jump, actions);
        fresh.resize(list.size());
        fresh.show();
        QVERIFY(QTest::qWaitForWindowExposed(&fresh));
        // Matches the scroll position so the two viewports show the same rows.
        fresh.setScrollOffset(list.scrollOffset());
        // The viewport size depends on whether the scroll bar is shown, so equal sizes are needed
        // before the pixels can match.
        QCOMPARE(fresh.viewport()->size(), view->size());
        // Sized in device pixels with the ratio set, so render draws at the same scale as the
        // screen grab.
        QImage painted(view->size() * view->devicePixelRatio(), QImage::Format_RGB32);
        painted.setDevicePixelRatio(view->devicePixelRatio());
        fresh.viewport()->render(&painted);
        // On a mismatch both pictures go to the temp directory for inspection before the check
        // fails.
        if (shown != painted) {
            shown.save(QDir::temp().filePath(QStringLiteral("list-shown.png")));
            painted.save(QDir::temp().filePath(QStringLiteral("list-fresh.png")));
        }
        QVERIFY2(shown == painted, qPrintable(step + QStringLiteral(": the list shows what a fresh paint does not")));
    }
    ThemeService::instance().setTheme(accentBefore);
    ThemeStyles::setCurrent(themeBefore);
}

// The list sets its scroll bar quietly on every arrival; the bar still shows once the rows
// overflow the view, and what it shows is what it paints afresh: a handle that shrinks with
// each arrival, then stays at its least length at the newest end. It goes when the rows fit.
void MessageListRowsTest::scrollBarComesAndGoesWithTheOverflow()
{
    Chat chat;
    chat.id = QStringLiteral("room");
    chat.type = QStringLiteral("group");
    const User me{QStringLiteral("me"), QStringLiteral("Алиса"), QStringLiteral("alice")};
    // Enough rows for the bar to appear and for its handle to reach its least length.
    constexpr int kRows = 90;
    QList<Message> room;
    for (int n = 0; n < kRows; ++n)
        room << roomMessage(n);
    MessageTimeline::Sources sources;
    // Always returns messages 1 and 0, newest first, so the timeline starts with two rows.
    sources.page = [&](std::optional<Timestamp>) { return pageOfList({room.at(1), room.at(0)}); };
    sources.liveMessage = [&](const QJsonObject& row) { return room.at(row.value(QLatin1String("id")).toString().toInt()); };
    MessageTimeline timeline(chat, me, sources);
    MessageJump jump(&timeline);
    QVERIFY(timeline._loadMessages(false).isReady());
    MessageListView list(&timeline, &jump, std::make_shared<ChatBubbleActions>(nullptr));
    list.resize(420, 300);
    list.show();
    QVERIFY(QTest::qWaitForWindowExposed(&list));
    QScrollBar* bar = list.verticalScrollBar();
    QCoreApplication::processEvents();
    // Two rows fit in the 300-pixel view, so there is no bar yet.
    QVERIFY(!bar->isVisible());
    int n = 2;
    // Inserts until the content first overflows; n ends one past the last message inserted.
    for (; n < kRows && bar->maximum() == 0; ++n)
        timeline._handleInsert(QJsonObject{{"id", QString::number(n)}});
    QVERIFY2(bar->maximum() > 0, "all the rows fit in the view");
    // Waits, as the bar may be shown after the arrival that makes the content overflow.
    QTRY_VERIFY(bar->isVisible());
    for (; n < kRows; ++n) {
        timeline._handleInsert(QJsonObject{{"id", QString::number(n)}});
        // Every arrival keeps the view at the newest end.
        QCOMPARE(bar->value(), bar->maximum());
        // Only every fourth arrival is compared on screen, to keep the number of grabs down.
        if (n % 4)
            continue;
        QCoreApplication::processEvents();
        // The bar's origin in the list's coordinates, where both grabs below are taken.
        const QPoint at = bar->mapTo(&list, QPoint(0, 0));
        const QImage shown =
            list.screen()->grabWindow(list.winId(), at.x(), at.y(), bar->width(), bar->height()).toImage().convertToFormat(QImage::Format_RGB32);
        // grab renders the bar afresh, unlike the screen grab above it.
        const QImage fresh = list.grab(QRect(at, bar->size())).toImage().convertToFormat(QImage::Format_RGB32);
        QVERIFY2(shown == fresh, qPrintable(QStringLiteral("after message %1 the bar shows what it does not paint").arg(n)));
    }
    // Removes everything but messages 0 and 1, which fit again.
    for (int k = 2; k < kRows; ++k)
        timeline.remove(QString::number(k));
    QCOMPARE(bar->maximum(), 0);
    QTRY_VERIFY(!bar->isVisible());
}

// Builds the application and runs the slots; the moc include is needed because the Q_OBJECT class
// is declared in this .cpp.
QTEST_MAIN(MessageListRowsTest)
#include "message_list_rows_test.moc"
