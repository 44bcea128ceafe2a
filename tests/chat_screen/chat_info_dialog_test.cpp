// The group information dialog against a dev server: what it shows of the room and its
// members, that it fits the window with its member list scrolling, leaving the group (the
// room leaves the chat list), and leaves that the backend answers without changing anything.

#include "chat_harness.h"

#include "nelvik/test/log_capture.h"
#include "screens/chat/header/conversation_menu.h"
#include "services/chat_service.h"
#include "toolkit/confirm_dialog.h"
#include "toolkit/modal_dialog.h"
#include "toolkit/overlay.h"
#include "toolkit/popup_menu.h"
#include "widgets/chat_manage/chat_info_state.h"
#include "widgets/chat_manage/chat_info_widget.h"
#include "widgets/profile/profile_dialog.h"
#include "widgets/profile/profile_dialog_state.h"

#include <QJsonArray>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>
#include <QToolButton>
#include <QUrlQuery>
#include <QtTest>

using namespace nelvik;
using namespace nelvik::app;
using nelvik::test::ChatHarness;
using nelvik::test::await;
using nelvik::test::spinUntil;

namespace {

// Opens the information dialog over the navigator for the room and the identity given, then spins
// until its state has stopped loading. It returns nullptr if loading never ends, which each test
// checks with QVERIFY(dialog).
ModalDialog* openInfo(ChatHarness& h, const QString& chatId, const QString& userId)
{
    ModalDialog* dialog = ChatInfoWidget::open(&h.navigator(), chatId, userId);
    auto* info = qobject_cast<ChatInfoWidget*>(dialog->content());
    if (!spinUntil([info] { return !info->state()->isLoading(); }))
        return nullptr;
    return dialog;
}

// The dialog's result once it has finished; the dialog itself is deleted soon after.
std::shared_ptr<std::optional<QVariant>> watch(ModalDialog* dialog)
{
    // The result lives in a shared_ptr because the dialog deletes itself soon after it finishes.
    // The test keeps the value, and the connection's context is the dialog, so the connection goes
    // away with the dialog.
    auto result = std::make_shared<std::optional<QVariant>>();
    QObject::connect(dialog, &ModalDialog::finished, dialog, [result](const QVariant& r) { *result = r; });
    return result;
}

ChatInfoWidget* infoOf(ModalDialog* dialog)
{
    return qobject_cast<ChatInfoWidget*>(dialog->content());
}

QLabel* label(ModalDialog* dialog, const char* name)
{
    return dialog->findChild<QLabel*>(name);
}

ModalDialog* confirmation(QWidget* context)
{
    // Each spin scans every modal entry on the overlay and keeps the last one that holds a
    // ConfirmDialog. It returns nullptr if none shows up before spinUntil gives up.
    ModalDialog* found = nullptr;
    spinUntil([&] {
        for (ModalDialog* d : Overlay::of(context)->entriesOf<ModalDialog>())
            if (qobject_cast<ConfirmDialog*>(d->content()))
                found = d;
        return found != nullptr;
    });
    return found;
}

bool isMember(ChatHarness& h, const QString& roomId, const QString& userId)
{
    // Membership is read straight from the server's room_participants rows by room and profile. It
    // does not rely on anything the dialog shows.
    return !h.server().selectRows(QStringLiteral("room_participants"),
                                  QUrlQuery{{"room_id", "eq." + roomId}, {"profile_id", "eq." + userId}})
                .isEmpty();
}

} // namespace

// Each slot builds its own ChatHarness, so every case starts on a fresh dev server with alice
// signed in and bob as the peer.
class ChatInfoDialogTest : public QObject {
    Q_OBJECT
private slots:
    void showsTheRoom_data();
    void showsTheRoom();
    void membersAsRead();
    void fitsTheWindowAndScrolls_data();
    void fitsTheWindowAndScrolls();
    void menuAndTitleOpenIt();
    void leavingRemovesTheRoomFromTheChatList();
    void cancelledLeaveKeepsTheDialog();
    void leaveAfterAFailedLoadStillLeaves();
    void leaveThatChangedNothingKeepsTheDialogOpen();
    void secondLeaveWhileOneRunsStartsNothing();
};

