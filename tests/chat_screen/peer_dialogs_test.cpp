// The direct conversation's information dialog and the profile card against a dev server:
// what they show of the other person (missing rows, missing tags, Cyrillic and emoji to
// copy), their live presence and role, block and unblock with the rows on the server, the
// writes that change nothing, a second press, and the channels that must end with the
// dialog also when its load or join finishes after the close. A second client process
// lifts and sets the block from its own dialog.

#include "chat_harness.h"
#include "peer_client.h"

#include "models/backend_schema.h"
#include "models/timestamp.h"
#include "nelvik/backend/backend_client.h"
#include "screens/chat/compose/input_bar.h"
#include "services/conversation_service.h"
#include "toolkit/confirm_dialog.h"
#include "toolkit/modal_dialog.h"
#include "toolkit/overlay.h"
#include "toolkit/snack_bar.h"
#include "widgets/chat_manage/direct_chat_info_widget_state.h"
#include "widgets/message_bubble/message_bubble_actions.h"
#include "widgets/chat_manage/direct_chat_info_widget.h"
#include "widgets/profile/peer_avatar.h"
#include "widgets/profile/profile_dialog.h"
#include "widgets/profile/profile_dialog_state.h"
#include "widgets/toast/toast_widget.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QJsonArray>
#include <QLabel>
#include <QPushButton>
#include <QtTest>

#include <cstdio>

using namespace nelvik;
using namespace nelvik::app;
using nelvik::test::ChatHarness;
using nelvik::test::DevServer;
using nelvik::test::await;
using nelvik::test::spinUntil;

namespace {

using Joined = backend::RealtimeChannel::State;

// The open dialog whose content has that name.
QPointer<ModalDialog> dialogWith(QWidget* context, const char* contentName)
{
    // A context with no overlay has no dialogs. Dialogs already done are skipped, so one being
    // dismissed is never returned; the first live match wins.
    Overlay* overlay = Overlay::of(context);
    if (!overlay)
        return nullptr;
    for (ModalDialog* dialog : overlay->entriesOf<ModalDialog>())
        if (!dialog->isDone() && dialog->content() && dialog->content()->objectName() == QLatin1String(contentName))
            return dialog;
    return nullptr;
}

DirectChatInfoWidget* infoOf(ModalDialog* dialog)
{
    return qobject_cast<DirectChatInfoWidget*>(dialog->content());
}

template <typename T>
T* child(QWidget* parent, const char* name)
{
    // A missing child aborts the whole test program with its name, instead of failing later on a
    // null pointer.
    T* found = parent->findChild<T*>(QLatin1String(name));
    if (!found)
        qFatal("no child %s", name);
    return found;
}

QString snackText()
{
    // Empty when no snack bar is showing, which tests compare against for "no message".
    SnackBar* bar = SnackBar::current();
    return bar ? bar->text() : QString();
}

QStringList clientChannelNames()
{
    QStringList names;
    // Lists the channels the process-wide realtime client still holds. Tests check that a dialog's
    // channel name is gone from here once the dialog closes.
    for (backend::RealtimeChannel* channel : backend::BackendClient::instance().realtime().channels())
        names << channel->name();
    return names;
}

int blockRows(DevServer& server, const QString& a, const QString& b)
{
    // Counts blocks rows between a and b in either direction. 0 means no block; 2 means both
    // directions, which is what a block from the dialog writes.
    const QJsonArray rows = server.selectRows(QStringLiteral("blocks"),
                                              QUrlQuery{{QStringLiteral("or"), QStringLiteral("(") + schema::blocks::bothDirectionsFilter(a, b) + QStringLiteral(")")}});
    return int(rows.size());
}

void blockBothWays(DevServer& server, const QString& a, const QString& b)
{
    // Both rows share one timestamp and go straight to the server, so the client learns of them
    // only when it reads again.
    const QString at = Timestamp::now().toBackendString();
    server.insertRows(QStringLiteral("blocks"), QJsonArray{QJsonObject{{"blocker_id", a}, {"blocked_id", b}, {"created_at", at}},
                                                           QJsonObject{{"blocker_id", b}, {"blocked_id", a}, {"created_at", at}}});
}

// Opens the direct dialog over the screen and waits for its load to end.
QPointer<ModalDialog> openLoaded(ChatScreen* screen)
{
    // Returns null when no dialog opened or its load did not end within spinUntil's wait.
    screen->openInformation();
    QPointer<ModalDialog> dialog = dialogWith(screen, "directChatInfo");
    if (dialog && !spinUntil([&] { return !infoOf(dialog)->state()->isLoading(); }))
        return nullptr;
    return dialog;
}

// A request through the process-wide client after answers the server has already sent: once
// it is back, their continuations have run too.
void roundTrip(const QString& roomId)
{
    // The count itself is thrown away; only the wait for its answer matters.
    await([](QString room) -> Task<void> { co_await ConversationService().countParticipants(room); }(roomId));
}

bool joined(backend::RealtimeChannel* channel)
{
    return channel && channel->state() == Joined::Joined;
}

// --- the second client ---

// Signs in as bob, opens the direct room, lifts the block from its information dialog and
// sets it again, printing what its screen shows after each step.
int runPeer(const QStringList& arguments)
{
    // Expects exactly the room id, bob's user id and his email. Any other count exits with 64
    // before signing in.
    if (arguments.size() != 3)
        return 64;
    nelvik::test::PeerSession session(arguments.at(1), arguments.at(2));
    auto* screen = new ChatScreen(nelvik::test::PeerSession::directChat(arguments.at(0)), session.me());
    session.navigator().replaceAll(screen);
    BlockState& block = screen->state()->block();
    // Exit codes 2–7 each name the step that failed. The parent sees the code in failureReport.
    if (!spinUntil([&] { return screen->state()->timeline().initialLoadDone(); }))
        return 2;
    // The parent reads these lines from stdout. "START 1" means the block the parent set was seen
    // by this client on opening.
    std::printf("START %d\n", int(block.isBlocked()));

    QPointer<ModalDialog> dialog = openLoaded(screen);
    if (!dialog || !infoOf(dialog)->state()->isBlocked())
        return 3;
    // Unblocking asks no question, so this click alone must close the dialog and clear the
    // screen's block.
    child<QPushButton>(dialog->content(), "directInfoBlock")->click();
    if (!spinUntil([&] { return !dialog && !block.isBlocked(); }))
        return 4;
    std::printf("UNBLOCKED %s\n", qPrintable(snackText()));

    dialog = openLoaded(screen);
    if (!dialog || infoOf(dialog)->state()->isBlocked())
        return 5;
    child<QPushButton>(dialog->content(), "directInfoBlock")->click();
    // Blocking does ask: the confirm dialog must be open over the screen before its confirm button
    // is pressed.
    QPointer<ModalDialog> confirm = dialogWith(screen, "confirmDialog");
    if (!confirm)
        return 6;
    child<QPushButton>(confirm->content(), ConfirmDialog::kConfirmButtonName)->click();
    if (!spinUntil([&] { return !dialog && block.isBlocked(); }))
        return 7;
    std::printf("BLOCKED %s\n", qPrintable(snackText()));
    // Flushed so all three lines reach the pipe before the process ends.
    std::fflush(stdout);
    return 0;
}

} // namespace

