// The conversation menu against a dev server: the entries of each conversation type and what
// each does, the call buttons, clearing the history, blocking and unblocking from the menu and
// from the unblock bar, and the writes that the backend answers without changing anything.

#include "chat_harness.h"

#include "screens/chat/header/conversation_menu.h"
#include "screens/chat/timeline/empty_chat_view.h"
#include "toolkit/confirm_dialog.h"
#include "toolkit/modal_dialog.h"
#include "toolkit/overlay.h"
#include "toolkit/popup_menu.h"

#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QUrlQuery>
#include <QtTest>

using namespace nelvik;
using namespace nelvik::app;
using nelvik::test::ChatHarness;
using nelvik::test::spinUntil;

namespace {

// Spins until the overlay serving the given widget holds at least one entry of type T and returns
// the newest one, the last in the list. If spinUntil gives up first, found stays null, so callers
// check the result before using it.
template <typename T>
T* waitForEntry(QWidget* context)
{
    T* found = nullptr;
    spinUntil([&] {
        const QList<T*> entries = Overlay::of(context)->entriesOf<T>();
        found = entries.isEmpty() ? nullptr : entries.last();
        return found != nullptr;
    });
    return found;
}

// Clicks the tool button named menuButton and waits for a popup menu. An older popup menu still in
// the overlay would meet the wait at once, so every menu opened here is dismissed or chosen from
// before this is called again.
PopupMenu* openMenu(ChatScreen* screen)
{
    screen->findChild<QToolButton*>("menuButton")->click();
    return waitForEntry<PopupMenu>(screen);
}

// Labels come in the menu's own order, so comparing with an expected list checks the order as well
// as the set.
QStringList labels(const PopupMenu* menu)
{
    QStringList out;
    for (const PopupMenuItem& item : menu->items())
        out << item.label;
    return out;
}

// Opens the menu and picks the entry whose value matches. Nothing here waits for what the choice
// starts.
void choose(ChatScreen* screen, const QString& value)
{
    PopupMenu* menu = openMenu(screen);
    QVERIFY(menu);
    menu->choose(value);
}

// Waits for a modal dialog whose content is a ConfirmDialog, keeping the last such one in each
// scan. Modal dialogs holding other widgets are passed over. Returns null if the wait runs out.
ModalDialog* confirmation(QWidget* context)
{
    ModalDialog* found = nullptr;
    spinUntil([&] {
        for (ModalDialog* d : Overlay::of(context)->entriesOf<ModalDialog>())
            if (qobject_cast<ConfirmDialog*>(d->content()))
                found = d;
        return found != nullptr;
    });
    return found;
}

// Reads one of the dialog's labels by object name, such as confirmTitle or confirmText.
QString textOf(ModalDialog* dialog, const char* name)
{
    return dialog->findChild<QLabel*>(name)->text();
}

// Clicks a dialog button by object name. The tests pass ConfirmDialog's confirm or cancel button
// name.
void press(ModalDialog* dialog, const char* button)
{
    dialog->findChild<QPushButton*>(button)->click();
}

// Counts every row the server returns for the blocks table, with no filter. A block made through
// the app shows up here as two rows, one for each direction.
int blockRows(ChatHarness& h)
{
    return int(h.server().selectRows(QStringLiteral("blocks"), QUrlQuery{{"select", "*"}}).size());
}

// Writes of any kind since the log was last cleared (reads of the start-up may still arrive).
int writes(ChatHarness& h)
{
    return h.server().countRequests("POST", "/rest/v1/") + h.server().countRequests("PATCH", "/rest/v1/")
        + h.server().countRequests("DELETE", "/rest/v1/");
}

// Counts the room's messages on the server through a room_id equality filter, whatever the screen
// has loaded.
int messageRows(ChatHarness& h, const QString& roomId)
{
    return int(h.server().selectRows(QStringLiteral("messages"), QUrlQuery{{"room_id", "eq." + roomId}}).size());
}

// Puts a block straight into the server as two mirrored rows that share one timestamp, the same
// shape the app's own block write is checked to produce. Called before the screen opens, it makes
// the screen start out blocked.
void insertBlock(ChatHarness& h)
{
    const QString now = Timestamp::now().toBackendString();
    h.server().insertRows(QStringLiteral("blocks"),
                          QJsonArray{QJsonObject{{"blocker_id", h.me().id}, {"blocked_id", h.peer().id}, {"created_at", now}},
                                     QJsonObject{{"blocker_id", h.peer().id}, {"blocked_id", h.me().id}, {"created_at", now}}});
}

// Blocked means both halves have switched: the unblock button is shown and the compose field is
// hidden. Either one alone reads as not blocked. QWidget::isVisible also needs every ancestor to
// be shown, so this only holds on an opened screen.
bool inputBarBlocked(ChatScreen* screen)
{
    return screen->findChild<QPushButton*>("unblockButton")->isVisible() && !screen->composeField()->isVisible();
}

// Waits for the harness's latest toast to equal the text and returns false if it never does. Only
// the most recent toast is seen, so an identical earlier toast can satisfy it unless the toast is
// cleared first.
bool toastIs(ChatHarness& h, const QString& text)
{
    return spinUntil([&] { return h.toast() == text; });
}

} // namespace

