// The home screen's state without pixels and without a server: scripted answers for the user
// and the chat list, on the manual clock, so overlapping reloads arrive in a chosen order.

#include "screens/home/home_desktop_screen_state.h"

#include "nelvik/core/awaitables.h"
#include "nelvik/core/clock.h"
#include "nelvik/core/errors.h"

#include <QSignalSpy>
#include <QTest>

#include <deque>
#include <vector>
#include <memory>

using namespace nelvik;
using namespace nelvik::app;

namespace {

// Builds a direct chat with the placeholder preview; an empty `name` falls back to a label made
// from the id, so a chat given as `chat("b")` differs from `chat("b", someName)` only by its name.
Chat chat(const QString& id, const QString& name = {})
{
    Chat c;
    c.id = id;
    c.name = name.isEmpty() ? QStringLiteral("Чат ") + id : name;
    c.lastMessage = QStringLiteral("Нет сообщений");
    c.type = QStringLiteral("direct");
    return c;
}

// Reduces a chat list to its ids in order, so whole lists and their order can be compared with one
// `QCOMPARE`.
QStringList ids(const QList<Chat>& chats)
{
    QStringList out;
    for (const Chat& c : chats)
        out << c.id;
    return out;
}

// One scripted answer of the chat list: after `delayMs` on the clock, the chats or a failure.
struct Answer {
    int delayMs = 0;
    QList<Chat> chats;
    bool fails = false;
};

// Shared by the test and both source lambdas: `answers` is consumed front first, one entry per
// chat-list request, and `calls` counts every request, including one that finds the queue empty
// and throws.
struct Script {
    std::optional<User> user;
    bool userFails = false;
    std::deque<Answer> answers;
    int calls = 0;
};

// Both lambdas capture the same `shared_ptr`, so answers pushed after the state is built are still
// seen, and the script outlives a state the test destroys early.
HomeDesktopScreenState::Sources sourcesFor(std::shared_ptr<Script> script)
{
    HomeDesktopScreenState::Sources sources;
    sources.currentUser = [script]() -> Task<std::optional<User>> {
        if (script->userFails)
            throw Error(QStringLiteral("user lookup failed"));
        co_return script->user;
    };
    sources.chats = [script]() -> Task<QList<Chat>> {
        // Counted before the empty check, so a request with nothing scripted still shows up in
        // `calls`.
        ++script->calls;
        if (script->answers.empty())
            throw Error(QStringLiteral("no scripted answer"));
        // Taken off the queue before any delay, so a second overlapping request already gets the
        // next answer even while the first still waits on the clock.
        Answer answer = script->answers.front();
        script->answers.pop_front();
        // A zero delay never suspends, so such an answer completes within the call; only a
        // positive delay makes the request wait for `ManualClock::advance`.
        if (answer.delayMs > 0)
            co_await delay(answer.delayMs);
        if (answer.fails)
            throw Error(QStringLiteral("chat list failed"));
        co_return answer.chats;
    };
    return sources;
}

User alice()
{
    User user;
    user.id = QStringLiteral("u-alice");
    user.name = QStringLiteral("Алиса");
    user.username = QStringLiteral("alice");
    return user;
}

} // namespace

class HomeStateTest : public QObject {
    Q_OBJECT
private:
    std::shared_ptr<ManualClock> _clock;

    // A state whose first load has ended with `first`.
    std::unique_ptr<HomeDesktopScreenState> loaded(std::shared_ptr<Script> script, QList<Chat> first)
    {
        // Pushed to the front so the first load takes this answer even if the caller has already
        // queued later ones; with zero delay the load has ended by the time `detach` returns.
        script->answers.push_front({0, std::move(first), false});
        auto state = std::make_unique<HomeDesktopScreenState>(sourcesFor(script));
        state->loadData().detach();
        return state;
    }

private slots:
    // Each test gets a fresh manual clock, so `delay` only moves on when the test calls `advance`;
    // `cleanup` uninstalls it again.
    void init()
    {
        _clock = std::make_shared<ManualClock>();
        Clock::install(_clock);
    }
    void cleanup() { Clock::install(nullptr); }