class PeerDialogsTest : public QObject {
    Q_OBJECT
private slots:
    void phoneFormat_data();
    void phoneFormat();
    void verificationBadge_data();
    void verificationBadge();

    void directDialogShowsThePeer_data();
    void directDialogShowsThePeer();
    void directDialogWithoutPeerOrRow_data();
    void directDialogWithoutPeerOrRow();
    void loadFailureOffersRetry();
    void copyTagAndPhone();
    void presenceFollowsLiveAndNothingElse();

    void blockAndUnblockFromTheDialog();
    void writeThatChangesNothingIsAFailure();
    void unblockFindingTheBlockLiftedIsDone();
    void secondPressStartsNothing();
    void channelEndsWithTheDialog_data();
    void channelEndsWithTheDialog();

    void cardFollowsPresenceAndRole();
    void cardOfAUserWithoutRow();
    void cardChannelEndsWithTheCard();
    void avatarTapOpensTheCard();

    void blockLiftedAndSetByTheOtherClient();
};

void PeerDialogsTest::phoneFormat_data()
{
    // An invalid QVariant stands for no phone at all (std::nullopt), distinct from the
    // empty-string row.
    QTest::addColumn<QVariant>("phone"); // invalid: no phone
    QTest::addColumn<QString>("shown");
    // Any characters other than the ASCII digits 0–9 are dropped. Eleven digits starting with 8 or
    // 7 become "+7 (912) 345-67-89". Ten, twelve, or eleven starting with another digit are shown
    // exactly as stored.
    QTest::newRow("eleven digits from 8, written loosely") << QVariant("8 (912) 345-67-89") << "+7 (912) 345-67-89";
    QTest::newRow("leading plus and 7") << QVariant("+7 912 345 67 89") << "+7 (912) 345-67-89";
    QTest::newRow("bare digits") << QVariant("79123456789") << "+7 (912) 345-67-89";
    QTest::newRow("emoji and Cyrillic between the digits") << QVariant("тел. 8 912 🙂 345 67 89") << "+7 (912) 345-67-89";
    QTest::newRow("ten digits as stored") << QVariant("912 345-67-89") << "912 345-67-89";
    QTest::newRow("eleven digits from 5 as stored") << QVariant("+5 912 345 67 89") << "+5 912 345 67 89";
    QTest::newRow("twelve digits as stored") << QVariant("+7 912 345 67 890") << "+7 912 345 67 890";
    QTest::newRow("Arabic-Indic digits are not 0-9") << QVariant(QString::fromUtf8("٨٩١٢٣٤٥٦٧٨٩")) << QString::fromUtf8("٨٩١٢٣٤٥٦٧٨٩");
    // Both empty and absent show the same placeholder.
    QTest::newRow("empty") << QVariant("") << "Не указан";
    QTest::newRow("none") << QVariant() << "Не указан";
}

void PeerDialogsTest::phoneFormat()
{
    QFETCH(QVariant, phone);
    QFETCH(QString, shown);
    // Turns the row's QVariant into the optional the formatter takes.
    const std::optional<QString> value = phone.isValid() ? std::optional<QString>(phone.toString()) : std::nullopt;
    QCOMPARE(DirectChatInfoWidgetState::_formatPhone(value), shown);
}

void PeerDialogsTest::verificationBadge_data()
{
    QTest::addColumn<QVariant>("role");
    QTest::addColumn<bool>("badge");
    QTest::addColumn<QColor>("color");
    // Six roles get a badge, each with its own colour. Matching is case-sensitive ("Owner" gets
    // none), and "banned" and no role get none.
    QTest::newRow("owner, purple") << QVariant("owner") << true << QColor(0xFF9C27B0);
    QTest::newRow("admin, red") << QVariant("admin") << true << QColor(0xFFF44336);
    QTest::newRow("official, blue") << QVariant("official") << true << QColor(0xFF2196F3);
    QTest::newRow("moderator, green") << QVariant("moderator") << true << QColor(0xFF4CAF50);
    QTest::newRow("poop, brown") << QVariant("poop") << true << QColor(0xFF795548);
    QTest::newRow("premium, yellow") << QVariant("premium") << true << QColor(0xFFFFEB3B);
    QTest::newRow("banned") << QVariant("banned") << false << QColor();
    QTest::newRow("other case") << QVariant("Owner") << false << QColor();
    QTest::newRow("none") << QVariant() << false << QColor();
}