void ChatInfoDialogTest::showsTheRoom_data()
{
    QTest::addColumn<QJsonObject>("columns");
    QTest::addColumn<QString>("initial");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("descriptionShown");
    QTest::addColumn<QString>("description");
    QTest::addColumn<QString>("tag"); // empty: no tag block
    // "Д" is the capitalised first letter of the name. The tag is shown with a leading "@".
    QTest::newRow("full") << QJsonObject{{"name", "дизайн"}, {"description", "Макеты и ревью"}, {"tag", "дизайн_2026"}}
                          << "Д" << "дизайн" << true << "Макеты и ревью" << "@дизайн_2026";
    // Empty texts still show the description label, with empty text. An empty name gives the "?"
    // initial.
    QTest::newRow("empty texts") << QJsonObject{{"name", ""}, {"description", ""}, {"tag", ""}}
                                 << "?" << "" << true << "" << "";
    // The initial is the whole emoji, both UTF-16 units of it. Without a description column the
    // description label is hidden.
    QTest::newRow("emoji name, no description or tag") << QJsonObject{{"name", "🎉 Праздник"}}
                                                        << "🎉" << "🎉 Праздник" << false << "" << "";
    // The flag is used only by the test: the dialog is opened on an id that has no room row, and
    // it falls back to its default title.
    QTest::newRow("no room row") << QJsonObject{{"missing", true}} << "?" << "Без названия" << false << "" << "";
}

void ChatInfoDialogTest::showsTheRoom()
{
    QFETCH(QJsonObject, columns);
    QFETCH(QString, initial);
    QFETCH(QString, name);
    QFETCH(bool, descriptionShown);
    QFETCH(QString, description);
    QFETCH(QString, tag);
    ChatHarness h;
    QString roomId = QStringLiteral("no-such-room");
    // createRoom takes the name as its own argument. The name is removed from the extra columns so
    // it is not given twice.
    if (!columns.contains("missing")) {
        QJsonObject extra = columns;
        extra.remove("name");
        roomId = h.server().createRoom("group", columns.value("name").toString(), {h.me().id, h.peer().id}, extra);
    }
    ModalDialog* dialog = openInfo(h, roomId, h.me().id);
    QVERIFY(dialog);
    ChatInfoState* state = infoOf(dialog)->state();
    QCOMPARE(state->roomInitial(), initial);
    QCOMPARE(label(dialog, "chatInfoName")->text(), name);
    QCOMPARE(label(dialog, "chatInfoDescription")->isVisible(), descriptionShown);
    QCOMPARE(label(dialog, "chatInfoDescription")->text(), description);
    QCOMPARE(label(dialog, "chatInfoTag")->isVisible(), !tag.isEmpty());
    if (!tag.isEmpty())
        QCOMPARE(label(dialog, "chatInfoTag")->text(), tag);
    // A missing room lists no members. Otherwise alice and bob are listed.
    QCOMPARE(infoOf(dialog)->memberList()->count(), columns.contains("missing") ? 0 : 2);
    // The leave button shows even when the room was not found.
    QVERIFY(dialog->findChild<QPushButton*>("leaveGroupButton")->isVisible());
    dialog->findChild<QPushButton*>("closeButton")->click();
    // The close button finishes the dialog at once, without waiting on the event loop.
    QVERIFY(dialog->isDone());
}

void ChatInfoDialogTest::membersAsRead()
{
    ChatHarness h;
    // Only a users row is made here, with a name and no tag. The next one has a tag and no name.
    const QString dave = h.server().createUserRowOnly(QJsonObject{{"name", "Давид"}});
    const QString nameless = h.server().createUserRowOnly(QJsonObject{{"tag", "безымянный"}});
    const QString ghost = QStringLiteral("00000000-0000-0000-0000-00000000dead");
    // The members are given in the order bob, alice, dave, ghost, nameless. The ghost id has no
    // users row anywhere.
    const QString roomId = h.server().createRoom("group", "Команда", {h.peer().id, h.me().id, dave, ghost, nameless});
    ModalDialog* dialog = openInfo(h, roomId, h.me().id);
    QVERIFY(dialog);
    const QList<ChatInfoState::MemberRow> rows = infoOf(dialog)->state()->memberRows();
    // The member without a users row is left out; the rest in the order read.
    QStringList ids, names, tags, mine;
    for (const auto& row : rows) {
        ids << row.profileId;
        names << row.initial + " " + row.name;
        tags << row.tag.value_or("<none>");
        if (row.isMe)
            mine << row.profileId;
    }
    QCOMPARE(ids, (QStringList{h.peer().id, h.me().id, dave, nameless}));
    // Each entry is the initial, a space and the name. The member without a name falls back to "?"
    // and "Пользователь".
    QCOMPARE(names, (QStringList{"Б Боб", "А Алиса", "Д Давид", "? Пользователь"}));
    QCOMPARE(tags, (QStringList{"bob", "alice", "<none>", "безымянный"}));
    // Only the profile id that matches the identity passed to openInfo is flagged as the user's
    // own.
    QCOMPARE(mine, QStringList{h.me().id});
    QCOMPARE(infoOf(dialog)->memberList()->count(), 4);
}