    void firstLoad_data()
    {
        QTest::addColumn<bool>("hasUser");
        QTest::addColumn<bool>("userFails");
        QTest::addColumn<bool>("chatsFail");
        QTest::addColumn<QStringList>("chatIds");
        QTest::addColumn<bool>("userShown");
        QTest::addColumn<QString>("selected");
        // Columns: whether a stored user exists, whether its lookup throws, whether the chat list
        // fails, the chats answered, whether a user ends up shown, and the id expected as selected
        // (empty for none).
        QTest::newRow("user with chats selects the first") << true << false << false << QStringList{"a", "b"} << true << "a";
        QTest::newRow("user without chats selects nothing") << true << false << false << QStringList{} << true << "";
        QTest::newRow("no stored user") << false << false << false << QStringList{"a"} << false << "a";
        // When the user lookup throws, the chat source must never be called, which the `calls`
        // check below turns into 0.
        QTest::newRow("user lookup fails") << true << true << false << QStringList{"a"} << false << "";
        QTest::newRow("chat list fails though user found") << true << false << true << QStringList{} << false << "";
    }
    void firstLoad()
    {
        QFETCH(bool, hasUser);
        QFETCH(bool, userFails);
        QFETCH(bool, chatsFail);
        QFETCH(QStringList, chatIds);
        QFETCH(bool, userShown);
        QFETCH(QString, selected);
        auto script = std::make_shared<Script>();
        if (hasUser)
            script->user = alice();
        script->userFails = userFails;
        QList<Chat> chats;
        for (const QString& id : chatIds)
            chats << chat(id);
        script->answers.push_back({0, chats, chatsFail});

        HomeDesktopScreenState state(sourcesFor(script));
        // Before any load the state already reports loading.
        QVERIFY(state.isLoading());
        state.loadData().detach();
        QVERIFY(!state.isLoading());
        QCOMPARE(state.currentUser().has_value(), userShown);
        QCOMPARE(state.selectedChat() ? state.selectedChat()->id : QString(), selected);
        // The list is read whether or not a user was found.
        QCOMPARE(script->calls, userFails ? 0 : 1);
    }

    void reloadKeepsOrReplacesSelection_data()
    {
        QTest::addColumn<QString>("select");
        QTest::addColumn<QStringList>("fresh");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<bool>("newKey");
        QTest::newRow("selected still there") << "b" << QStringList{"c", "b", "a"} << "b" << false;
        QTest::newRow("selected gone: first of fresh") << "b" << QStringList{"c", "a"} << "c" << true;
        QTest::newRow("selected gone, list empty") << "b" << QStringList{} << "" << true;
    }
    void reloadKeepsOrReplacesSelection()
    {
        QFETCH(QString, select);
        QFETCH(QStringList, fresh);
        QFETCH(QString, expected);
        QFETCH(bool, newKey);
        auto script = std::make_shared<Script>();
        script->user = alice();
        auto state = loaded(script, {chat("a"), chat("b", QStringLiteral("Старое имя"))});
        // Selecting a chat starts its own reload, so one answer is queued for it here; it keeps
        // both chats so the selection survives it.
        script->answers.push_back({0, {chat("a"), chat("b")}, false}); // the selection's own reload
        state->onChatSelected(state->chats().at(1));
        // Key taken after the selection, so the comparison below only sees changes made by the
        // refresh.
        const auto key = state->chatKey();

        QList<Chat> freshChats;
        // Only "b" gets a new name, so the final check can tell whether the selected value was
        // swapped for the fresh copy.
        for (const QString& id : fresh)
            freshChats << chat(id, id == "b" ? QStringLiteral("Новое имя") : QString());
        script->answers.push_back({0, freshChats, false});
        QSignalSpy selection(state.get(), &HomeDesktopScreenState::selectionChanged);
        state->refreshChats().detach();
        QCOMPARE(ids(state->chats()), fresh);
        QCOMPARE(state->selectedChat() ? state->selectedChat()->id : QString(), expected);
        QCOMPARE(state->chatKey() != key, newKey);
        // `selectionChanged` fires exactly when the key changes: once when the selected chat
        // vanished, never when it was kept.
        QCOMPARE(selection.count(), newKey ? 1 : 0);
        if (!newKey) // the selected value is not replaced by its fresh copy
            QCOMPARE(state->selectedChat()->name, QStringLiteral("Старое имя"));
    }

    void reloadWithoutSelectionSelectsNothing()
    {
        auto script = std::make_shared<Script>();
        script->user = alice();
        auto state = loaded(script, {});
        QVERIFY(!state->selectedChat());
        script->answers.push_back({0, {chat("a")}, false});
        state->refreshChats().detach();
        QCOMPARE(ids(state->chats()), QStringList{"a"});
        QVERIFY(!state->selectedChat());
    }