void PeerDialogsTest::verificationBadge()
{
    QFETCH(QVariant, role);
    QFETCH(bool, badge);
    QFETCH(QColor, color);
    const std::optional<QString> value = role.isValid() ? std::optional<QString>(role.toString()) : std::nullopt;
    QCOMPARE(ProfileDialogState::_shouldShowVerification(value), badge);
    // The colour is compared only for rows that show a badge.
    if (badge)
        QCOMPARE(ProfileDialogState::_getVerificationColor(value), color);
}

void PeerDialogsTest::directDialogShowsThePeer_data()
{
    QTest::addColumn<QJsonObject>("columns");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("letter");
    QTest::addColumn<QString>("tag");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("phone"); // empty: no phone card
    // Rows cover the fallbacks. A null name shows "Пользователь", but an empty one stays empty.
    // Both give "?" as the avatar letter. A null or empty tag shows "@нет_тега". Status matching
    // is case-sensitive and blank, so "Online" and "  " show offline.
    QTest::newRow("everything") << QJsonObject{{"name", "дмитрий"}, {"tag", "дима_🦊"}, {"status", "online"}, {"phone", "89123456789"}}
                                << "дмитрий" << "Д" << "@дима_🦊" << "В сети" << "+7 (912) 345-67-89";
    QTest::newRow("no tag, busy, phone kept as stored")
        << QJsonObject{{"name", "Ира"}, {"tag", QJsonValue::Null}, {"status", "busy"}, {"phone", "12-34"}} << "Ира" << "И"
        << "@нет_тега" << "Занят" << "12-34";
    QTest::newRow("empty name and tag, blank status, empty phone")
        << QJsonObject{{"name", ""}, {"tag", ""}, {"status", "  "}, {"phone", ""}} << "" << "?" << "@нет_тега" << "Не в сети" << "";
    QTest::newRow("no name, other-case status")
        << QJsonObject{{"name", QJsonValue::Null}, {"tag", "x"}, {"status", "Online"}} << "Пользователь" << "?" << "@x" << "Не в сети" << "";
    QTest::newRow("away") << QJsonObject{{"name", "Ян"}, {"tag", "yan"}, {"status", "away"}} << "Ян" << "Я" << "@yan" << "Отошёл" << "";
}

void PeerDialogsTest::directDialogShowsThePeer()
{
    QFETCH(QJsonObject, columns);
    QFETCH(QString, name);
    QFETCH(QString, letter);
    QFETCH(QString, tag);
    QFETCH(QString, status);
    QFETCH(QString, phone);
    ChatHarness h;
    // The peer is built from the row's columns only. The room is made directly with both ids, and
    // chat.name is set to the name the dialog is expected to show.
    const QString peer = h.server().createUserRowOnly(columns);
    Chat chat;
    chat.id = h.server().createRoom("direct", "", {h.me().id, peer});
    chat.type = "direct";
    chat.name = name;
    ChatScreen* screen = h.open(chat);
    QPointer<ModalDialog> dialog = openLoaded(screen);
    QVERIFY(dialog);
    QWidget* content = dialog->content();
    QVERIFY(!infoOf(dialog)->state()->error());
    QCOMPARE(child<QLabel>(content, "directInfoName")->text(), name);
    QCOMPARE(content->findChild<PeerAvatar*>()->letter(), letter);
    QCOMPARE(child<QPushButton>(content, "directInfoTag")->text(), tag);
    QCOMPARE(child<QLabel>(content, "directInfoStatus")->text(), status);
    // isVisibleTo checks the phone card against its content widget, independent of whether the
    // window itself is visible.
    QCOMPARE(child<QWidget>(content, "directInfoPhoneCard")->isVisibleTo(content), !phone.isEmpty());
    if (!phone.isEmpty())
        QCOMPARE(child<QLabel>(content, "directInfoPhone")->text(), phone);
    // Nobody is blocked in this test, so the button offers blocking.
    QCOMPARE(child<QPushButton>(content, "directInfoBlock")->text(), QStringLiteral("Заблокировать"));
}

void PeerDialogsTest::directDialogWithoutPeerOrRow_data()
{
    QTest::addColumn<bool>("peerInRoom");
    QTest::addColumn<QString>("error");
    QTest::addColumn<bool>("channel");
    QTest::newRow("alone in the room") << false << "Участник не найден" << false;
    // The presence channel is made all the same, so a row made later would show.
    QTest::newRow("participant without a users row") << true << "Пользователь не найден" << true;
}