// QtTest runs each private slot as one test. A slot with a matching _data slot runs once per row
// of that table. Every test builds its own ChatHarness.
class ConversationMenuTest : public QObject {
    Q_OBJECT
private slots:
    void entriesPerConversationType_data();
    void entriesPerConversationType();
    void callButtonsOnlyTellTheyAreComing_data();
    void callButtonsOnlyTellTheyAreComing();
    void muteAndLeaveEntriesChangeNothing_data();
    void muteAndLeaveEntriesChangeNothing();
    void clearingAskedAndDeclinedDeletesNothing_data();
    void clearingAskedAndDeclinedDeletesNothing();
    void clearingEmptiesTheRoom();
    void clearingThatChangedNothingIsAnError_data();
    void clearingThatChangedNothingIsAnError();
    void secondClearWhileOneRunsStartsNothing();
    void blockConfirmationNamesThePeer_data();
    void blockConfirmationNamesThePeer();
    void blockFromMenuThenUnblockFromMenuAndBar();
    void blockWritesThatChangedNothingAreErrors_data();
    void blockWritesThatChangedNothingAreErrors();
    void unblockFindingTheBlockLiftedIsDone();
    void secondUnblockPressWhileOneRunsStartsNothing();
};

// The three shared entries come first. The last entry depends on the room type and, for a direct
// room, on whether a block already exists.
void ConversationMenuTest::entriesPerConversationType_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<bool>("blocked");
    QTest::addColumn<QStringList>("labels");
    const QStringList common{"Информация", "Выключить звук", "Очистить историю"};
    QTest::newRow("direct") << "direct" << false << (common + QStringList{"Заблокировать"});
    QTest::newRow("direct, blocked") << "direct" << true << (common + QStringList{"Разблокировать"});
    QTest::newRow("group") << "group" << false << (common + QStringList{"Выйти из группы"});
}

void ConversationMenuTest::entriesPerConversationType()
{
    QFETCH(QString, type);
    QFETCH(bool, blocked);
    QFETCH(QStringList, labels);
    ChatHarness h;
    // Inserted before opening, so the screen loads the block together with the room.
    if (blocked)
        insertBlock(h);
    ChatScreen* screen = h.open(type == "group" ? h.groupChat() : h.directChat());
    PopupMenu* menu = openMenu(screen);
    QVERIFY(menu);
    QCOMPARE(::labels(menu), labels);
    QStringList values;
    for (const PopupMenuItem& item : menu->items())
        values << item.value;
    // A direct room keeps the value block_user whether it is blocked or not. The single entry
    // toggles, and only its label and colour change.
    QCOMPARE(values.last(), type == "group" ? QStringLiteral("leave_group") : QStringLiteral("block_user"));
    // The unblock entry is green, the block and leave entries red.
    const QColor last = menu->items().last().labelColor;
    // Only the red and green channels are compared, so any colour leaning the right way passes.
    QVERIFY(blocked ? last.green() > last.red() : last.red() > last.green());
    menu->dismiss();
}

