// The conversation's message list against a dev server: pages and their cursor, one older
// load at a time, stale pages after a reload, a list too short to scroll, the scroll-to-newest
// button, date separators, avatar runs, jumps with their highlight, and the block check.

#include "chat_harness.h"

#include "nelvik/backend/backend_client.h"
#include "nelvik/core/clock.h"
#include "screens/chat/header/block_state.h"
#include "screens/chat/timeline/message_jump.h"
#include "screens/chat/timeline/message_timeline.h"
#include "screens/chat/timeline/timeline_rules.h"
#include "screens/chat/timeline/message_list_view.h"
#include "screens/chat/timeline/scroll_controller.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QSignalSpy>
#include <QtTest>

using namespace nelvik;
using namespace nelvik::app;
using nelvik::test::ChatHarness;
using nelvik::test::await;
using nelvik::test::spinUntil;

namespace {

// Collects each loaded message's content in timeline order, so one list comparison checks order,
// gaps and duplicates together.
QStringList contents(const ChatScreenState& state)
{
    QStringList out;
    for (const auto& m : state.timeline().messages())
        out << m.content;
    return out;
}

// Builds the expected contents for an inclusive range; for example numbered(26, 45) gives twenty
// strings ending with "Сообщение 45", the newest of 45 stored messages.
QStringList numbered(int from, int to)
{
    QStringList out;
    for (int i = from; i <= to; ++i)
        out << QStringLiteral("Сообщение %1").arg(i);
    return out;
}

} // namespace

class MessageListTest : public QObject {
    Q_OBJECT
private slots:
    void paging_data();
    void paging();
    void noSecondOlderLoadWhileOneRuns();
    void olderPageStartedBeforeAReloadIsDropped();
    void shortListLoadsOlderPages();
    void olderPageKeepsTheVisibleRowsInPlace();
    void scrollToNewestButton();
    void dateHeaders_data();
    void dateHeaders();
    void avatarRuns_data();
    void avatarRuns();
    void jump_data();
    void jump();
    void jumpWaitsForALoadInFlight();
    void secondJumpIsIgnored();
    void replyBoxWithoutTargetShowsTheQuote_data();
    void replyBoxWithoutTargetShowsTheQuote();
    void blockCheck_data();
    void blockCheck();
};

// Pages hold twenty rows. A first page shorter than twenty ends paging, so a further older read
// sends no request. A full page keeps paging open even when nothing older exists.
void MessageListTest::paging_data()
{
    QTest::addColumn<int>("stored");
    QTest::addColumn<bool>("moreAfterFirst");
    // Loaded counts after the first page and after each further older read.
    QTest::addColumn<QList<int>>("counts");
    QTest::newRow("19: one short page") << 19 << false << QList<int>{19, 19};
    QTest::newRow("20: one more read finds nothing") << 20 << true << QList<int>{20, 20};
    // With 45 stored, the cursor reaches back 20, then 20 more, then the last 5, so the counts
    // grow 20, 40, 45.
    QTest::newRow("45: cursor walks back") << 45 << true << QList<int>{20, 40, 45};
}

// Drives the timeline without a screen, so no scroll can start an older load on its own; every
// read here is an explicit _loadMessages call.
void MessageListTest::paging()
{
    QFETCH(int, stored);
    QFETCH(bool, moreAfterFirst);
    QFETCH(QList<int>, counts);
    ChatHarness h;
    const Chat chat = h.directChat();
    h.server().insertMessages(chat.id, h.peer().id, stored);
    auto state = h.state(chat);
    await(state->_initializeCrypto());
    await(state->timeline()._loadMessages(false));
    QCOMPARE(int(state->timeline().messages().size()), counts.first());
    QCOMPARE(state->timeline().hasMoreMessages(), moreAfterFirst);
    QVERIFY(state->timeline().initialLoadDone());
    for (int i = 1; i < counts.size(); ++i) {
        // Clearing the log makes the request count below cover only this one older read.
        h.server().clearRequestLog();
        await(state->timeline()._loadMessages(true));
        QCOMPARE(int(state->timeline().messages().size()), counts.at(i));
        // One GET per older read while more may exist. If the first page already ended paging, the
        // read returns without asking the server at all.
        QCOMPARE(h.server().countRequests("GET", "/rest/v1/messages"), moreAfterFirst ? 1 : 0);
    }
    // Oldest first, nothing lost or doubled, and the cursor is the oldest loaded time.
    QCOMPARE(contents(*state), numbered(stored - counts.last() + 1, stored));
    // The cursor for the next older read is the creation time of the oldest loaded row, which sits
    // at index 0 because the list is oldest first.
    QCOMPARE(*state->timeline().oldestMessageTime(), state->timeline().messages().first().createdAt);
    // With 45 stored, counts.last() is 45, so hasMoreMessages must be false by then. In the 20
    // row, the extra empty read must also clear it.
    QVERIFY(!state->timeline().hasMoreMessages() || counts.last() < stored);
    // Checks that the id index still points at the newest row after older pages were put in front
    // of it.
    QCOMPARE(state->timeline().indexOf(state->timeline().messages().last().id), int(state->timeline().messages().size()) - 1);
}