void PeerDialogsTest::directDialogWithoutPeerOrRow()
{
    QFETCH(bool, peerInRoom);
    QFETCH(QString, error);
    QFETCH(bool, channel);
    ChatHarness h;
    QStringList members{h.me().id};
    // The ghost's row is made in both rows but joins the room only in the second. There its users
    // row is deleted afterwards, leaving a participant without a row.
    const QString ghost = h.server().createUserRowOnly(QJsonObject{{"name", "призрак"}});
    Chat chat;
    chat.id = h.server().createRoom("direct", "", members);
    chat.type = "direct";
    if (peerInRoom) {
        h.server().addParticipant(chat.id, ghost);
        h.asAdmin("DELETE", "users", "id=eq." + ghost);
    }
    ChatScreen* screen = h.open(chat);
    QPointer<ModalDialog> dialog = openLoaded(screen);
    QVERIFY(dialog);
    DirectChatInfoWidgetState* state = infoOf(dialog)->state();
    QCOMPARE(state->error(), std::optional<QString>(error));
    QCOMPARE(child<QLabel>(dialog->content(), "directInfoError")->text(), error);
    QVERIFY(child<QPushButton>(dialog->content(), "directInfoRetry")->isVisible());
    QCOMPARE(state->statusChannel() != nullptr, channel);
    // Without a peer, the block action has nothing to act on.
    h.server().clearRequestLog();
    // _blockUser is called directly. With a participant id it still sends one POST; alone in the
    // room it sends none.
    await(state->_blockUser());
    QCOMPARE(h.server().countRequests("POST", "/rest/v1/blocks"), peerInRoom ? 1 : 0);
}

void PeerDialogsTest::loadFailureOffersRetry()
{
    ChatHarness h;
    const Chat chat = h.directChat();
    ChatScreen* screen = h.open(chat);
    // Block reads fail with 500, so the load ends in the generic error. Retry then loads normally
    // and shows the peer's name.
    h.server().failRequests("GET", "/rest/v1/blocks", 500);
    QPointer<ModalDialog> dialog = openLoaded(screen);
    QVERIFY(dialog);
    QCOMPARE(infoOf(dialog)->state()->error(), std::optional<QString>(QStringLiteral("Ошибка загрузки")));
    child<QPushButton>(dialog->content(), "directInfoRetry")->click();
    QVERIFY(spinUntil([&] { return !infoOf(dialog)->state()->isLoading(); }));
    QVERIFY(!infoOf(dialog)->state()->error());
    QCOMPARE(child<QLabel>(dialog->content(), "directInfoName")->text(), QStringLiteral("Боб"));
}

void PeerDialogsTest::copyTagAndPhone()
{
    ChatHarness h;
    // The stored phone has an emoji and trailing text. It is shown normalised but copied as
    // stored.
    const QString stored = QStringLiteral("+7 (912) 🙂 345-67-89 доб.");
    const QString peer = h.server().createUserRowOnly(QJsonObject{{"name", "Лиса"}, {"tag", "лиса_🦊"}, {"phone", stored}});
    const QString noTag = h.server().createUserRowOnly(QJsonObject{{"name", "Без тега"}});
    for (const QString& other : {peer, noTag}) {
        Chat chat;
        chat.id = h.server().createRoom("direct", "", {h.me().id, other});
        chat.type = "direct";
        ChatScreen* screen = h.open(chat);
        QPointer<ModalDialog> dialog = openLoaded(screen);
        QVERIFY(dialog);
        // The clipboard is preset and any snack bar hidden, so a tag click that copies nothing
        // leaves both visibly unchanged.
        QGuiApplication::clipboard()->setText(QStringLiteral("прежнее"));
        SnackBar::hideCurrent();
        child<QPushButton>(dialog->content(), "directInfoTag")->click();
        if (other == peer) {
            QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("@лиса_🦊"));
            QCOMPARE(snackText(), QStringLiteral("Тэг скопирован"));
            QCOMPARE(child<QLabel>(dialog->content(), "directInfoPhone")->text(), QStringLiteral("+7 (912) 345-67-89"));
            child<QPushButton>(dialog->content(), "directInfoCopyPhone")->click();
            // The number as stored, not as shown.
            QCOMPARE(QGuiApplication::clipboard()->text(), stored);
            QCOMPARE(snackText(), QStringLiteral("Номер скопирован"));
        } else {
            QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("прежнее"));
            QCOMPARE(snackText(), QString());
        }
        // Closed before the next loop opens its own screen and dialog.
        dialog->dismiss();
    }
}

void PeerDialogsTest::presenceFollowsLiveAndNothingElse()
{
    ChatHarness h;
    const Chat chat = h.directChat();
    ChatScreen* screen = h.open(chat);
    QPointer<ModalDialog> dialog = openLoaded(screen);
    QVERIFY(dialog);
    DirectChatInfoWidgetState* state = infoOf(dialog)->state();
    // The dialog's presence channel is named direct_chat_status_<peer id>. It must be joined
    // before the peer's update, or the update could be missed.
    QVERIFY(spinUntil([&] { return joined(state->statusChannel()); }));
    QCOMPARE(state->statusChannel()->name(), "direct_chat_status_" + h.peer().id);
    auto* status = child<QLabel>(dialog->content(), "directInfoStatus");
    QCOMPARE(status->text(), QStringLiteral("Не в сети"));
    // Status and name change in one update, but only the status is expected to follow.
    h.patchAsPeer("users", "id=eq." + h.peer().id, QJsonObject{{"status", "away"}, {"name", "Борис Новый"}});
    QVERIFY(spinUntil([&] { return status->text() == QStringLiteral("Отошёл"); }));
    // Only the presence is taken from an update; the name shows at the next opening.
    QCOMPARE(child<QLabel>(dialog->content(), "directInfoName")->text(), QStringLiteral("Боб"));
}