void ConversationMenuTest::callButtonsOnlyTellTheyAreComing_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("toast");
    QTest::newRow("call") << "callButton" << "Аудиозвонок в разработке";
    QTest::newRow("video") << "videoButton" << "Видеозвонок в разработке";
}

void ConversationMenuTest::callButtonsOnlyTellTheyAreComing()
{
    QFETCH(QString, button);
    QFETCH(QString, toast);
    ChatHarness h;
    ChatScreen* screen = h.open(h.directChat());
    // The log is cleared after opening, so writes made while the screen loaded are not counted.
    h.server().clearRequestLog();
    screen->findChild<QToolButton*>(button)->click();
    QVERIFY(toastIs(h, toast));
    // POST, PATCH and DELETE all count, so neither button may touch the backend.
    QCOMPARE(writes(h), 0);
}

void ConversationMenuTest::muteAndLeaveEntriesChangeNothing_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("value");
    // The mute entry carries the value mute_group in direct rooms too.
    QTest::newRow("mute, direct") << "direct" << "mute_group";
    QTest::newRow("mute, group") << "group" << "mute_group";
    QTest::newRow("leave, group") << "group" << "leave_group";
}

void ConversationMenuTest::muteAndLeaveEntriesChangeNothing()
{
    QFETCH(QString, type);
    QFETCH(QString, value);
    ChatHarness h;
    ChatScreen* screen = h.open(type == "group" ? h.groupChat() : h.directChat());
    // The toast and the request log are reset after opening, so anything seen from here on comes
    // from the menu choice.
    h.clearToast();
    h.server().clearRequestLog();
    choose(screen, value);
    // The choice is acted on as the menu closes: a dialog, a toast or a write would have begun.
    QVERIFY(Overlay::of(screen)->entriesOf<PopupMenu>().isEmpty());
    QVERIFY(Overlay::of(screen)->entriesOf<ModalDialog>().isEmpty());
    QCOMPARE(h.toast(), std::nullopt);
    // Neither the clearing flag nor the block-write flag may be raised. Together they cover both
    // write paths the menu can start.
    QVERIFY(!screen->state()->menu().isClearing());
    QVERIFY(!screen->state()->block().isWriting());
    QCOMPARE(writes(h), 0);
}

void ConversationMenuTest::clearingAskedAndDeclinedDeletesNothing_data()
{
    // With false, the dialog's cancel button is pressed. With true, the dialog is closed without
    // any button. Both must count as a refusal.
    QTest::addColumn<bool>("dismiss");
    QTest::newRow("Отмена") << false;
    QTest::newRow("dismissed") << true;
}

void ConversationMenuTest::clearingAskedAndDeclinedDeletesNothing()
{
    QFETCH(bool, dismiss);
    ChatHarness h;
    const Chat chat = h.directChat();
    // Three messages from the peer, inserted before opening so the timeline loads all three.
    h.server().insertMessages(chat.id, h.peer().id, 3);
    ChatScreen* screen = h.open(chat);
    choose(screen, "clear_history");
    ModalDialog* dialog = confirmation(screen);
    QVERIFY(dialog);
    // The title, text and confirm label are checked before answering, which ties the dialog to the
    // clearing question.
    QCOMPARE(textOf(dialog, "confirmTitle"), QStringLiteral("Очистить историю?"));
    QCOMPARE(textOf(dialog, "confirmText"), QStringLiteral("Все сообщения в этом чате будут удалены без возможности восстановления"));
    QCOMPARE(dialog->findChild<QPushButton*>(ConfirmDialog::kConfirmButtonName)->text(), QStringLiteral("Очистить"));
    if (dismiss)
        dialog->dismiss();
    else
        press(dialog, ConfirmDialog::kCancelButtonName);
    // The answer is acted on as the dialog closes: a clearing would be under way by now.
    QVERIFY(Overlay::of(screen)->entriesOf<ModalDialog>().isEmpty());
    QVERIFY(!screen->state()->menu().isClearing());
    QCOMPARE(h.toast(), std::nullopt);
    // Both the server rows and the loaded timeline must still hold all three messages.
    QCOMPARE(messageRows(h, chat.id), 3);
    QCOMPARE(screen->state()->timeline().messages().size(), 3);
}