void ChatInfoDialogTest::fitsTheWindowAndScrolls_data()
{
    QTest::addColumn<QSize>("window");
    QTest::addColumn<int>("members");
    QTest::newRow("1280x720, 300 members") << QSize(1280, 720) << 300;
    QTest::newRow("800x600, 300 members") << QSize(800, 600) << 300;
    // With no members besides alice, the list cannot scroll, so the scroll checks are skipped.
    QTest::newRow("1280x720, no members") << QSize(1280, 720) << 0;
}

void ChatInfoDialogTest::fitsTheWindowAndScrolls()
{
    QFETCH(QSize, window);
    QFETCH(int, members);
    ChatHarness h;
    h.window().resize(window);
    QStringList ids;
    // Each member is a users row with a numbered name and tag, for example "Участник 0" and
    // "member0".
    for (int i = 0; i < members; ++i)
        ids << h.server().createUserRowOnly(QJsonObject{{"name", QStringLiteral("Участник %1").arg(i)},
                                                        {"tag", QStringLiteral("member%1").arg(i)}});
    // The signed-in user is one of the group, as in every room the app opens: only members read
    // a room's members.
    const QString roomId = h.server().createRoom("group", "Большая группа", QStringList(ids) << h.me().id);
    ModalDialog* dialog = openInfo(h, roomId, h.me().id);
    QVERIFY(dialog);
    QListWidget* list = infoOf(dialog)->memberList();
    // There is one more row than `members` because alice was added to the room as well.
    QCOMPARE(list->count(), members + 1);
    // The card's size is read only after the dialog is visible, once layout has run.
    QTRY_VERIFY(dialog->card()->isVisible());
    const QRect card = dialog->card()->geometry();
    // The card must fit in the window minus the dialog's margin on each side, above and below.
    QVERIFY2(card.height() <= window.height() - 2 * dialog->options().margin,
             qPrintable(QStringLiteral("card %1 high in a %2 px window").arg(card.height()).arg(window.height())));
    // The card is never wider than 500 px, whatever the window's width.
    QVERIFY(card.width() <= 500);
    // The buttons stay in view; the list scrolls instead.
    auto* close = dialog->findChild<QPushButton*>("closeButton");
    QVERIFY(close->isVisible());
    // The bottom edge of the close button, mapped into the card's coordinates, must not pass the
    // card's height. This means the button sits wholly inside the card.
    QVERIFY(close->mapTo(dialog->card(), QPoint(0, close->height())).y() <= card.height());
    if (members > 0) {
        // A maximum above zero means the rows overflow the list, so the list scrolls instead of
        // the card growing.
        QVERIFY(list->verticalScrollBar()->maximum() > 0);
        list->scrollToBottom();
        // The scroll may settle over several turns, so the check retries.
        QTRY_VERIFY(list->verticalScrollBar()->value() == list->verticalScrollBar()->maximum());
    }
}