// Walks one dialog through cancel, block, unblock, and a close with no change. After each step it
// checks the server's rows, the screen's block state and its unblock bar.
void PeerDialogsTest::blockAndUnblockFromTheDialog()
{
    ChatHarness h;
    const Chat chat = h.directChat();
    ChatScreen* screen = h.open(chat);
    BlockState& block = screen->state()->block();
    auto* unblockBar = child<QPushButton>(screen, "unblockButton");
    QVERIFY(!block.isBlocked());

    QPointer<ModalDialog> dialog = openLoaded(screen);
    QVERIFY(dialog);
    QVariant result;
    // Records what the dialog finishes with; a completed block finishes it with true.
    connect(dialog, &ModalDialog::finished, this, [&](const QVariant& r) { result = r; });
    child<QPushButton>(dialog->content(), "directInfoBlock")->click();
    QPointer<ModalDialog> confirm = dialogWith(screen, "confirmDialog");
    QVERIFY(confirm);
    QCOMPARE(child<QLabel>(confirm->content(), "confirmTitle")->text(), QStringLiteral("Заблокировать пользователя?"));
    QCOMPARE(child<QLabel>(confirm->content(), "confirmText")->text(), QStringLiteral("Вы больше не сможете писать @bob"));
    // "Отмена" leaves everything as it was.
    child<QPushButton>(confirm->content(), ConfirmDialog::kCancelButtonName)->click();
    // The confirm dialog may be deleted or only marked done; either counts as closed.
    QVERIFY(spinUntil([&] { return !confirm || confirm->isDone(); }));
    QVERIFY(dialog && !dialog->isDone());
    QCOMPARE(blockRows(h.server(), h.me().id, h.peer().id), 0);

    child<QPushButton>(dialog->content(), "directInfoBlock")->click();
    confirm = dialogWith(screen, "confirmDialog");
    child<QPushButton>(confirm->content(), ConfirmDialog::kConfirmButtonName)->click();
    // A successful block closes the info dialog and also updates the screen's own BlockState.
    QVERIFY(spinUntil([&] { return !dialog && block.isBlocked(); }));
    QCOMPARE(result, QVariant(true));
    QCOMPARE(snackText(), QStringLiteral("Пользователь заблокирован"));
    // One row in each direction.
    QCOMPARE(blockRows(h.server(), h.me().id, h.peer().id), 2);
    QVERIFY(unblockBar->isVisible());

    dialog = openLoaded(screen);
    QVERIFY(dialog);
    auto* button = child<QPushButton>(dialog->content(), "directInfoBlock");
    QCOMPARE(button->text(), QStringLiteral("Разблокировать"));
    button->click(); // at once, without a question
    QVERIFY(!dialogWith(screen, "confirmDialog"));
    QVERIFY(spinUntil([&] { return !dialog && !block.isBlocked(); }));
    QCOMPARE(snackText(), QStringLiteral("Пользователь разблокирован"));
    QCOMPARE(blockRows(h.server(), h.me().id, h.peer().id), 0);
    QVERIFY(!unblockBar->isVisible());

    // Closing without a change does not ask the server about the block again.
    dialog = openLoaded(screen);
    // The log is cleared after opening, so only requests caused by the close are counted.
    h.server().clearRequestLog();
    child<QPushButton>(dialog->content(), "directInfoClose")->click();
    QVERIFY(spinUntil([&] { return !dialog; }));
    roundTrip(chat.id);
    // A refresh would have started with the peer's participant row.
    QCOMPARE(h.server().countRequests("GET", "/rest/v1/room_participants"), 1);
    QCOMPARE(h.server().countRequests("GET", "/rest/v1/blocks"), 0);
}

void PeerDialogsTest::writeThatChangesNothingIsAFailure()
{
    // Blocks may only be written between users who share a direct room. Between two who share
    // only a group, the insert is refused and the delete skips the rows without an error.
    ChatHarness h;
    const Chat chat = h.groupChat();
    ChatScreen* screen = h.open(chat);
    // Opened directly on a group room, which openInformation would not do. The widget finds the
    // other member there as its peer.
    QPointer<ModalDialog> dialog = DirectChatInfoWidget::open(screen, chat.id, h.me().id);
    QVERIFY(spinUntil([&] { return !infoOf(dialog)->state()->isLoading(); }));
    DirectChatInfoWidgetState* state = infoOf(dialog)->state();
    QSignalSpy closes(state, &DirectChatInfoWidgetState::closeRequested);
    // The server refuses the insert, so the action shows the block error and the state stays
    // unblocked.
    await(state->_blockUser());
    QCOMPARE(snackText(), QStringLiteral("Ошибка при блокировке"));
    QVERIFY(!state->isBlocked());

    blockBothWays(h.server(), h.me().id, h.peer().id);
    // Reloading picks up the rows written straight to the server.
    await(state->_loadUserInfo());
    QVERIFY(state->isBlocked());
    SnackBar::hideCurrent();
    h.server().clearRequestLog();
    // Exactly one DELETE is sent. The server deletes nothing yet returns no error, and the state
    // still treats that as failure: it stays blocked, both rows remain, and the dialog does not
    // close.
    await(state->_unblockUser());
    QCOMPARE(h.server().countRequests("DELETE", "/rest/v1/blocks"), 1);
    QCOMPARE(snackText(), QStringLiteral("Ошибка при разблокировке"));
    QVERIFY(state->isBlocked());
    QCOMPARE(blockRows(h.server(), h.me().id, h.peer().id), 2);
    QCOMPARE(closes.size(), 0);
    QVERIFY(dialog && !dialog->isDone());
}