// Guards the older load against re-entry: while a read is in flight, another older request returns
// at once and adds no request.
void MessageListTest::noSecondOlderLoadWhileOneRuns()
{
    ChatHarness h;
    const Chat chat = h.directChat();
    h.server().insertMessages(chat.id, h.peer().id, 50);
    auto state = h.state(chat);
    await(state->_initializeCrypto());
    await(state->timeline()._loadMessages(false));
    h.server().clearRequestLog();
    // The 400 ms delay keeps the first older read in flight while the second call is made.
    h.server().delayRequests("GET", "/rest/v1/messages", 400);
    auto first = state->timeline()._loadMessages(true);
    QVERIFY(state->timeline().isLoadingMore());
    auto second = state->timeline()._loadMessages(true);
    // The second call finishes immediately because isLoadingMore is already set.
    QVERIFY(second.isReady());
    await(std::move(first));
    QCOMPARE(h.server().countRequests("GET", "/rest/v1/messages"), 1);
    // Forty rows are the first page plus the single older page; a second accepted read would have
    // made 60.
    QCOMPARE(int(state->timeline().messages().size()), 40);
}

// A reload of the newest page makes any older page still on its way stale, so its rows must never
// reach the list.
void MessageListTest::olderPageStartedBeforeAReloadIsDropped()
{
    ChatHarness h;
    const Chat chat = h.directChat();
    h.server().insertMessages(chat.id, h.peer().id, 45);
    auto state = h.state(chat);
    await(state->_initializeCrypto());
    await(state->timeline()._loadMessages(false));
    // Five newer messages with their own prefix make the reloaded first page differ from the one
    // already shown.
    h.server().insertMessages(chat.id, h.peer().id, 5, QStringLiteral("Новое "));
    // The older page is slow; a reload of the first page overtakes it.
    h.server().delayRequests("GET", "/rest/v1/messages", 700);
    auto older = state->timeline()._loadMessages(true);
    // Both reads wait the same 700 ms, but this reload is awaited first. The list after it is the
    // reference the late older page must not change.
    await(state->timeline()._loadMessages(false));
    const QStringList fresh = contents(*state);
    await(std::move(older));
    QCOMPARE(contents(*state), fresh);
    // Twenty rows is exactly the reloaded page. Merging the stale page would have put older rows
    // in front.
    QCOMPARE(int(state->timeline().messages().size()), 20);
    QVERIFY(!state->timeline().isLoadingMore());
    // The newest row is the last of the five inserted ones, proving the reload saw them.
    QCOMPARE(state->timeline().messages().last().content, QStringLiteral("Новое 5"));
}

void MessageListTest::shortListLoadsOlderPages()
{
    ChatHarness h;
    // A 2600-pixel-tall window lets the first twenty rows fit without any scroll range.
    h.window().resize(1280, 2600);
    const Chat chat = h.directChat();
    h.server().insertMessages(chat.id, h.peer().id, 30);
    ChatScreen* screen = h.open(chat);
    auto* state = screen->state();
    // Twenty rows do not fill this view, so no scroll could ever ask for the rest.
    QVERIFY(spinUntil([&] { return state->timeline().messages().size() == 30; }));
    // The second page held ten rows, fewer than twenty, so paging ends.
    QVERIFY(!state->timeline().hasMoreMessages());
}