    void failedReloadKeepsEverything()
    {
        auto script = std::make_shared<Script>();
        script->user = alice();
        auto state = loaded(script, {chat("a"), chat("b")});
        const auto key = state->chatKey();
        // The failing answer still carries an empty list, which must not replace the two chats
        // loaded before.
        script->answers.push_back({0, {}, true});
        state->refreshChats().detach();
        QCOMPARE(ids(state->chats()), (QStringList{"a", "b"}));
        QCOMPARE(state->selectedChat()->id, QStringLiteral("a"));
        QCOMPARE(state->chatKey(), key);
    }

    // New messages come faster than the list loads: asks made while a reload runs wait for it
    // and are served together by one more reload, which sees everything asked for.
    void overlappingReloadsQueueOneMore_data()
    {
        QTest::addColumn<int>("asksDuringTheRun");
        QTest::addColumn<bool>("runningFails");
        QTest::addColumn<int>("reloads");
        QTest::addColumn<QStringList>("shown");
        QTest::newRow("no ask meanwhile: one reload") << 0 << false << 1 << QStringList{"old"};
        QTest::newRow("one ask meanwhile: one more") << 1 << false << 2 << QStringList{"new"};
        QTest::newRow("a burst of asks meanwhile: still one more") << 25 << false << 2 << QStringList{"new"};
        QTest::newRow("the running reload fails: the waiting one runs") << 3 << true << 2 << QStringList{"new"};
    }
    void overlappingReloadsQueueOneMore()
    {
        QFETCH(int, asksDuringTheRun);
        QFETCH(bool, runningFails);
        QFETCH(int, reloads);
        QFETCH(QStringList, shown);
        auto script = std::make_shared<Script>();
        script->user = alice();
        auto state = loaded(script, {chat("first")});
        // The running reload waits 300 ms; the one queued answer for the waiting reload also waits
        // 300 ms, so each `advance(300)` ends exactly one reload.
        script->answers.push_back({300, {chat("old")}, runningFails});
        if (asksDuringTheRun > 0)
            script->answers.push_back({300, {chat("new")}, false});
        Task<void> running = state->refreshChats();
        std::vector<Task<void>> asks;
        for (int i = 0; i < asksDuringTheRun; ++i)
            asks.push_back(state->refreshChats());
        // Right after all asks only two requests exist: asks made during the run must not start
        // their own. With 25 asks, `refreshesAsked` is 26 while `calls` stays 2.
        QCOMPARE(script->calls, 2); // the first load and the running reload only
        QCOMPARE(state->refreshesAsked(), 1 + asksDuringTheRun);
        _clock->advance(300);
        // At 300 ms the running reload has ended; if it failed, the list from the first load
        // stays.
        QCOMPARE(ids(state->chats()), runningFails ? QStringList{"first"} : QStringList{"old"});
        // One more reload has started by now only if anyone asked meanwhile: with 0 asks `calls`
        // is 2, otherwise 3, however many asks there were.
        QCOMPARE(script->calls, 1 + reloads);
        // Every ask ends only once a reload that started after it has ended.
        for (const Task<void>& ask : asks)
            QVERIFY(!ask.isReady());
        _clock->advance(300);
        QCOMPARE(ids(state->chats()), shown);
        QVERIFY(running.isReady());
        for (const Task<void>& ask : asks)
            QVERIFY(ask.isReady());
        QCOMPARE(state->refreshesStarted(), reloads);
        QCOMPARE(state->refreshesFinished(), reloads);
        // Once all has ended, the next ask starts at once.
        script->answers.push_back({0, {chat("later")}, false});
        state->refreshChats().detach();
        QCOMPARE(ids(state->chats()), QStringList{"later"});
    }

    void stateGoneWhileAReloadWaits()
    {
        auto script = std::make_shared<Script>();
        script->user = alice();
        auto state = loaded(script, {chat("a")});
        // Only one answer is queued: if the waiting reload started after the state was gone it
        // would find the queue empty and bump `calls` to 3.
        script->answers.push_back({200, {chat("b")}, false});
        Task<void> running = state->refreshChats();
        Task<void> waiting = state->refreshChats();
        // Destroyed while the first reload is suspended on the clock and the second is still
        // waiting for it.
        state.reset();
        _clock->advance(200); // must not touch the destroyed state
        QVERIFY(running.isReady());
        QVERIFY(waiting.isReady());
        QCOMPARE(script->calls, 2); // the waiting reload never started
    }