void ChatInfoDialogTest::menuAndTitleOpenIt()
{
    ChatHarness h;
    ChatScreen* screen = h.open(h.groupChat());
    screen->findChild<QToolButton*>("menuButton")->click();
    QTRY_VERIFY(!Overlay::of(screen)->entriesOf<PopupMenu>().isEmpty());
    // The last popup is chosen because the overlay may hold more than one entry.
    Overlay::of(screen)->entriesOf<PopupMenu>().last()->choose(ConversationMenu::kInfo);
    QTRY_VERIFY(!Overlay::of(screen)->entriesOf<ModalDialog>().isEmpty());
    ModalDialog* dialog = Overlay::of(screen)->entriesOf<ModalDialog>().last();
    QVERIFY(infoOf(dialog));
    QTRY_COMPARE(label(dialog, "chatInfoName")->text(), QStringLiteral("Команда"));
    dialog->dismiss();
    // Waiting until the overlay is empty makes sure the second way in, below, opens a new dialog.
    QTRY_VERIFY(Overlay::of(screen)->entriesOf<ModalDialog>().isEmpty());

    // A click on the title area of the conversation is the second way the dialog opens.
    QTest::mouseClick(screen->findChild<QWidget*>("chatTitleArea"), Qt::LeftButton);
    QTRY_VERIFY(!Overlay::of(screen)->entriesOf<ModalDialog>().isEmpty());
    dialog = Overlay::of(screen)->entriesOf<ModalDialog>().last();
    QVERIFY(infoOf(dialog));
    QTRY_VERIFY(!infoOf(dialog)->state()->isLoading());

    // A member row opens that member's profile card over the dialog.
    QListWidget* list = infoOf(dialog)->memberList();
    QTRY_VERIFY(list->isVisible() && list->count() == 2);
    // The member order comes from the server's read, so bob's row is taken from memberRows rather
    // than assumed to be first.
    const int bobRow = infoOf(dialog)->state()->memberRows().at(0).profileId == h.peer().id ? 0 : 1;
    // The click lands at the centre of bob's row, in viewport coordinates, where the list takes
    // its mouse events.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(bobRow)).center());
    ProfileDialog* card = nullptr;
    // The lambda scans the overlay again on every QTRY retry, until a modal entry holds a
    // ProfileDialog.
    QTRY_VERIFY((card = [&]() -> ProfileDialog* {
        for (ModalDialog* d : Overlay::of(screen)->entriesOf<ModalDialog>())
            if (auto* p = qobject_cast<ProfileDialog*>(d->content()))
                return p;
        return nullptr;
    }()) != nullptr);
    QCOMPARE(card->state()->user.id, h.peer().id);
}

void ChatInfoDialogTest::leavingRemovesTheRoomFromTheChatList()
{
    ChatHarness h;
    // A direct room is created alongside the group, so the chat list still has one room to check
    // after the leave.
    const Chat group = h.groupChat();
    const Chat direct = h.directChat();
    ChatScreen* screen = h.open(group);
    ModalDialog* dialog = openInfo(h, group.id, h.me().id);
    QVERIFY(dialog);
    // The watch starts before the leave, so the dialog's result is caught even though the dialog
    // deletes itself afterwards.
    const auto finished = watch(dialog);
    dialog->findChild<QPushButton*>("leaveGroupButton")->click();
    ModalDialog* ask = confirmation(&h.navigator());
    QVERIFY(ask);
    QCOMPARE(ask->findChild<QLabel*>("confirmTitle")->text(), QStringLiteral("Выйти из группы?"));
    QCOMPARE(ask->findChild<QLabel*>("confirmText")->text(), QStringLiteral("Вы больше не сможете писать в этот чат"));
    QCOMPARE(ask->findChild<QPushButton*>(ConfirmDialog::kConfirmButtonName)->text(), QStringLiteral("Выйти"));
    ask->findChild<QPushButton*>(ConfirmDialog::kConfirmButtonName)->click();
    QTRY_VERIFY(finished->has_value());
    // A finished leave ends the dialog with true.
    QCOMPARE(**finished, QVariant(true));
    QVERIFY(!isMember(h, group.id, h.me().id));
    QVERIFY(isMember(h, group.id, h.peer().id));
    ChatService chats;
    QList<Chat> list;
    // The list is read again from the server through ChatService. The pointers go in as parameters
    // so the coroutine frame holds them.
    await([](ChatService* s, QList<Chat>* out) -> Task<void> { *out = co_await s->getMyChats(); }(&chats, &list));
    QStringList ids;
    for (const Chat& c : list)
        ids << c.id;
    QCOMPARE(ids, QStringList{direct.id});
    // The conversation itself stays open.
    QCOMPARE(h.navigator().findChild<ChatScreen*>(), screen);
}

void ChatInfoDialogTest::cancelledLeaveKeepsTheDialog()
{
    ChatHarness h;
    const Chat group = h.groupChat();
    ModalDialog* dialog = openInfo(h, group.id, h.me().id);
    QVERIFY(dialog);
    dialog->findChild<QPushButton*>("leaveGroupButton")->click();
    ModalDialog* ask = confirmation(&h.navigator());
    QVERIFY(ask);
    // The confirmation and the info dialog are watched separately, so the test can tell that only
    // the confirmation ended.
    const auto answered = watch(ask);
    const auto finished = watch(dialog);
    ask->findChild<QPushButton*>(ConfirmDialog::kCancelButtonName)->click();
    QTRY_VERIFY(answered->has_value());
    // Cancelling leaves the information dialog unfinished and the membership unchanged.
    QVERIFY(!finished->has_value());
    QVERIFY(isMember(h, group.id, h.me().id));
}