// Prepending rows must not move what the user sees. Offset 0 is the newest end, so the maximum
// offset is the oldest end, where older loads start.
void MessageListTest::olderPageKeepsTheVisibleRowsInPlace()
{
    ChatHarness h;
    const Chat chat = h.directChat();
    h.server().insertMessages(chat.id, h.peer().id, 45);
    ChatScreen* screen = h.open(chat);
    MessageTimeline& timeline = screen->state()->timeline();
    auto* list = screen->messageList();
    // Waits for a scroll range over 300 pixels and for the opening loads to finish, so the jump
    // below starts a fresh older read.
    QVERIFY(spinUntil([&] { return list->maxScrollExtent() > 300 && !timeline.isLoadingMore(); }));
    // The older page is slow, so the rows can be measured while it is on its way.
    h.server().delayRequests("GET", "/rest/v1/messages", 400);
    // Scrolling to the oldest end starts the delayed older read synchronously, which the next
    // check relies on.
    timeline.scrollController()->jumpTo(list->maxScrollExtent());
    QVERIFY(timeline.isLoadingMore());
    // The third-oldest row lies near the oldest end and is on screen at this offset.
    const QString anchorId = timeline.messages().at(2).id;
    const double before = list->rowBox(timeline.indexOf(anchorId))->top();
    QVERIFY(spinUntil([&] { return timeline.messages().size() == 40 && !timeline.isLoadingMore(); }));
    const double after = list->rowBox(timeline.indexOf(anchorId))->top();
    // Twenty rows were inserted in front of the anchor, yet its top may move by at most one pixel.
    QVERIFY2(std::abs(after - before) <= 1.0, qPrintable(QStringLiteral("%1 -> %2").arg(before).arg(after)));
}

// The button shows once the offset from the newest end reaches 50 pixels: hidden at 49 and 10,
// shown at 50 and 120.
void MessageListTest::scrollToNewestButton()
{
    ChatHarness h;
    const Chat chat = h.directChat();
    h.server().insertMessages(chat.id, h.peer().id, 20);
    ChatScreen* screen = h.open(chat);
    auto* state = screen->state();
    QVERIFY(spinUntil([&] { return screen->messageList()->maxScrollExtent() > 100; }));
    struct Step { double offset; bool shown; };
    for (const Step step : {Step{49, false}, Step{50, true}, Step{120, true}, Step{10, false}}) {
        state->timeline().scrollController()->jumpTo(step.offset);
        QCOMPARE(state->timeline().showScrollToBottom(), step.shown);
        // The widget's visibility must follow the state in the same step, with no event loop turn
        // between.
        QCOMPARE(screen->findChild<QWidget*>("scrollToBottom")->isVisible(), step.shown);
    }
    state->timeline().scrollController()->jumpTo(120);
    // _scrollToBottom animates, so the test spins until the offset reaches 0 rather than checking
    // at once.
    state->timeline()._scrollToBottom();
    QVERIFY(spinUntil([&] { return state->timeline().scrollController()->offset() == 0; }));
}

// Headers read as today, yesterday, day and month, or day, month and year when the message is from
// an earlier year.
void MessageListTest::dateHeaders_data()
{
    QTest::addColumn<QDateTime>("now");
    QTest::addColumn<QDateTime>("time");
    QTest::addColumn<QString>("header");
    const QDateTime noon(QDate(2026, 6, 10), QTime(12, 0));
    QTest::newRow("today") << noon << QDateTime(QDate(2026, 6, 10), QTime(0, 1)) << "Сегодня";
    QTest::newRow("yesterday") << noon << QDateTime(QDate(2026, 6, 9), QTime(23, 59)) << "Вчера";
    QTest::newRow("two days ago") << noon << QDateTime(QDate(2026, 6, 8), QTime(12, 0)) << "8 июня";
    // The test runs in Europe/Berlin: 29 March 2026 has 23 hours.
    QTest::newRow("yesterday after the spring change")
        << QDateTime(QDate(2026, 3, 30), QTime(0, 30)) << QDateTime(QDate(2026, 3, 29), QTime(1, 0)) << "Вчера";
    // Across the extra autumn hour more than 48 hours pass between these two times, and across the
    // spring change fewer than 24 hours pass. Both must still read as yesterday, so the rule has
    // to compare calendar days, not elapsed time.
    QTest::newRow("yesterday after the autumn change")
        << QDateTime(QDate(2026, 10, 26), QTime(23, 30)) << QDateTime(QDate(2026, 10, 25), QTime(0, 10)) << "Вчера";
    // A message from earlier in the current year gets no year.
    QTest::newRow("first of this year") << QDateTime(QDate(2026, 1, 5), QTime(9, 0))
                                        << QDateTime(QDate(2026, 1, 1), QTime(10, 0)) << "1 января";
    // A message from the previous year gets the year and the word for year appended.
    QTest::newRow("last of last year") << QDateTime(QDate(2026, 1, 5), QTime(9, 0))
                                       << QDateTime(QDate(2025, 12, 31), QTime(10, 0)) << "31 декабря 2025 года";
}