    void removingChats()
    {
        auto script = std::make_shared<Script>();
        script->user = alice();
        auto state = loaded(script, {chat("a"), chat("b"), chat("c")});
        // An unselected chat: the selection and its key stay.
        auto key = state->chatKey();
        // A chat with the same id, not the stored value, is passed, so removal goes by id.
        state->removeChat(chat("b"));
        QCOMPARE(ids(state->chats()), (QStringList{"a", "c"}));
        QCOMPARE(state->selectedChat()->id, QStringLiteral("a"));
        QCOMPARE(state->chatKey(), key);
        // The selected one: the first remaining becomes selected with a fresh key.
        state->removeChat(chat("a"));
        QCOMPARE(state->selectedChat()->id, QStringLiteral("c"));
        QVERIFY(state->chatKey() != key);
        // The only one: nothing selected; a later reload brings it back unselected.
        state->removeChat(chat("c"));
        QVERIFY(state->chats().isEmpty());
        QVERIFY(!state->selectedChat());
        // The reload brings back a chat while nothing is selected, and the state must not pick one
        // on its own.
        script->answers.push_back({0, {chat("c")}, false});
        state->refreshChats().detach();
        QCOMPARE(ids(state->chats()), QStringList{"c"});
        QVERIFY(!state->selectedChat());
    }

    void markReadChangesNothing()
    {
        auto script = std::make_shared<Script>();
        script->user = alice();
        auto state = loaded(script, {chat("a"), chat("b")});
        const auto key = state->chatKey();
        QSignalSpy changed(state.get(), &HomeDesktopScreenState::changed);
        // Marking read emits `changed` once but leaves the order, the contents and the
        // conversation key alone.
        state->markChatRead(chat("b"));
        QCOMPARE(changed.count(), 1);
        QCOMPARE(ids(state->chats()), (QStringList{"a", "b"}));
        QCOMPARE(state->chatKey(), key);
    }

    void selectingGivesFreshKeyAndReloads()
    {
        auto script = std::make_shared<Script>();
        script->user = alice();
        auto state = loaded(script, {chat("a"), chat("b")});
        // The settings pane is opened first so the loop can check that selecting a chat closes it.
        state->openSettings();
        // Run twice: the second pass selects the chat that is already selected and must still get
        // a new key and a new request.
        for (int i = 0; i < 2; ++i) {
            const auto key = state->chatKey();
            const int calls = script->calls;
            script->answers.push_back({0, {chat("a"), chat("b")}, false});
            // The chat already selected also rebuilds its conversation.
            state->onChatSelected(chat("a"));
            QVERIFY(state->chatKey() != key);
            QCOMPARE(script->calls, calls + 1);
            QVERIFY(!state->settingsPaneShown() && !state->profilePaneShown());
        }
    }

    void panesAreExclusive()
    {
        // The script is empty, so no load may be needed to switch panes; the panes replace each
        // other, and `goBackToChats` closes both.
        HomeDesktopScreenState state(sourcesFor(std::make_shared<Script>()));
        state.openProfile();
        QVERIFY(state.profilePaneShown() && !state.settingsPaneShown());
        state.openSettings();
        QVERIFY(!state.profilePaneShown() && state.settingsPaneShown());
        state.openProfile();
        QVERIFY(state.profilePaneShown() && !state.settingsPaneShown());
        state.goBackToChats();
        QVERIFY(!state.profilePaneShown() && !state.settingsPaneShown());
    }

    void answersAfterDisposalAreDropped()
    {
        auto script = std::make_shared<Script>();
        script->user = alice();
        auto state = loaded(script, {chat("a")});
        // Same as `stateGoneWhileAReloadWaits` without a waiting ask: the answer arrives after the
        // state is gone and must be dropped.
        script->answers.push_back({200, {chat("b")}, false});
        state->refreshChats().detach();
        state.reset();
        _clock->advance(200); // must not touch the destroyed state
        QCOMPARE(script->calls, 2);
    }
};

// The state test needs no widgets, so it runs without a GUI application.
QTEST_GUILESS_MAIN(HomeStateTest)
#include "home_state_test.moc"