void ConversationMenuTest::clearingEmptiesTheRoom()
{
    ChatHarness h;
    const Chat chat = h.groupChat();
    // The room gets thirty messages, but only twenty load on opening. The clear must also remove
    // the ten the screen never fetched.
    h.server().insertMessages(chat.id, h.peer().id, 30);
    ChatScreen* screen = h.open(chat);
    QCOMPARE(screen->state()->timeline().messages().size(), 20);
    QList<QString> toasts;
    // Every toastShown signal is collected because h.toast() holds only the latest. The progress
    // toast and the result toast must both appear, in that order.
    connect(screen->state(), &ChatScreenState::toastShown, this, [&](ToastIcon, const QString& text) { toasts << text; });
    choose(screen, "clear_history");
    press(confirmation(screen), ConfirmDialog::kConfirmButtonName);
    // The empty-chat view appearing marks the clear as finished on the screen.
    QVERIFY(spinUntil([&] { return screen->emptyView()->isVisible(); }));
    QCOMPARE(messageRows(h, chat.id), 0);
    QCOMPARE(toasts, (QList<QString>{"Очистка истории...", "История очищена"}));
    const MessageTimeline& timeline = screen->state()->timeline();
    QVERIFY(timeline.messages().isEmpty());
    // The list is emptied, and the stored oldest message time is gone too, as for a room that
    // never had messages.
    QVERIFY(!timeline.oldestMessageTime().has_value());
}

void ConversationMenuTest::clearingThatChangedNothingIsAnError_data()
{
    QTest::addColumn<bool>("outsider");
    QTest::addColumn<QString>("toast");
    // A room the signed-in user is not in: it reads as empty and the rules skip every row, so
    // clearing it finds nothing to clear, and the rows stay.
    QTest::newRow("rows kept by the rules") << true << "История очищена";
    // Compared by prefix only, so any text following the expected start does not matter.
    QTest::newRow("server error") << false << "Ошибка очистки: Exception: Ошибка очистки истории: ";
}

void ConversationMenuTest::clearingThatChangedNothingIsAnError()
{
    QFETCH(bool, outsider);
    QFETCH(QString, toast);
    ChatHarness h;
    Chat chat = h.groupChat();
    // For the outsider case, only the room id is swapped: the new room holds the peer and a newly
    // created third user. The name and type of the harness's group chat are kept, and the messages
    // go into whichever room results.
    if (outsider) {
        const QString carol = h.server().createUser("carol", "secret3", "Карина");
        chat.id = h.server().createRoom("group", "Чужая", {h.peer().id, carol});
    }
    h.server().insertMessages(chat.id, h.peer().id, 5);
    ChatScreen* screen = h.open(chat);
    // The failure is set after opening. Only the clearing's DELETE on messages gets the 500, and
    // loading is untouched.
    if (!outsider)
        h.server().failRequests("DELETE", "/rest/v1/messages", 500);
    choose(screen, "clear_history");
    press(confirmation(screen), ConfirmDialog::kConfirmButtonName);
    QVERIFY(spinUntil([&] { return h.toast() && h.toast()->startsWith(toast); }));
    // Five rows stay on the server in both cases. The outsider's timeline is empty because the
    // room reads as empty for the signed-in user. After the server error, the five loaded messages
    // stay on screen.
    QCOMPARE(messageRows(h, chat.id), 5);
    QCOMPARE(screen->state()->timeline().messages().size(), outsider ? 0 : 5);
}