void MessageListTest::dateHeaders()
{
    QFETCH(QDateTime, now);
    QFETCH(QDateTime, time);
    QTEST(TimelineRules::_formatDateHeader(Timestamp::fromDateTime(time), now), "header");
}

// An avatar belongs to the newest message of each same-author run. For a,a,b,b,b, the newest b is
// shown, then two hidden b rows, then the newest a is shown and the older a is hidden.
void MessageListTest::avatarRuns_data()
{
    QTest::addColumn<QStringList>("authors"); // oldest first
    QTest::addColumn<QList<bool>>("avatars");  // list index 0 = newest
    QTest::newRow("one author") << QStringList{"a", "a"} << QList<bool>{true, false};
    QTest::newRow("someone between") << QStringList{"a", "b", "a"} << QList<bool>{true, true, true};
    QTest::newRow("runs") << QStringList{"a", "a", "b", "b", "b"} << QList<bool>{true, false, false, true, false};
}

void MessageListTest::avatarRuns()
{
    QFETCH(QStringList, authors);
    QFETCH(QList<bool>, avatars);
    QList<Message> messages;
    for (int i = 0; i < authors.size(); ++i) {
        Message m;
        m.id = QString::number(i);
        m.profileId = authors.at(i);
        // The rows are one minute apart on the same day, so only the first of them starts a day.
        m.createdAt = Timestamp::fromDateTime(QDateTime(QDate(2026, 6, 10), QTime(10, i)));
        messages.append(m);
    }
    QList<bool> shown;
    // Walks from the newest message down so that shown lines up with the newest-first avatars
    // column.
    for (int i = int(messages.size()) - 1; i >= 0; --i)
        shown << TimelineRules::showsAvatar(messages, i);
    QCOMPARE(shown, avatars);
    // The oldest loaded message always carries a separator; the others of its day do not.
    const QDateTime now(QDate(2026, 6, 10), QTime(12, 0));
    QVERIFY(TimelineRules::startsDay(messages, 0, now));
    for (int i = 1; i < messages.size(); ++i)
        QVERIFY(!TimelineRules::startsDay(messages, i, now));
}

// Jumps search older pages until the target loads, giving up after 50 older reads.
void MessageListTest::jump_data()
{
    QTest::addColumn<int>("stored");
    QTest::addColumn<int>("targetIndex"); // oldest first
    QTest::addColumn<int>("olderReads");
    QTest::addColumn<bool>("found");
    // With 30 stored, the first page holds indices 10 to 29, so index 25 needs no request.
    QTest::newRow("already loaded") << 30 << 25 << 0 << true;
    // 520 stored is the first page plus 25 older pages of twenty, so reaching index 0 takes
    // exactly 25 reads.
    QTest::newRow("25 pages back") << 520 << 0 << 25 << true;
    // 1220 stored would need 60 older reads; after 50 the target is still absent, so the jump
    // stops and reports it missing.
    QTest::newRow("not found after 50 pages") << 1220 << 0 << 50 << false;
}