void ChatInfoDialogTest::leaveAfterAFailedLoadStillLeaves()
{
    ChatHarness h;
    const Chat group = h.groupChat();
    test::LogCapture log("nelvik.app.chatinfo");
    // Every GET of rooms fails with 500, so loading ends with the fallback title, no members and a
    // single logged error.
    h.server().failRequests("GET", "/rest/v1/rooms", 500);
    ModalDialog* dialog = openInfo(h, group.id, h.me().id);
    QVERIFY(dialog);
    QCOMPARE(label(dialog, "chatInfoName")->text(), QStringLiteral("Без названия"));
    QCOMPARE(infoOf(dialog)->memberList()->count(), 0);
    // Exactly one line is logged, with the load-error prefix, even though the load failed.
    QVERIFY(log.lines().size() == 1 && log.lines().first().startsWith(QStringLiteral("Ошибка загрузки: Exception: ")));
    const auto finished = watch(dialog);
    dialog->findChild<QPushButton*>("leaveGroupButton")->click();
    confirmation(&h.navigator())->findChild<QPushButton*>(ConfirmDialog::kConfirmButtonName)->click();
    QTRY_VERIFY(finished->has_value());
    QCOMPARE(**finished, QVariant(true));
    // Leaving still removes alice even though nothing of the room could be read.
    QVERIFY(!isMember(h, group.id, h.me().id));
}

void ChatInfoDialogTest::leaveThatChangedNothingKeepsTheDialogOpen()
{
    ChatHarness h;
    const Chat group = h.groupChat();
    test::LogCapture log("nelvik.app.chatinfo");
    // The stored identity is bob's while the session is alice's: the rules skip the delete.
    ModalDialog* dialog = openInfo(h, group.id, h.peer().id);
    QVERIFY(dialog);
    const auto finished = watch(dialog);
    dialog->findChild<QPushButton*>("leaveGroupButton")->click();
    confirmation(&h.navigator())->findChild<QPushButton*>(ConfirmDialog::kConfirmButtonName)->click();
    // When no row was removed, the dialog logs its own error, stays open and clears its leaving
    // flag.
    QTRY_VERIFY(log.contains(QStringLiteral("Ошибка выхода: Exception: участие в группе не удалено")));
    QVERIFY(!finished->has_value());
    QVERIFY(!infoOf(dialog)->state()->isLeaving());
    QVERIFY(isMember(h, group.id, h.peer().id));
}

void ChatInfoDialogTest::secondLeaveWhileOneRunsStartsNothing()
{
    ChatHarness h;
    const Chat group = h.groupChat();
    ModalDialog* dialog = openInfo(h, group.id, h.me().id);
    QVERIFY(dialog);
    const auto finished = watch(dialog);
    // Every participant DELETE is held for 1000 ms so the second press comes while the first leave
    // is still running. The request log is cleared so the count below covers only these presses.
    h.server().delayRequests("DELETE", "/rest/v1/room_participants", 1000);
    h.server().clearRequestLog();
    for (int press = 0; press < 2; ++press) {
        dialog->findChild<QPushButton*>("leaveGroupButton")->click();
        ModalDialog* ask = confirmation(&h.navigator());
        QVERIFY(ask);
        const auto answered = watch(ask);
        ask->findChild<QPushButton*>(ConfirmDialog::kConfirmButtonName)->click();
        QTRY_VERIFY(answered->has_value());
        // Each confirmation leaves the state marked as leaving while the delayed DELETE is still
        // on its way.
        QVERIFY(infoOf(dialog)->state()->isLeaving());
    }
    QTRY_VERIFY(finished->has_value());
    // Two confirmed presses produced exactly one DELETE.
    QCOMPARE(h.server().countRequests("DELETE", "/rest/v1/room_participants"), 1);
    QVERIFY(!isMember(h, group.id, h.me().id));
}

QTEST_MAIN(ChatInfoDialogTest)
#include "chat_info_dialog_test.moc"