void ConversationMenuTest::secondClearWhileOneRunsStartsNothing()
{
    ChatHarness h;
    const Chat chat = h.directChat();
    h.server().insertMessages(chat.id, h.peer().id, 3);
    ChatScreen* screen = h.open(chat);
    // A 1500 ms delay on the messages DELETE keeps the first clear running while the menu is used
    // a second time. The log is cleared afterwards, so only deletes from the two attempts count.
    h.server().delayRequests("DELETE", "/rest/v1/messages", 1500);
    h.server().clearRequestLog();
    choose(screen, "clear_history");
    press(confirmation(screen), ConfirmDialog::kConfirmButtonName);
    // The second attempt starts only once the first has raised its flag, so it meets a clear in
    // progress.
    QVERIFY(spinUntil([&] { return screen->state()->menu().isClearing(); }));
    // The menu and its confirm dialog still appear during the clear. Only the confirmed second
    // clear must send nothing.
    choose(screen, "clear_history");
    press(confirmation(screen), ConfirmDialog::kConfirmButtonName);
    QVERIFY(spinUntil([&] { return h.toast() == QStringLiteral("История очищена"); }));
    QVERIFY(spinUntil([&] { return !screen->state()->menu().isClearing(); }));
    // Exactly one DELETE: the second confirmation started no request of its own.
    QCOMPARE(h.server().countRequests("DELETE", "/rest/v1/messages"), 1);
}

void ConversationMenuTest::blockConfirmationNamesThePeer_data()
{
    // The peer column picks the setup: the harness's own peer; a new user whose tag mixes Cyrillic
    // letters and an emoji; a users row with a name but no tag; or an id with no users row at all.
    // The last two fall back to the same generic wording after the @.
    QTest::addColumn<QString>("peer");
    QTest::addColumn<QString>("text");
    QTest::newRow("tag") << "bob" << "Вы больше не сможете писать @bob";
    QTest::newRow("Cyrillic and emoji tag") << "борис🙂" << "Вы больше не сможете писать @борис🙂";
    QTest::newRow("users row without a tag") << "no tag" << "Вы больше не сможете писать @пользователю";
    QTest::newRow("no users row") << "no row" << "Вы больше не сможете писать @пользователю";
}

void ConversationMenuTest::blockConfirmationNamesThePeer()
{
    QFETCH(QString, peer);
    QFETCH(QString, text);
    ChatHarness h;
    // peerId stays empty for the first row, which keeps the harness's direct chat. Otherwise, a
    // new direct room joins the signed-in user with that id.
    QString peerId;
    if (peer == "no tag")
        peerId = h.server().createUserRowOnly(QJsonObject{{"name", "Безымянный"}});
    else if (peer == "no row")
        peerId = QStringLiteral("00000000-0000-0000-0000-00000000dead");
    else if (peer != "bob")
        peerId = h.server().createUser(peer, "secret9", "Борис");
    Chat chat = h.directChat();
    if (!peerId.isEmpty())
        chat.id = h.server().createRoom("direct", QString(), {h.me().id, peerId});
    ChatScreen* screen = h.open(chat);
    // The screen finds the other member from the room itself, even when no users row stands behind
    // the id.
    QCOMPARE(screen->state()->block().otherUserId().value_or(QString()), peerId.isEmpty() ? h.peer().id : peerId);
    choose(screen, "block_user");
    ModalDialog* dialog = confirmation(screen);
    QVERIFY(dialog);
    QCOMPARE(textOf(dialog, "confirmTitle"), QStringLiteral("Заблокировать пользователя?"));
    QCOMPARE(textOf(dialog, "confirmText"), text);
    // Cancelled, so neither block rows nor a blocked state may follow.
    press(dialog, ConfirmDialog::kCancelButtonName);
    // The answer is acted on as the dialog closes: a block write would be under way by now.
    QVERIFY(!screen->state()->block().isWriting());
    QCOMPARE(blockRows(h), 0);
    QVERIFY(!screen->state()->block().isBlocked());
}