void MessageListTest::jump()
{
    QFETCH(int, stored);
    QFETCH(int, targetIndex);
    QFETCH(int, olderReads);
    QFETCH(bool, found);
    ChatHarness h;
    const Chat chat = h.directChat();
    const QStringList ids = h.server().insertMessages(chat.id, h.peer().id, stored);
    ChatScreen* screen = h.open(chat);
    auto* state = screen->state();
    // Lets any load the opened screen started settle first, so the request count covers only the
    // jump's reads.
    QVERIFY(spinUntil([&] { return !state->timeline().isLoadingMore(); }));
    h.server().clearRequestLog();
    await(state->jump()._scrollToMessageWithCenter(ids.at(targetIndex)));
    QCOMPARE(h.server().countRequests("GET", "/rest/v1/messages"), olderReads);
    // The searching flag is cleared whether or not the target was found.
    QVERIFY(!state->jump().isSearchingMessage());
    if (!found) {
        QCOMPARE(h.toast(), std::optional<QString>(QStringLiteral("Сообщение не найдено")));
        QVERIFY(!state->jump().highlightedMessageId());
        return;
    }
    QCOMPARE(state->jump().highlightedMessageId(), std::optional<QString>(ids.at(targetIndex)));
    // A single jump sets the highlight sequence to 1.
    QCOMPARE(state->jump().highlightSequence(), 1);
    // The row ends in the middle of the view, unless the scroll range stops it. Near the oldest
    // end the scroll asks for one more page, which must have settled before the range holds.
    QVERIFY(spinUntil([&] {
        return !state->timeline().scrollController()->isAnimating() && !state->timeline().isLoadingMore();
    }));
    const QRectF box = *screen->messageList()->rowBox(state->timeline().indexOf(ids.at(targetIndex)));
    const double middle = state->timeline().scrollController()->viewportHeight() / 2;
    const double offset = state->timeline().scrollController()->offset();
    // A row near either end cannot be centred. An offset within half a pixel of 0 or of the
    // maximum counts as clamped.
    const bool clamped = offset <= 0.5 || offset >= state->timeline().scrollController()->maxScrollExtent() - 0.5;
    QVERIFY2(clamped || std::abs(box.center().y() - middle) <= 2.0, qPrintable(QString::number(box.center().y())));
    // The glow ends with the 1700 ms timer.
    QVERIFY(spinUntil([&] { return !state->jump().highlightedMessageId(); }));
}

// 70 stored leaves ids 50 to 69 on the first page. The jump to index 5 starts while a slow older
// read is running, and must wait for it and continue rather than report a miss.
void MessageListTest::jumpWaitsForALoadInFlight()
{
    ChatHarness h;
    const Chat chat = h.directChat();
    const QStringList ids = h.server().insertMessages(chat.id, h.peer().id, 70);
    auto state = h.state(chat);
    await(state->_initializeCrypto());
    await(state->timeline()._loadMessages(false));
    h.server().delayRequests("GET", "/rest/v1/messages", 600);
    auto scrollLoad = state->timeline()._loadMessages(true);
    // Records every toast; the second signal argument is the toast text.
    QSignalSpy toasts(state.get(), &ChatScreenState::toastShown);
    await(state->jump()._scrollToMessageWithCenter(ids.at(5)));
    QVERIFY(state->timeline().contains(ids.at(5)));
    for (const auto& call : toasts)
        QVERIFY(call.at(1).toString() != QStringLiteral("Сообщение не найдено"));
    // Awaits the scroll load so no read outlives the harness.
    await(std::move(scrollLoad));
}

// 60 stored leaves ids 40 to 59 loaded. Reaching index 0 takes two older reads, for pages 20 to 39
// and 0 to 19.
void MessageListTest::secondJumpIsIgnored()
{
    ChatHarness h;
    const Chat chat = h.directChat();
    const QStringList ids = h.server().insertMessages(chat.id, h.peer().id, 60);
    auto state = h.state(chat);
    await(state->_initializeCrypto());
    await(state->timeline()._loadMessages(false));
    h.server().delayRequests("GET", "/rest/v1/messages", 300);
    auto first = state->jump()._scrollToMessageWithCenter(ids.at(0));
    QVERIFY(state->jump().isSearchingMessage());
    h.server().clearRequestLog();
    auto second = state->jump()._scrollToMessageWithCenter(ids.at(30));
    // A jump requested while another is searching is dropped and returns a finished task.
    QVERIFY(second.isReady());
    await(std::move(first));
    // Only the first jump's pages were read; without a view it ends with its notice.
    QCOMPARE(h.server().countRequests("GET", "/rest/v1/messages"), 2);
    QVERIFY(state->timeline().contains(ids.at(0)));
}