void PeerDialogsTest::unblockFindingTheBlockLiftedIsDone()
{
    ChatHarness h;
    const Chat chat = h.directChat();
    blockBothWays(h.server(), h.me().id, h.peer().id);
    ChatScreen* screen = h.open(chat);
    QVERIFY(screen->state()->block().isBlocked());
    QPointer<ModalDialog> dialog = openLoaded(screen);
    QVERIFY(dialog && infoOf(dialog)->state()->isBlocked());
    // The other person lifts it while this dialog is open.
    h.asAdmin("DELETE", "blocks", "or=(" + schema::blocks::bothDirectionsFilter(h.me().id, h.peer().id) + ")");
    QCOMPARE(blockRows(h.server(), h.me().id, h.peer().id), 0);
    // The unblock finds no rows to remove. The dialog still closes with the unblocked message, and
    // the screen's block state clears.
    child<QPushButton>(dialog->content(), "directInfoBlock")->click();
    QVERIFY(spinUntil([&] { return !dialog && !screen->state()->block().isBlocked(); }));
    QCOMPARE(snackText(), QStringLiteral("Пользователь разблокирован"));
}

void PeerDialogsTest::secondPressStartsNothing()
{
    ChatHarness h;
    const Chat chat = h.directChat();
    blockBothWays(h.server(), h.me().id, h.peer().id);
    ChatScreen* screen = h.open(chat);
    QPointer<ModalDialog> dialog = openLoaded(screen);
    QVERIFY(dialog);
    DirectChatInfoWidgetState* state = infoOf(dialog)->state();
    h.server().clearRequestLog();
    // Each DELETE is held for 400 ms, so the second click and the direct call both land while the
    // first request is in flight.
    h.server().delayRequests("DELETE", "/rest/v1/blocks", 400);
    auto* button = child<QPushButton>(dialog->content(), "directInfoBlock");
    button->click();
    // The button is disabled as soon as the first click starts the request.
    QVERIFY(!button->isEnabled());
    button->click();
    // Even a call to _unblockUser that bypasses the button starts no second request, so the server
    // sees one DELETE.
    state->_unblockUser().detach();
    QVERIFY(spinUntil([&] { return !dialog; }));
    QCOMPARE(h.server().countRequests("DELETE", "/rest/v1/blocks"), 1);
    QCOMPARE(snackText(), QStringLiteral("Пользователь разблокирован"));
}

void PeerDialogsTest::channelEndsWithTheDialog_data()
{
    QTest::addColumn<QString>("when");
    QTest::newRow("closed once joined") << "joined";
    QTest::newRow("closed while joining") << "joining";
    QTest::newRow("closed while loading") << "loading";
    // The state on its own, kept alive past the close: only its disposal holds it back.
    QTest::newRow("state disposed while loading") << "disposed";
}

// Each row closes the dialog at a different stage of its start: after the join, during the join,
// or while reading block rows. The disposed row uses a bare state. In every row the dialog's
// presence channel must leave both the client and the server, while the screen's own channel
// stays.
void PeerDialogsTest::channelEndsWithTheDialog()
{
    QFETCH(QString, when);
    ChatHarness h;
    const Chat chat = h.directChat();
    ChatScreen* screen = h.open(chat);
    const QString name = "direct_chat_status_" + h.peer().id;
    const QString topic = "realtime:" + name;
    // Waits for the screen's own presence channel first, so the final check that it survives means
    // something.
    QVERIFY(spinUntil([&] { return h.server().joinedTopics().contains("realtime:user_status_" + h.peer().id); }));
    if (when == "loading" || when == "disposed")
        h.server().delayRequests("GET", "/rest/v1/blocks", 600, 2);
    if (when == "disposed") {
        // Lives on the stack until the test returns, so only dispose can stop its delayed answers
        // from changing it.
        DirectChatInfoWidgetState kept(chat.id, h.me().id);
        QSignalSpy changes(&kept, &DirectChatInfoWidgetState::changed);
        h.server().clearRequestLog();
        kept.initState();
        QVERIFY(kept.isLoading());
        // Closed while the block rows are being read.
        QVERIFY(spinUntil([&] { return h.server().countRequests("GET", "/rest/v1/users") == 1; }));
        kept.dispose();
        const int before = int(changes.size());
        QVERIFY(spinUntil([&] { return h.server().countRequests("GET", "/rest/v1/blocks") == 2; }));
        roundTrip(chat.id);
        // Once disposed, late answers emit no changed signal and create no channel.
        QCOMPARE(int(changes.size()), before);
        QVERIFY(!kept.statusChannel());
        QVERIFY(!clientChannelNames().contains(name));
        return;
    }
    h.server().clearRequestLog();
    screen->openInformation();
    QPointer<ModalDialog> dialog = dialogWith(screen, "directChatInfo");
    // A QPointer, so the state's later deletion after the dialog closes can be observed.
    QPointer<DirectChatInfoWidgetState> state = infoOf(dialog)->state();
    if (when == "joined")
        QVERIFY(spinUntil([&] { return h.server().joinedTopics().contains(topic); }));
    if (when == "joining")
        QVERIFY(spinUntil([&] { return state->statusChannel() != nullptr; }));
    if (when == "loading") // closed while the block rows are being read
        QVERIFY(spinUntil([&] { return h.server().countRequests("GET", "/rest/v1/users") == 1; }));
    // Only the loading row closes before the load has ended.
    QVERIFY(state->isLoading() == (when == "loading"));
    dialog->dismiss();
    // Dismissing removes the channel from the client at once, before any pending answer returns.
    QVERIFY(!clientChannelNames().contains(name));
    // Past the delayed reads and any join answer, look on both sides.
    if (when == "loading")
        QVERIFY(spinUntil([&] { return h.server().countRequests("GET", "/rest/v1/blocks") == 2; }));
    roundTrip(chat.id);
    // A new message still reaching the timeline shows the screen's realtime stays live after the
    // dialog's channel ended.
    h.server().insertMessages(chat.id, h.peer().id, 1);
    QVERIFY(spinUntil([&] { return screen->state()->timeline().messages().size() == 1; }));
    // The state is deleted some time after dismiss, not during it.
    QVERIFY(spinUntil([&] { return !state; }));
    QVERIFY(!clientChannelNames().contains(name));
    QVERIFY(spinUntil([&] { return !h.server().joinedTopics().contains(topic); }));
    // The screen's own presence channel is untouched.
    QVERIFY(h.server().joinedTopics().contains("realtime:user_status_" + h.peer().id));
}