void ConversationMenuTest::blockFromMenuThenUnblockFromMenuAndBar()
{
    ChatHarness h;
    const Chat chat = h.directChat();
    ChatScreen* screen = h.open(chat);
    // The screen starts unblocked, so the later checks see a real change.
    QVERIFY(!inputBarBlocked(screen));

    choose(screen, "block_user");
    press(confirmation(screen), ConfirmDialog::kConfirmButtonName);
    QVERIFY(toastIs(h, "Пользователь заблокирован"));
    QVERIFY(inputBarBlocked(screen));
    // Both directions, stamped alike.
    const QJsonArray rows = h.server().selectRows(QStringLiteral("blocks"), QUrlQuery{{"select", "*"}});
    QCOMPARE(rows.size(), 2);
    // The first row's blocker is the second row's blocked user. This holds for either order of two
    // mirrored rows.
    QCOMPARE(rows.at(0)["blocker_id"], rows.at(1)["blocked_id"]);
    QCOMPARE(rows.at(0)["created_at"], rows.at(1)["created_at"]);
    // Once blocked, the menu's last entry offers unblocking.
    QCOMPARE(labels(openMenu(screen)).last(), QStringLiteral("Разблокировать"));
    Overlay::of(screen)->entriesOf<PopupMenu>().last()->dismiss();
    // Still the same conversation, now refusing to send.
    QCOMPARE(h.navigator().findChild<ChatScreen*>(), screen);

    // Unblocking from the menu asks nothing.
    choose(screen, "block_user");
    // The same block_user value now acts as an unblock and completes without a dialog.
    QVERIFY(toastIs(h, "Пользователь разблокирован"));
    QVERIFY(Overlay::of(screen)->entriesOf<ModalDialog>().isEmpty());
    // Both mirrored rows are removed by one unblock.
    QCOMPARE(blockRows(h), 0);
    QVERIFY(!inputBarBlocked(screen));
    QCOMPARE(labels(openMenu(screen)).last(), QStringLiteral("Заблокировать"));
    Overlay::of(screen)->entriesOf<PopupMenu>().last()->dismiss();

    // Blocked again, then lifted from the bar.
    choose(screen, "block_user");
    press(confirmation(screen), ConfirmDialog::kConfirmButtonName);
    // The wait is on the bar rather than a toast, to be sure the second block has landed.
    QVERIFY(spinUntil([&] { return inputBarBlocked(screen); }));
    // Clearing the toast means the wait below can only be met by a toast shown after the bar's
    // click.
    h.clearToast();
    screen->findChild<QPushButton*>("unblockButton")->click();
    QVERIFY(toastIs(h, "Пользователь разблокирован"));
    QVERIFY(!inputBarBlocked(screen));
    QCOMPARE(blockRows(h), 0);
}

void ConversationMenuTest::blockWritesThatChangedNothingAreErrors_data()
{
    // The way column picks the write: a block through the menu and its dialog, an unblock through
    // the menu entry, or an unblock through the bar's button.
    QTest::addColumn<QString>("way");
    QTest::addColumn<QString>("toast");
    QTest::newRow("block from the menu") << "block" << "Ошибка блокировки";
    QTest::newRow("unblock from the menu") << "menu" << "Ошибка разблокировки";
    QTest::newRow("unblock from the bar") << "bar" << "Ошибка разблокировки";
}