void MessageListTest::replyBoxWithoutTargetShowsTheQuote_data()
{
    QTest::addColumn<std::optional<QString>>("text");
    QTest::addColumn<std::optional<QString>>("author");
    QTest::addColumn<QString>("shownAuthor");
    QTest::addColumn<QString>("shownText");
    // The author is shown with an @ in front, and the quote as given.
    QTest::newRow("quote and author") << std::optional<QString>("давно") << std::optional<QString>("Боб") << "@Боб" << "давно";
    // Without a quote or author, the author line is empty and fixed placeholder text is shown.
    QTest::newRow("no quote") << std::optional<QString>() << std::optional<QString>() << "" << "Содержимое недоступно";
}

void MessageListTest::replyBoxWithoutTargetShowsTheQuote()
{
    QFETCH(std::optional<QString>, text);
    QFETCH(std::optional<QString>, author);
    Chat chat;
    chat.id = QStringLiteral("r");
    chat.type = QStringLiteral("direct");
    // A bare state with no harness or server is enough, because a tap without a target message
    // only raises the dialog.
    ChatScreenState state(chat, User{QStringLiteral("me")});
    QSignalSpy dialogs(&state.jump(), &MessageJump::quoteDialogRequested);
    await(state.jump()._handleReplyPreviewTap(std::nullopt, text, author));
    QCOMPARE(dialogs.size(), 1);
    // The dialog signal carries the author first and the text second.
    QTEST(dialogs.first().at(0).toString(), "shownAuthor");
    QTEST(dialogs.first().at(1).toString(), "shownText");
}

// A block in either direction blocks a direct chat; group chats never check blocks.
void MessageListTest::blockCheck_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<bool>("mineBlocks");
    QTest::addColumn<bool>("theirsBlocks");
    QTest::addColumn<bool>("blocked");
    QTest::newRow("no block") << "direct" << false << false << false;
    QTest::newRow("I blocked") << "direct" << true << false << true;
    QTest::newRow("they blocked") << "direct" << false << true << true;
    QTest::newRow("group ignores blocks") << "group" << true << true << false;
}

void MessageListTest::blockCheck()
{
    QFETCH(QString, type);
    QFETCH(bool, mineBlocks);
    QFETCH(bool, theirsBlocks);
    ChatHarness h;
    const Chat chat = type == QLatin1String("group") ? h.groupChat() : h.directChat();
    QJsonArray blocks;
    // Rows carry the creation time in the backend's string form.
    const QString now = Timestamp::now().toBackendString();
    if (mineBlocks)
        blocks.append(QJsonObject{{"blocker_id", h.me().id}, {"blocked_id", h.peer().id}, {"created_at", now}});
    if (theirsBlocks)
        blocks.append(QJsonObject{{"blocker_id", h.peer().id}, {"blocked_id", h.me().id}, {"created_at", now}});
    // The insert is skipped when neither side blocks.
    if (!blocks.isEmpty())
        h.server().insertRows(QStringLiteral("blocks"), blocks);
    auto state = h.state(chat);
    // Cleared after setup, so the group case below counts only requests made by the block check.
    h.server().clearRequestLog();
    await(state->block()._checkBlockStatus());
    QTEST(state->block().isBlocked(), "blocked");
    if (type == QLatin1String("group")) {
        // A group chat must make no backend request at all under /rest/v1.
        QCOMPARE(h.server().countRequests("*", "/rest/v1"), 0);
        return;
    }
    // For a direct chat, the other user is the peer, whatever the block outcome.
    QCOMPARE(state->block().otherUserId(), std::optional<QString>(h.peer().id));
    // The refresh sees a block lifted meanwhile.
    if (mineBlocks || theirsBlocks) {
        const QString me = h.me().id, peer = h.peer().id;
        // The ids are coroutine parameters so they are copied into the coroutine frame. The or
        // filter deletes block rows in both directions between the two users.
        await([](QString a, QString b) -> Task<void> {
            co_await backend::BackendClient::instance().from(QStringLiteral("blocks")).remove()
                .or_(QStringLiteral("and(blocker_id.eq.%1,blocked_id.eq.%2),and(blocker_id.eq.%2,blocked_id.eq.%1)").arg(a, b))
                .execute();
        }(me, peer));
        // The refresh queries again instead of reusing the earlier result, so the lifted block
        // shows.
        await(state->block()._refreshBlockStatus());
        QVERIFY(!state->block().isBlocked());
    }
}

// The .moc include is needed because the Q_OBJECT class is declared in this source file.
QTEST_MAIN(MessageListTest)
#include "message_list_test.moc"