void PeerDialogsTest::cardFollowsPresenceAndRole()
{
    ChatHarness h;
    const Chat chat = h.directChat();
    ChatScreen* screen = h.open(chat);
    User shown = h.peer(); // as taken from a message row: no presence
    ModalDialog* dialog = ProfileDialog::open(screen, shown);
    auto* card = qobject_cast<ProfileDialog*>(dialog->content());
    ProfileDialogState* state = card->state();
    auto* badge = child<QLabel>(card, "profileBadge");
    auto* status = child<QLabel>(card, "profileStatus");
    // Before its channel reports anything, the card shows offline, because the passed user carries
    // no presence.
    QCOMPARE(status->text(), QStringLiteral("Не в сети"));
    QCOMPARE(child<QPushButton>(card, "profileTagChip")->text(), QStringLiteral("@bob"));
    QVERIFY(spinUntil([&] { return !state->isRoleLoading() && joined(state->statusChannel()); }));
    QCOMPARE(state->statusChannel()->name(), "profile_status_" + h.peer().id);
    QVERIFY(!badge->isVisibleTo(card));

    // Another client changes the presence; the admin side the role.
    h.patchAsPeer("users", "id=eq." + h.peer().id, QJsonObject{{"status", "online"}});
    QVERIFY(spinUntil([&] { return status->text() == QStringLiteral("В сети"); }));
    // The role change reaches the open card through its channel, without reopening.
    h.asAdmin("PATCH", "users", "id=eq." + h.peer().id, QJsonObject{{"role", "owner"}});
    QVERIFY(spinUntil([&] { return badge->isVisibleTo(card); }));
    QCOMPARE(state->role(), std::optional<QString>(QStringLiteral("owner")));
    // A null role hides the badge again. The same update's status shows as busy.
    h.asAdmin("PATCH", "users", "id=eq." + h.peer().id, QJsonObject{{"role", QJsonValue::Null}, {"status", "busy"}});
    QVERIFY(spinUntil([&] { return !badge->isVisibleTo(card); }));
    QCOMPARE(status->text(), QStringLiteral("Занят"));

    // A card opened now reads the role at once.
    h.asAdmin("PATCH", "users", "id=eq." + h.peer().id, QJsonObject{{"role", "banned"}});
    dialog->dismiss();
    h.asAdmin("PATCH", "users", "id=eq." + h.peer().id, QJsonObject{{"role", "moderator"}});
    card = qobject_cast<ProfileDialog*>(ProfileDialog::open(screen, shown)->content());
    QVERIFY(spinUntil([&] { return !card->state()->isRoleLoading(); }));
    QVERIFY(child<QLabel>(card, "profileBadge")->isVisibleTo(card));

    QGuiApplication::clipboard()->clear();
    child<QPushButton>(card, "profileTagChip")->click();
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("@bob"));
    // The card reports the copy with a toast, not the snack bar the direct dialog uses.
    QCOMPARE(h.toast(), std::optional<QString>(QStringLiteral("Тэг скопирован")));
}

void PeerDialogsTest::cardOfAUserWithoutRow()
{
    ChatHarness h;
    const Chat chat = h.directChat();
    ChatScreen* screen = h.open(chat);
    User ghost;
    ghost.id = "no-such-user";
    ghost.name = "";
    ghost.username = "тень_👻";
    // The status comes from the passed user itself, since no users row exists to read.
    ghost.status = "online";
    ModalDialog* dialog = ProfileDialog::open(screen, ghost);
    auto* card = qobject_cast<ProfileDialog*>(dialog->content());
    QVERIFY(spinUntil([&] { return !card->state()->isRoleLoading(); }));
    // No row means no role and no badge. The empty name gives "?" as the letter.
    QCOMPARE(card->state()->role(), std::nullopt);
    QVERIFY(!child<QLabel>(card, "profileBadge")->isVisibleTo(card));
    QCOMPARE(card->findChild<PeerAvatar*>()->letter(), QStringLiteral("?"));
    QCOMPARE(child<QLabel>(card, "profileStatus")->text(), QStringLiteral("В сети"));
    child<QPushButton>(card, "profileTagChip")->click();
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("@тень_👻"));

    // Without an id, no channel is made; the role lookup finds nothing.
    ghost.id.clear();
    dialog->dismiss();
    card = qobject_cast<ProfileDialog*>(ProfileDialog::open(screen, ghost)->content());
    QVERIFY(spinUntil([&] { return !card->state()->isRoleLoading(); }));
    QVERIFY(!card->state()->statusChannel());
    QVERIFY(!child<QLabel>(card, "profileBadge")->isVisibleTo(card));
}