void ConversationMenuTest::blockWritesThatChangedNothingAreErrors()
{
    QFETCH(QString, way);
    QFETCH(QString, toast);
    ChatHarness h;
    // A room the two share that the server keeps as a group: the screen takes it as direct and
    // finds the peer, but the two share no direct room, so the rules refuse the block's insert
    // and silently skip its delete.
    Chat chat;
    // The room is created as a group holding both users. The Chat handed to the screen claims the
    // direct type and carries the peer's name.
    chat.id = h.server().createRoom("group", QString(), {h.me().id, h.peer().id});
    chat.name = h.peer().name;
    chat.type = QStringLiteral("direct");
    // Only the block row starts unblocked. Both unblock rows start from the two inserted block
    // rows.
    const bool blocked = way != "block";
    if (blocked)
        insertBlock(h);
    ChatScreen* screen = h.open(chat);
    QCOMPARE(screen->state()->block().isBlocked(), blocked);
    if (way == "block") {
        choose(screen, "block_user");
        press(confirmation(screen), ConfirmDialog::kConfirmButtonName);
    } else if (way == "menu") {
        // From a blocked state, the menu entry unblocks at once, so no dialog is answered.
        choose(screen, "block_user");
    } else {
        screen->findChild<QPushButton*>("unblockButton")->click();
    }
    QVERIFY(toastIs(h, toast));
    // After the error toast, the screen keeps its earlier state. The server keeps two rows when
    // blocked and none when not.
    QCOMPARE(screen->state()->block().isBlocked(), blocked);
    QCOMPARE(inputBarBlocked(screen), blocked);
    QCOMPARE(blockRows(h), blocked ? 2 : 0);
}

void ConversationMenuTest::unblockFindingTheBlockLiftedIsDone()
{
    ChatHarness h;
    const Chat chat = h.directChat();
    insertBlock(h);
    ChatScreen* screen = h.open(chat);
    QVERIFY(inputBarBlocked(screen));
    // The other person lifts it meanwhile; this screen still shows it.
    h.deleteAsPeer(QStringLiteral("blocks"), QStringLiteral("blocked_id=eq.") + h.me().id);
    h.deleteAsPeer(QStringLiteral("blocks"), QStringLiteral("blocker_id=eq.") + h.me().id);
    // Both directions are gone before the screen's button is pressed.
    QCOMPARE(blockRows(h), 0);
    // Unlike the group-room case, this one expects the success toast and an open input bar.
    screen->findChild<QPushButton*>("unblockButton")->click();
    QVERIFY(toastIs(h, "Пользователь разблокирован"));
    QVERIFY(!inputBarBlocked(screen));
}

void ConversationMenuTest::secondUnblockPressWhileOneRunsStartsNothing()
{
    ChatHarness h;
    const Chat chat = h.directChat();
    insertBlock(h);
    ChatScreen* screen = h.open(chat);
    // A 1000 ms delay on the blocks DELETE holds the first unblock open while a second bar click
    // and the menu entry are tried.
    h.server().delayRequests("DELETE", "/rest/v1/blocks", 1000);
    h.server().clearRequestLog();
    auto* bar = screen->findChild<QPushButton*>("unblockButton");
    bar->click();
    // This is checked right after the click, without spinning, so the write flag must already be
    // up when click() returns.
    QVERIFY(screen->state()->block().isWriting());
    bar->click();
    // The menu still opens during the write, and choosing its entry must start nothing either.
    choose(screen, "block_user");
    QVERIFY(toastIs(h, "Пользователь разблокирован"));
    QVERIFY(spinUntil([&] { return !screen->state()->block().isWriting(); }));
    // One DELETE in all, from the first click.
    QCOMPARE(h.server().countRequests("DELETE", "/rest/v1/blocks"), 1);
    QCOMPARE(blockRows(h), 0);
}

// QTEST_MAIN supplies main for this test object. The .moc include is needed because the Q_OBJECT
// class is declared in this .cpp file.
QTEST_MAIN(ConversationMenuTest)
#include "conversation_menu_test.moc"