void PeerDialogsTest::cardChannelEndsWithTheCard()
{
    ChatHarness h;
    const Chat chat = h.directChat();
    ChatScreen* screen = h.open(chat);
    const QString name = "profile_status_" + h.peer().id;
    // The state on its own, disposed while its role is read: the answer changes nothing.
    {
        // The role read is held 400 ms, so dispose happens before its answer arrives.
        h.server().delayRequests("GET", "/rest/v1/users", 400);
        ProfileDialogState kept(h.peer());
        QSignalSpy changes(&kept, &ProfileDialogState::changed);
        h.server().clearRequestLog();
        kept.initState();
        // initState creates the channel at once, and dispose removes it at once.
        QVERIFY(clientChannelNames().contains(name));
        kept.dispose();
        QVERIFY(!clientChannelNames().contains(name));
        QVERIFY(spinUntil([&] { return h.server().countRequests("GET", "/rest/v1/users") == 1; }));
        roundTrip(chat.id);
        QCOMPARE(changes.size(), 0);
        // The ignored answer leaves the role still loading, showing it was dropped rather than
        // applied.
        QVERIFY(kept.isRoleLoading());
    }
    // Two passes: closed after the channel joined, then closed while the role read was held 500
    // ms.
    for (const bool whileLoading : {false, true}) {
        if (whileLoading)
            h.server().delayRequests("GET", "/rest/v1/users", 500);
        h.server().clearRequestLog();
        ModalDialog* dialog = ProfileDialog::open(screen, h.peer());
        QPointer<ProfileDialogState> state = qobject_cast<ProfileDialog*>(dialog->content())->state();
        if (!whileLoading)
            QVERIFY(spinUntil([&] { return h.server().joinedTopics().contains("realtime:" + name); }));
        QVERIFY(clientChannelNames().contains(name));
        dialog->dismiss();
        QVERIFY(!clientChannelNames().contains(name));
        QVERIFY(spinUntil([&] { return h.server().countRequests("GET", "/rest/v1/users") == 1; }));
        roundTrip(chat.id);
        QVERIFY(spinUntil([&] { return !state; }));
        QVERIFY(spinUntil([&] { return !h.server().joinedTopics().contains("realtime:" + name); }));
    }
}

void PeerDialogsTest::avatarTapOpensTheCard()
{
    ChatHarness h;
    const Chat chat = h.groupChat();
    h.server().insertMessages(chat.id, h.peer().id, 1);
    ChatScreen* screen = h.open(chat);
    const Message message = screen->state()->timeline().messages().first();
    // Stands in for the avatar tap by calling the bubble action with the message's sender.
    screen->state()->bubbleActions()->onShowProfile(*message.sender);
    QPointer<ModalDialog> dialog = dialogWith(screen, "profileDialog");
    QVERIFY(dialog);
    auto* card = qobject_cast<ProfileDialog*>(dialog->content());
    QCOMPARE(card->state()->user.id, h.peer().id);
    QCOMPARE(child<QPushButton>(card, "profileTagChip")->text(), QStringLiteral("@bob"));
    child<QPushButton>(card, "profileClose")->click();
    QVERIFY(spinUntil([&] { return !dialog; }));
}

void PeerDialogsTest::blockLiftedAndSetByTheOtherClient()
{
    ChatHarness h;
    const Chat chat = h.directChat();
    ChatScreen* screen = h.open(chat);
    QPointer<ModalDialog> dialog = openLoaded(screen);
    QVERIFY(dialog);
    child<QPushButton>(dialog->content(), "directInfoBlock")->click();
    child<QPushButton>(dialogWith(screen, "confirmDialog")->content(), ConfirmDialog::kConfirmButtonName)->click();
    QVERIFY(spinUntil([&] { return !dialog && screen->state()->block().isBlocked(); }));

    // The peer gets the room id, bob's id and his email, in the order runPeer reads them.
    nelvik::test::PeerProcess peer(h.server(), {chat.id, h.peer().id, QStringLiteral("bob@") + h.server().mailDomain()});
    const bool ended = peer.finish();
    // Read after the child has ended; it holds the START, UNBLOCKED and BLOCKED lines.
    const QString output = QString::fromUtf8(peer.process().readAllStandardOutput());
    QVERIFY2(ended, qPrintable(output + QString::fromUtf8(peer.failureReport())));
    // The block set here showed there; its unblock and new block there went through.
    QVERIFY2(output.contains(QStringLiteral("START 1")), qPrintable(output));
    QVERIFY(output.contains(QStringLiteral("UNBLOCKED Пользователь разблокирован")));
    QVERIFY(output.contains(QStringLiteral("BLOCKED Пользователь заблокирован")));
    QCOMPARE(blockRows(h.server(), h.me().id, h.peer().id), 2);

    // This side sees the other's block at its next check, and lifts it from its dialog.
    dialog = openLoaded(screen);
    // The peer's new block appears here only because the dialog reads the rows again when it
    // opens.
    QVERIFY(dialog && infoOf(dialog)->state()->isBlocked());
    child<QPushButton>(dialog->content(), "directInfoBlock")->click();
    QVERIFY(spinUntil([&] { return !dialog; }));
    QCOMPARE(snackText(), QStringLiteral("Пользователь разблокирован"));
    QCOMPARE(blockRows(h.server(), h.me().id, h.peer().id), 0);
    // The screen is not told of the change, so its block state is refreshed by hand before
    // checking.
    await(screen->state()->block()._refreshBlockStatus());
    QVERIFY(!screen->state()->block().isBlocked());
}

int main(int argc, char** argv)
{
    // The same binary runs as the peer when started with "--peer", and as the test slots
    // otherwise.
    return nelvik::test::twoClientsMain<PeerDialogsTest>(argc, argv, runPeer);
}

#include "peer_dialogs_test.moc"
