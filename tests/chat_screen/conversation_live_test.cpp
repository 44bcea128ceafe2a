// The conversation against a dev server while it is open: sending with its optimistic entry,
// the reply quote, the block warning, live inserts and pin updates, the polling fallback,
// presence and the participant count, editing and deleting with their dialogs, and the
// pinned banner.

#include "chat_harness.h"

#include "nelvik/backend/backend_client.h"
#include "nelvik/core/settings.h"
#include "screens/auth/auth_screen.h"
#include "screens/chat/dialogs/message_actions.h"
#include "screens/chat/timeline/highlight_glow.h"
#include "screens/chat/timeline/message_list_view.h"
#include "screens/chat/pins/pinned_banner_widget.h"
#include "screens/chat/timeline/scroll_controller.h"
#include "screens/chat/compose/text_controller.h"
#include "services/auth_service.h"
#include "services/chat_service.h"
#include "services/crypto_service.h"
#include "toolkit/confirm_dialog.h"
#include "toolkit/modal_dialog.h"
#include "toolkit/overlay.h"
#include "toolkit/popup_menu.h"
#include "widgets/message_bubble/message_bubble.h"

#include <QClipboard>
#include <QGuiApplication>

#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

using namespace nelvik;
using namespace nelvik::app;
using nelvik::test::ChatHarness;
using nelvik::test::await;
using nelvik::test::spinUntil;

namespace {

// Counts the recorded soundRequested calls whose first argument equals `path`.
int soundsOf(const QSignalSpy& spy, const QString& path)
{
    int n = 0;
    for (const auto& call : spy)
        n += call.at(0).toString() == path ? 1 : 0;
    return n;
}

const QString kSend = MessageSounds::kSent;
const QString kArrival = MessageSounds::kArrived;

// Live rows reach the screen in the order the server stored them: once a row the peer stores
// now has arrived, every row stored before it has been handled too.
bool liveRowsSettled(ChatHarness& h, const Chat& chat, ChatScreenState* state)
{
    // Inserts one peer message prefixed "метка " and waits for the list to grow by exactly one. It
    // returns false if that never happens. Because rows arrive in storage order, a true result
    // means every earlier live row has already been handled.
    const qsizetype before = state->timeline().messages().size();
    h.server().insertMessages(chat.id, h.peer().id, 1, QStringLiteral("метка "));
    return spinUntil([&] { return state->timeline().messages().size() == before + 1; });
}

// The open dialog whose content has that name; it deletes itself some time after it is done.
QPointer<ModalDialog> dialogWith(QWidget* screen, const char* contentName)
{
    // Returns nullptr when the screen has no overlay.
    Overlay* overlay = Overlay::of(screen);
    if (!overlay)
        return nullptr;
    // Finished dialogs stay on the overlay until they are deleted, so they are skipped. The first
    // open match is returned.
    for (ModalDialog* dialog : overlay->entriesOf<ModalDialog>())
        if (!dialog->isDone() && dialog->content() && dialog->content()->objectName() == QLatin1String(contentName))
            return dialog;
    return nullptr;
}

// A coroutine that is ready at once, used where PinnedMessages expects a task that yields the
// pinned list.
Task<QList<Message>> readyList(QList<Message> messages)
{
    co_return messages;
}

} // namespace

// Most slots start their own ChatHarness. The status labels, banner, glow, emoji, preview and copy
// tests call static helpers or build single parts with no server.
class ConversationLiveTest : public QObject {
    Q_OBJECT
private slots:
    void sendShowsTheEntryAndTakesItsId_data();
    void sendShowsTheEntryAndTakesItsId();
    void sendFailuresRemoveTheEntry_data();
    void sendFailuresRemoveTheEntry();
    void replyQuotePerKind_data();
    void replyQuotePerKind();
    void blockedConversationRefusesToSend();
    void insertHandler();
    void arrivalMovesTheListOnlyNearTheNewestEnd_data();
    void arrivalMovesTheListOnlyNearTheNewestEnd();
    void pinnedFlagUpdateReloadsThePins();
    void pollingTakesOver_data();
    void pollingTakesOver();
    void statusLabels_data();
    void statusLabels();
    void presenceFollowsTheUsersRow();
    void participantCount();
    void editDialog();
    void deleteDialog();
    void pinnedBanner_data();
    void pinnedBanner();
    void pinnedLabels_data();
    void pinnedLabels();
    void pinAndUnpinThroughTheScreen();
    void overlappingPinnedReloadsLastWins();
    void startUpFailures_data();
    void startUpFailures();
    void enterOnBlankSendsNothing();
    void glowStrength_data();
    void glowStrength();
    void contextMenuCopies();
    void closingReleasesChannelsAndTimers();
    void emojiGoesInAtTheSelection_data();
    void emojiGoesInAtTheSelection();
    void previewCuts_data();
    void previewCuts();
    void copiedText_data();
    void copiedText();
};

void ConversationLiveTest::sendShowsTheEntryAndTakesItsId_data()
{
    QTest::addColumn<bool>("liveInsertFirst");
    // In both rows the send's own row reaches the screen both as the insert's answer and as a live
    // insert. The order of the two differs.
    QTest::newRow("answer first") << false;
    QTest::newRow("live insert before the answer") << true;
}

void ConversationLiveTest::sendShowsTheEntryAndTakesItsId()
{
    QFETCH(bool, liveInsertFirst);
    ChatHarness h;
    const Chat chat = h.directChat();
    ChatScreen* screen = h.open(chat);
    auto* state = screen->state();
    // The test waits until the channel has joined, so the send's own live row can actually arrive
    // over it.
    QVERIFY(spinUntil([&] { return state->timeline().realtimeChannel()
                                              && state->timeline().realtimeChannel()->state() == backend::RealtimeChannel::State::Joined; }));
    if (liveInsertFirst)
        h.server().deliverRealtimeBeforeResponse(QStringLiteral("messages"), 1, 400);
    QSignalSpy sounds(&state->sounds(), &MessageSounds::soundRequested);
    // The spaces around the text are there to show that the entry holds the trimmed text.
    state->composer().messageController()->setText(QStringLiteral("  привет  "));
    // The optimistic entry and the cleared field exist before the task is awaited, so they come
    // from the synchronous part of the send.
    auto send = state->composer()._sendMessage();
    QCOMPARE(state->timeline().messages().size(), 1);
    QVERIFY(state->timeline().messages().first().id.startsWith(QStringLiteral("temp_")));
    QCOMPARE(state->timeline().messages().first().content, QStringLiteral("привет"));
    QCOMPARE(state->composer().messageController()->text(), QString());
    await(std::move(send));
    // The send's own live row, wherever it came, added nothing: only the peer's marker follows.
    QVERIFY(liveRowsSettled(h, chat, state));
    // The count is 2: the sent message and the peer's marker. A duplicate from the send's own live
    // row would have made it 3.
    QCOMPARE(state->timeline().messages().size(), 2);
    const QString id = state->timeline().messages().first().id;
    QVERIFY(!id.startsWith(QStringLiteral("temp_")));
    QCOMPARE(state->timeline().messages().first().content, QStringLiteral("привет"));
    // Exactly one row with the final id is stored on the server.
    QCOMPARE(h.server().selectRows(QStringLiteral("messages"), QUrlQuery{{"id", "eq." + id}}).size(), 1);
    QCOMPARE(soundsOf(sounds, kSend), 1);
    // The single arrival sound is the marker's, so the send's own row did not play one.
    QCOMPARE(soundsOf(sounds, kArrival), 1);
}

void ConversationLiveTest::sendFailuresRemoveTheEntry_data()
{
    QTest::addColumn<QString>("failure");
    // What the user types while the send is on its way; the failed text goes back only into
    // a field that is still empty.
    QTest::addColumn<QString>("typedMeanwhile");
    // With nothing typed meanwhile, the failed text goes back into the field.
    QTest::newRow("server error") << "server" << "";
    // The failure is delayed by 300 ms so the send is still pending when new text is typed.
    QTest::newRow("server error after typing on") << "server" << "дальше";
    QTest::newRow("no stored user id") << "no-user" << "";
    QTest::newRow("cipher not ready") << "cipher" << "";
}

void ConversationLiveTest::sendFailuresRemoveTheEntry()
{
    QFETCH(QString, failure);
    QFETCH(QString, typedMeanwhile);
    ChatHarness h;
    const Chat chat = h.directChat();
    h.server().insertMessages(chat.id, h.peer().id, 1);
    ChatScreen* screen = h.open(chat);
    auto* state = screen->state();
    // A reply target is set so the test can check that a failed send keeps it.
    state->composer()._replyToMessage(state->timeline().messages().first());
    if (failure == QLatin1String("server"))
        h.server().injectRequestFault({.method = "POST", .pathPrefix = "/rest/v1/messages", .status = 500,
                                       .delayMs = typedMeanwhile.isEmpty() ? 0 : 300});
    if (failure == QLatin1String("no-user"))
        h.forgetStored(QString::fromLatin1(AuthService::kUserIdKey));
    if (failure == QLatin1String("cipher"))
        CryptoService::instance().resetForTesting();
    QSignalSpy sounds(&state->sounds(), &MessageSounds::soundRequested);
    state->composer().messageController()->setText(QStringLiteral("ответ"));
    Task<void> send = state->composer()._sendMessage();
    if (!typedMeanwhile.isEmpty()) {
        // The send must still be pending, or the text typed below would come after the failure and
        // not during the send.
        QVERIFY(!send.isReady());
        state->composer().messageController()->setText(typedMeanwhile);
    }
    await(std::move(send));
    QCOMPARE(h.toast(), std::optional<QString>(QStringLiteral("Ошибка отправки")));
    // Only the message loaded at start remains: the temp_ entry was removed again.
    QCOMPARE(state->timeline().messages().size(), 1);
    QVERIFY(!state->timeline().messages().first().id.startsWith(QStringLiteral("temp_")));
    // The reply stays for the next try, and so does the text: back in the empty field, or
    // what was typed since left as it is.
    QVERIFY(state->composer().replyingTo().has_value());
    QCOMPARE(state->composer().messageController()->text(),
             typedMeanwhile.isEmpty() ? QStringLiteral("ответ") : typedMeanwhile);
    // No send sound plays for a failed send.
    QCOMPARE(soundsOf(sounds, kSend), 0);
}

void ConversationLiveTest::replyQuotePerKind_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("quote");
    QTest::addColumn<QString>("author");
    QTest::newRow("text") << "text" << "исходный текст" << "Боб";
    QTest::newRow("photo") << "photo" << "📷 Фото" << "Боб";
    // Without a sender, the quote's author falls back to the message's profileId.
    QTest::newRow("no author") << "anonymous" << "исходный текст" << "bob-id";
}

void ConversationLiveTest::replyQuotePerKind()
{
    QFETCH(QString, kind);
    ChatHarness h;
    const Chat chat = h.directChat();
    ChatScreen* screen = h.open(chat);
    auto* state = screen->state();
    Message target;
    target.id = QStringLiteral("target");
    target.profileId = QStringLiteral("bob-id");
    // A photo's content is its URL, so the quote has to show the photo label instead of the URL.
    target.content = kind == QLatin1String("photo") ? QStringLiteral("http://127.0.0.1/p.jpg") : QStringLiteral("исходный текст");
    target.isImage = kind == QLatin1String("photo");
    if (kind != QLatin1String("anonymous"))
        target.sender = h.peer();
    state->composer()._replyToMessage(target);
    QCOMPARE(screen->findChild<QLabel*>("replyTitle")->text(),
             QStringLiteral("Ответ @") + (kind == QLatin1String("anonymous") ? QStringLiteral("bob-id") : QStringLiteral("Боб")));
    QCOMPARE(screen->composeField()->placeholderText(), QStringLiteral("Напишите ответ..."));
    state->composer().messageController()->setText(QStringLiteral("да"));
    auto send = state->composer()._sendMessage();
    // The optimistic entry is read before the send is awaited, while it is still the last in the
    // list.
    const Message& optimistic = state->timeline().messages().last();
    QCOMPARE(optimistic.replyToId, std::optional<QString>(QStringLiteral("target")));
    QTEST(*optimistic.replyToContent, "quote");
    QTEST(*optimistic.replyToSender, "author");
    // Awaiting the send lets it finish before the harness is torn down.
    await(std::move(send));
}

void ConversationLiveTest::blockedConversationRefusesToSend()
{
    ChatHarness h;
    const Chat chat = h.directChat();
    // Bob blocks alice before the screen opens, so the start-up already reads the block.
    h.server().insertRows(QStringLiteral("blocks"),
                          QJsonArray{QJsonObject{{"blocker_id", h.peer().id}, {"blocked_id", h.me().id},
                                                 {"created_at", Timestamp::now().toBackendString()}}});
    ChatScreen* screen = h.open(chat);
    auto* state = screen->state();
    QVERIFY(state->block().isBlocked());
    QVERIFY(screen->findChild<QPushButton*>("unblockButton")->isVisible());
    QVERIFY(!screen->composeField()->isVisible());
    // The request log is cleared so the count at the end covers only the three refused sends.
    h.server().clearRequestLog();
    const QString warning = QStringLiteral("Вы не можете отправлять сообщения этому пользователю");
    state->composer().messageController()->setText(QStringLiteral("привет"));
    await(state->composer()._sendMessage());
    QCOMPARE(h.toast(), std::optional<QString>(warning));
    h.clearToast();
    // The picker is opened first, so the test can check that choosing a sticker closes it while
    // refusing.
    state->composer()._toggleEmojiPicker();
    state->composer()._onStickerSelected(QStringLiteral("http://127.0.0.1/s.gif"));
    QVERIFY(!state->composer().showEmojiPicker());
    QCOMPARE(h.toast(), std::optional<QString>(warning));
    h.clearToast();
    await(state->composer()._sendGif());
    QCOMPARE(h.toast(), std::optional<QString>(warning));
    // Each refusal comes before any request is made, so none can follow.
    QCOMPARE(h.server().countRequests("POST", "/rest/v1/messages"), 0);
    QVERIFY(state->timeline().messages().isEmpty());
}

void ConversationLiveTest::insertHandler()
{
    ChatHarness h;
    const Chat chat = h.groupChat();
    ChatScreen* screen = h.open(chat);
    auto* state = screen->state();
    QVERIFY(spinUntil([&] { return state->timeline().realtimeChannel()
                                              && state->timeline().realtimeChannel()->state() == backend::RealtimeChannel::State::Joined; }));
    QSignalSpy sounds(&state->sounds(), &MessageSounds::soundRequested);
    // Someone else: the sender comes from the row's own columns.
    h.server().insertMessages(chat.id, h.peer().id,
                              QJsonArray{QJsonObject{{"encrypted_content", h.server().encryptText("с улицы")},
                                                     {"sender_name", "Боб из строки"}, {"sender_tag", "bobrow"}}});
    QVERIFY(spinUntil([&] { return state->timeline().messages().size() == 1; }));
    QCOMPARE(state->timeline().messages().last().content, QStringLiteral("с улицы"));
    QCOMPARE(state->timeline().messages().last().sender->name, QStringLiteral("Боб из строки"));
    QVERIFY(!state->timeline().messages().last().isMine);
    QCOMPARE(soundsOf(sounds, kArrival), 1);
    // Own row from another device: added without a sound.
    h.server().insertMessages(chat.id, h.me().id, 1, QStringLiteral("с телефона "));
    QVERIFY(spinUntil([&] { return state->timeline().messages().size() == 2; }));
    QVERIFY(state->timeline().messages().last().isMine);
    QCOMPARE(state->timeline().messages().last().sender->name, h.me().name);
    QCOMPARE(soundsOf(sounds, kArrival), 1);
    // The same row again (a page loaded it) adds nothing.
    QJsonObject again = h.server().selectRows(QStringLiteral("messages"), QUrlQuery{{"id", "eq." + state->timeline().messages().last().id}})
                            .first().toObject();
    state->timeline()._handleInsert(again);
    QCOMPARE(state->timeline().messages().size(), 2);
    QCOMPARE(soundsOf(sounds, kArrival), 1);
}

void ConversationLiveTest::arrivalMovesTheListOnlyNearTheNewestEnd_data()
{
    QTest::addColumn<double>("offset");
    QTest::addColumn<bool>("jumps");
    // Offset 0 is the newest end. A list scrolled 150 px away keeps its place; one 40 px away is
    // moved back to 0.
    QTest::newRow("150 px away stays") << 150.0 << false;
    QTest::newRow("40 px away follows") << 40.0 << true;
}

void ConversationLiveTest::arrivalMovesTheListOnlyNearTheNewestEnd()
{
    QFETCH(double, offset);
    QFETCH(bool, jumps);
    ChatHarness h;
    const Chat chat = h.directChat();
    h.server().insertMessages(chat.id, h.peer().id, 20);
    ChatScreen* screen = h.open(chat);
    auto* state = screen->state();
    QVERIFY(spinUntil([&] { return state->timeline().realtimeChannel()
                                              && state->timeline().realtimeChannel()->state() == backend::RealtimeChannel::State::Joined; }));
    // Scrolls the list away from the newest end before the new message arrives.
    state->timeline().scrollController()->jumpTo(offset);
    h.server().insertMessages(chat.id, h.peer().id, 1, QStringLiteral("новое "));
    QVERIFY(spinUntil([&] { return state->timeline().messages().size() == 21; }));
    // Any jump to the newest end is queued for a later turn, so the check waits until no turns are
    // pending.
    QVERIFY(spinUntil([&] { return state->timeline().pendingTurns() == 0; }));
    QCOMPARE(state->timeline().scrollController()->offset() == 0, jumps);
    if (!jumps)
        QCOMPARE(state->timeline().scrollController()->offset(), offset);
}

void ConversationLiveTest::pinnedFlagUpdateReloadsThePins()
{
    ChatHarness h;
    const Chat chat = h.directChat();
    const QStringList ids = h.server().insertMessages(chat.id, h.peer().id, 3);
    ChatScreen* screen = h.open(chat);
    auto* state = screen->state();
    QVERIFY(spinUntil([&] { return state->timeline().realtimeChannel()
                                              && state->timeline().realtimeChannel()->state() == backend::RealtimeChannel::State::Joined; }));
    // The text at index 1 is kept to show that an update of the pin flag leaves the content alone.
    const QString before = state->timeline().messages().at(1).content;
    // Pinned elsewhere (and the text changed too): only the flag follows.
    ChatService service;
    // Pinning goes through ChatService directly, outside the screen, so only the live update can
    // tell the screen about it.
    await(service.pinMessage(ids.at(1), chat.id, h.me().id));
    // The flag on index 1 and a reload of the pins must both follow the update.
    QVERIFY(spinUntil([&] { return state->timeline().messages().at(1).isPinned && state->pins().pinnedMessages().size() == 1; }));
    QCOMPARE(state->timeline().messages().at(1).content, before);
    QVERIFY(screen->pinnedBanner()->isVisible());
    // Unpinned elsewhere: the banner empties.
    await(service.unpinMessage(ids.at(1), chat.id));
    // The wait also covers the reload finishing, not only the list being empty.
    QVERIFY(spinUntil([&] { return state->pins().pinnedMessages().isEmpty() && !state->pins().isLoadingPinned(); }));
    QVERIFY(!state->timeline().messages().at(1).isPinned);
}

void ConversationLiveTest::pollingTakesOver_data()
{
    QTest::addColumn<QString>("fault");
    QTest::newRow("channel error") << "error";
    QTest::newRow("join times out") << "timeout";
}

void ConversationLiveTest::pollingTakesOver()
{
    QFETCH(QString, fault);
    ChatHarness h({}, 1500);
    const Chat chat = h.directChat();
    if (fault == QLatin1String("error"))
        h.server().failNextRealtimeJoins(1000);
    else
        h.server().timeOutNextRealtimeJoins(1000);
    ChatScreen* screen = h.open(chat);
    auto* state = screen->state();
    // No messages exist yet, so anything that appears later comes only through polling.
    QVERIFY(spinUntil([&] { return state->timeline().isPolling(); }));
    QSignalSpy sounds(&state->sounds(), &MessageSounds::soundRequested);
    h.server().insertMessages(chat.id, h.peer().id, 3, QStringLiteral("опрос "));
    QVERIFY(spinUntil([&] { return state->timeline().messages().size() == 3; }));
    QStringList texts;
    for (const auto& m : state->timeline().messages())
        texts << m.content;
    // Polling keeps the order the server stored the messages in.
    QCOMPARE(texts, (QStringList{"опрос 1", "опрос 2", "опрос 3"}));
    // The next tick finds nothing new.
    const int ticks = state->timeline().pollsSettled();
    QVERIFY(spinUntil([&] { return state->timeline().pollsSettled() > ticks; }));
    QCOMPARE(state->timeline().messages().size(), 3);
    // Three messages picked up in one poll give a single arrival sound.
    QCOMPARE(soundsOf(sounds, kArrival), 1);
}

void ConversationLiveTest::statusLabels_data()
{
    QTest::addColumn<std::optional<QString>>("status");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QRgb>("color");
    QTest::newRow("online") << std::optional<QString>("online") << "В сети" << QRgb(0xFF4CAF50);
    QTest::newRow("away") << std::optional<QString>("away") << "Отошёл" << QRgb(0xFFFF9800);
    QTest::newRow("busy") << std::optional<QString>("busy") << "Занят" << QRgb(0xFFF44336);
    // The status must match exactly: "Online" with a capital letter counts as offline.
    QTest::newRow("other case") << std::optional<QString>("Online") << "Не в сети" << QRgb(0xFF9E9E9E);
    // Whitespace only is treated as no status.
    QTest::newRow("blank") << std::optional<QString>("  ") << "Не в сети" << QRgb(0xFF9E9E9E);
    QTest::newRow("none") << std::optional<QString>() << "Не в сети" << QRgb(0xFF9E9E9E);
}

void ConversationLiveTest::statusLabels()
{
    QFETCH(std::optional<QString>, status);
    // Both helpers are static, so no harness or server is needed.
    QTEST(PeerPresence::_getStatusText(status), "label");
    QTEST(PeerPresence::_getStatusColor(status).rgba(), "color");
}

void ConversationLiveTest::presenceFollowsTheUsersRow()
{
    ChatHarness h;
    const Chat chat = h.directChat();
    // The status is patched before the screen opens, so the first read already sees the away
    // status.
    h.patchAsPeer(QStringLiteral("users"), "id=eq." + h.peer().id, QJsonObject{{"status", "away"}});
    ChatScreen* screen = h.open(chat);
    auto* state = screen->state();
    auto* subtitle = screen->findChild<QLabel*>("chatSubtitle");
    QVERIFY(spinUntil([&] { return subtitle->text() == QStringLiteral("Отошёл"); }));
    // The second change is made only after the status channel has joined, so it reaches the screen
    // live.
    QVERIFY(spinUntil([&] { return state->presence().statusChannel()
                                              && state->presence().statusChannel()->state() == backend::RealtimeChannel::State::Joined; }));
    h.patchAsPeer(QStringLiteral("users"), "id=eq." + h.peer().id, QJsonObject{{"status", "online"}});
    QVERIFY(spinUntil([&] { return subtitle->text() == QStringLiteral("В сети"); }));
}

void ConversationLiveTest::participantCount()
{
    ChatHarness h;
    const QString carol = h.server().createUser(QStringLiteral("carol"), QStringLiteral("secret3"), QStringLiteral("Кэрол"));
    const Chat chat = h.groupChat({carol});
    // The screen is opened without waiting, so the subtitle can be checked before the member count
    // has loaded.
    ChatScreen* screen = h.open(chat, false);
    auto* subtitle = screen->findChild<QLabel*>("chatSubtitle");
    QCOMPARE(subtitle->text(), QStringLiteral("0 участников"));
    // Alice, bob and carol make three members.
    QVERIFY(spinUntil([&] { return subtitle->text() == QStringLiteral("3 участников"); }));
}

void ConversationLiveTest::editDialog()
{
    ChatHarness h;
    const Chat chat = h.directChat();
    h.server().insertMessages(chat.id, h.me().id, 1, QStringLiteral("моё "));
    h.server().insertMessages(chat.id, h.peer().id, 1, QStringLiteral("чужое "));
    ChatScreen* screen = h.open(chat);
    auto* state = screen->state();
    // Alice's message was inserted first, so it is at index 0 and bob's at index 1.
    const Message mine = state->timeline().messages().at(0);
    const Message theirs = state->timeline().messages().at(1);

    // The same text with spaces around it closes without a write.
    state->actions()._showEditDialog(mine);
    QPointer<ModalDialog> dialog = dialogWith(screen, "editDialog");
    QVERIFY(dialog);
    // The same text with spaces around it counts as unchanged, so no PATCH is sent.
    dialog->findChild<QPlainTextEdit*>("editField")->setPlainText("  " + mine.content + "  ");
    h.server().clearRequestLog();
    dialog->findChild<QPushButton*>("editSave")->click();
    // The dialog may already be deleted, which the QPointer shows as null.
    QVERIFY(spinUntil([&] { return !dialog || dialog->isDone(); }));
    QCOMPARE(h.server().countRequests("PATCH", "/rest/v1/messages"), 0);

    // A new text: one write however often the button is pressed, then the list shows it.
    state->actions()._showEditDialog(mine);
    dialog = dialogWith(screen, "editDialog");
    dialog->findChild<QPlainTextEdit*>("editField")->setPlainText(QStringLiteral("исправлено"));
    auto* save = dialog->findChild<QPushButton*>("editSave");
    save->click();
    // The second press comes while the first save is still on its way.
    save->click();
    QVERIFY(spinUntil([&] { return !dialog || dialog->isDone(); }));
    QCOMPARE(h.toast(), std::optional<QString>(QStringLiteral("Сообщение изменено")));
    QVERIFY(spinUntil([&] { return state->timeline().messages().at(0).content == QStringLiteral("исправлено")
                                              && state->timeline().messages().at(0).isEdited; }));

    // Someone else's message: the owner check refuses, the dialog stays with the text.
    state->actions()._showEditDialog(theirs);
    dialog = dialogWith(screen, "editDialog");
    dialog->findChild<QPlainTextEdit*>("editField")->setPlainText(QStringLiteral("взлом"));
    save = dialog->findChild<QPushButton*>("editSave");
    save->click();
    QVERIFY(spinUntil([&] { return h.toast() && h.toast()->startsWith(QStringLiteral("Ошибка редактирования: Exception: ")); }));
    QVERIFY(!dialog->isDone());
    // The save button is enabled again once the refused save ends.
    QVERIFY(spinUntil([&] { return save->isEnabled(); }));
    QCOMPARE(dialog->findChild<QPlainTextEdit*>("editField")->toPlainText(), QStringLiteral("взлом"));
    dialog->dismiss();
}

void ConversationLiveTest::deleteDialog()
{
    ChatHarness h;
    const Chat chat = h.directChat();
    h.server().insertMessages(chat.id, h.me().id, 1, QStringLiteral("моё "));
    h.server().insertMessages(chat.id, h.peer().id, 1, QStringLiteral("чужое "));
    ChatScreen* screen = h.open(chat);
    auto* state = screen->state();
    const Message mine = state->timeline().messages().at(0);
    const Message theirs = state->timeline().messages().at(1);

    // Deleting bob's message fails, the error shows as a toast, and both messages stay listed.
    state->actions()._confirmDelete(theirs);
    QPointer<ModalDialog> dialog = dialogWith(screen, "confirmDialog");
    QVERIFY(dialog);
    dialog->findChild<QPushButton*>(ConfirmDialog::kConfirmButtonName)->click();
    QVERIFY(spinUntil([&] { return !dialog || dialog->isDone(); }));
    QVERIFY(h.toast() && h.toast()->startsWith(QStringLiteral("Ошибка удаления: Exception: ")));
    QCOMPARE(state->timeline().messages().size(), 2);

    state->actions()._confirmDelete(mine);
    dialog = dialogWith(screen, "confirmDialog");
    // The request log is cleared so the count below covers only this delete.
    h.server().clearRequestLog();
    auto* confirm = dialog->findChild<QPushButton*>(ConfirmDialog::kConfirmButtonName);
    confirm->click();
    // The second press comes while the first delete is still running, and only one DELETE is sent.
    confirm->click();
    QVERIFY(spinUntil([&] { return !dialog || dialog->isDone(); }));
    QCOMPARE(h.toast(), std::optional<QString>(QStringLiteral("Сообщение удалено")));
    QCOMPARE(state->timeline().messages().size(), 1);
    QCOMPARE(state->timeline().messages().first().id, theirs.id);
    QCOMPARE(h.server().countRequests("DELETE", "/rest/v1/messages"), 1);
}

void ConversationLiveTest::pinnedBanner_data()
{
    QTest::addColumn<int>("pins");
    QTest::addColumn<int>("position");
    QTest::addColumn<QString>("title");
    QTest::addColumn<int>("bars");
    QTest::addColumn<int>("active");
    // A single pin shows a plain title with no bars and no active bar (-1).
    QTest::newRow("one") << 1 << 0 << "Закреплённое сообщение" << 0 << -1;
    QTest::newRow("second of three") << 3 << 1 << "Закреплено 2 из 3" << 3 << 1;
    // With 7 pins only 5 bars are drawn. Position 4 lights bar 4, but position 5, in the next row,
    // lights none.
    QTest::newRow("fifth of seven") << 7 << 4 << "Закреплено 5 из 7" << 5 << 4;
    QTest::newRow("sixth of seven") << 7 << 5 << "Закреплено 6 из 7" << 5 << -1;
    // Position 9 among 3 pins is clamped to the last index, 2, so the title reads "3 из 3" and bar
    // 2 is active.
    QTest::newRow("past the end clamps") << 3 << 9 << "Закреплено 3 из 3" << 3 << 2;
}

void ConversationLiveTest::pinnedBanner()
{
    QFETCH(int, pins);
    QFETCH(int, position);
    QList<Message> pinned;
    for (int i = 0; i < pins; ++i) {
        Message m;
        m.id = QString::number(i);
        m.content = QStringLiteral("закреп %1").arg(i + 1);
        pinned.append(m);
    }
    const auto banner = PinnedMessages::bannerFor(pinned, position, false);
    QVERIFY(banner);
    QTEST(banner->title, "title");
    QTEST(banner->bars, "bars");
    QTEST(banner->activeBar, "active");
    // Passing true as the third argument gives no banner at all.
    QVERIFY(!PinnedMessages::bannerFor(pinned, position, true));
    // "Next" walks through every pin and after the last returns to the first.
    PinnedMessages::Sources sources;
    // The sources replace the server: the pinned list comes back ready, and the label is the
    // stored content as it is.
    sources.pinned = [pinned] { return readyList(pinned); };
    sources.label = [](const Message& stored) { return stored.content; };
    PinnedMessages part(sources, nullptr);
    await(part._loadPinnedMessages());
    for (int i = 1; i <= pins; ++i) {
        part.showNextPinned();
        // After i presses the index is i % pins. For 3 pins that is 1, 2 and then 0.
        QCOMPARE(part.currentPinnedIndex(), i % pins);
    }
}

void ConversationLiveTest::pinnedLabels_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("label");
    QTest::newRow("photo with caption") << "caption" << "📷 Закат";
    QTest::newRow("photo") << "photo" << "📷 Фото";
    QTest::newRow("sticker") << "sticker" << "Стикер";
    QTest::newRow("voice") << "voice" << "🎤 Голосовое сообщение";
    QTest::newRow("file without a name") << "file" << "📎 Файл";
    QTest::newRow("text") << "text" << "секрет";
}

void ConversationLiveTest::pinnedLabels()
{
    QFETCH(QString, kind);
    ChatHarness h;
    // The cipher is initialised so that encrypt below works and pinnedLabel can decrypt.
    await(CryptoService::instance().init());
    Message stored;
    // A sticker counts as an image too. It is told apart only by isSticker.
    stored.isImage = kind == QLatin1String("caption") || kind == QLatin1String("photo") || kind == QLatin1String("sticker");
    stored.isSticker = kind == QLatin1String("sticker");
    stored.isVoice = kind == QLatin1String("voice");
    stored.isFile = kind == QLatin1String("file");
    if (kind == QLatin1String("caption"))
        stored.imageCaption = CryptoService::instance().encrypt(QStringLiteral("Закат"));
    stored.content = CryptoService::instance().encrypt(QStringLiteral("секрет"));
    // The label decrypts through the crypto service: a caption gives "📷 Закат", and plain text
    // gives the decrypted "секрет".
    QTEST(PinnedMessages::pinnedLabel(stored, CryptoService::instance()), "label");
}

void ConversationLiveTest::pinAndUnpinThroughTheScreen()
{
    ChatHarness h;
    const Chat chat = h.directChat();
    const QStringList ids = h.server().insertMessages(chat.id, h.peer().id, 3);
    ChatScreen* screen = h.open(chat);
    auto* state = screen->state();
    // Pinning in the order 0, 2, 1 makes the message at index 1 the newest pin, so the banner
    // shows its text, "Сообщение 2".
    await(state->pins()._pinMessage(state->timeline().messages().at(0)));
    await(state->pins()._pinMessage(state->timeline().messages().at(2)));
    await(state->pins()._pinMessage(state->timeline().messages().at(1)));
    // The newest pin is the last of three, and the banner shows it.
    QCOMPARE(state->pins().pinnedMessages().size(), 3);
    QCOMPARE(state->pins().currentPinnedIndex(), 2);
    QCOMPARE(state->pins()._buildPinnedMessageBanner()->title, QStringLiteral("Закреплено 3 из 3"));
    QCOMPARE(state->pins()._buildPinnedMessageBanner()->preview, QStringLiteral("Сообщение 2"));
    QCOMPARE(h.toast(), std::optional<QString>(QStringLiteral("Сообщение закреплено")));
    // The list is copied because each unpin changes the pinned list while the loop runs.
    for (const Message& pinned : QList<Message>(state->pins().pinnedMessages()))
        await(state->pins()._unpinMessage(pinned));
    QCOMPARE(h.toast(), std::optional<QString>(QStringLiteral("Сообщение откреплено")));
    QVERIFY(state->pins().pinnedMessages().isEmpty());
    // Once nothing is pinned, the current index goes back to 0.
    QCOMPARE(state->pins().currentPinnedIndex(), 0);
    QVERIFY(!screen->pinnedBanner()->isVisible());
    for (const auto& m : state->timeline().messages())
        QVERIFY(!m.isPinned);
}

void ConversationLiveTest::overlappingPinnedReloadsLastWins()
{
    ChatHarness h;
    const Chat chat = h.directChat();
    const QStringList ids = h.server().insertMessages(chat.id, h.peer().id, 2);
    ChatService service;
    await(service.pinMessage(ids.at(0), chat.id, h.me().id));
    // The bare state skips its start-up, so the crypto initialisation is run by hand before the
    // pins load.
    auto state = h.state(chat);
    await(state->_initializeCrypto());
    // The first reload fails late (an empty list); the second, started after it, succeeds.
    h.server().injectRequestFault({.method = "GET", .pathPrefix = "/rest/v1/messages", .status = 500, .delayMs = 600});
    auto first = state->pins()._loadPinnedMessages();
    auto second = state->pins()._loadPinnedMessages();
    await(std::move(second));
    // The second reload, which started later, finishes first with the pinned message.
    QCOMPARE(state->pins().pinnedMessages().size(), 1);
    await(std::move(first));
    // The first reload failing late does not replace the newer result with an empty list, and the
    // loading flag ends cleared.
    QCOMPARE(state->pins().pinnedMessages().size(), 1);
    QVERIFY(!state->pins().isLoadingPinned());
}

void ConversationLiveTest::startUpFailures_data()
{
    QTest::addColumn<QString>("failure");
    QTest::addColumn<QString>("toastPrefix");
    QTest::addColumn<bool>("toTagScreen");
    // Without the logged-in flag, the start-up shows the sign-in toast and moves to the
    // AuthScreen.
    QTest::newRow("not signed in") << "signed-out" << "Вы не авторизованы! Войдите заново" << true;
    // A cipher key that cannot be read stops the start-up with an initialisation error toast.
    QTest::newRow("cipher key broken") << "cipher" << "Ошибка инициализации: Exception: " << false;
}

void ConversationLiveTest::startUpFailures()
{
    QFETCH(QString, failure);
    QFETCH(QString, toastPrefix);
    QFETCH(bool, toTagScreen);
    ChatHarness h;
    const Chat chat = h.directChat();
    h.server().insertMessages(chat.id, h.peer().id, 2);
    if (failure == QLatin1String("signed-out"))
        h.forgetStored(QString::fromLatin1(AuthService::kIsLoggedInKey));
    else
    {
        // The settings are copied, changed and put back through setInstance so the screen reads
        // the broken key.
        InstallationSettings settings = InstallationSettings::instance();
        settings.set(QString::fromLatin1(InstallationSettings::kCipherKey), QStringLiteral("not-a-key"));
        InstallationSettings::setInstance(settings);
    }
    // The screen is opened without waiting, since its start-up never finishes. A QPointer is used
    // because in the signed-out case the navigator moves on to another screen.
    QPointer<ChatScreen> screen = h.open(chat, false);
    QVERIFY(spinUntil([&] { return h.toast() && h.toast()->startsWith(toastPrefix); }));
    if (toTagScreen) {
        // toTagScreen is true in the signed-out row, and there the top screen becomes an
        // AuthScreen.
        QVERIFY(spinUntil([&] { return qobject_cast<AuthScreen*>(h.navigator().top()) != nullptr; }));
        return;
    }
    // The start-up stopped after the cipher (its toast is its last step): the spinner stays,
    // the compose bar is there.
    QVERIFY(screen);
    QVERIFY(screen->state()->timeline().isLoading());
    QVERIFY(screen->state()->timeline().messages().isEmpty());
    QVERIFY(screen->composeField()->isVisible());
}

void ConversationLiveTest::enterOnBlankSendsNothing()
{
    ChatHarness h;
    const Chat chat = h.directChat();
    h.server().insertMessages(chat.id, h.peer().id, 1);
    ChatScreen* screen = h.open(chat);
    auto* state = screen->state();
    state->composer()._replyToMessage(state->timeline().messages().first());
    QLineEdit* field = screen->composeField();
    // Spaces only count as blank, so the record button shows in place of the send button.
    QTest::keyClicks(field, QStringLiteral("   "));
    QVERIFY(screen->findChild<QWidget*>("recordButton")->isVisible());
    h.server().clearRequestLog();
    QTest::keyClick(field, Qt::Key_Return);
    // A send would have put its entry in the list at once.
    QCOMPARE(state->timeline().messages().size(), 1);
    QCOMPARE(h.server().countRequests("POST", "/rest/v1/messages"), 0);
    // A blank Enter leaves the reply target in place.
    QVERIFY(state->composer().replyingTo().has_value());
    QTest::keyClicks(field, QStringLiteral("ok"));
    QVERIFY(screen->findChild<QWidget*>("sendButton")->isVisible());
    QTest::keyClick(field, Qt::Key_Return);
    // The wait lasts until the entry has its server id, so the send has finished.
    QVERIFY(spinUntil([&] { return state->timeline().messages().size() == 2 && !state->timeline().messages().last().id.startsWith("temp_"); }));
    QCOMPARE(state->timeline().messages().last().content, QStringLiteral("ok"));
    // A successful send clears the reply target.
    QVERIFY(!state->composer().replyingTo());
}

void ConversationLiveTest::glowStrength_data()
{
    QTest::addColumn<int>("ms");
    QTest::addColumn<double>("low");
    QTest::addColumn<double>("high");
    // The glow starts at 0, rises, holds at full strength near 700 ms, fades and is 0 again by
    // 1600 ms.
    QTest::newRow("start") << 0 << 0.0 << 0.01;
    QTest::newRow("rising") << 300 << 0.05 << 0.95;
    QTest::newRow("holding") << 700 << 0.99 << 1.0;
    QTest::newRow("fading") << 1200 << 0.05 << 0.95;
    QTest::newRow("over") << 1600 << 0.0 << 0.0;
}

void ConversationLiveTest::glowStrength()
{
    QFETCH(int, ms);
    QFETCH(double, low);
    QFETCH(double, high);
    HighlightGlow glow;
    // Times are counted in units of a thousandth of a millisecond: the `ms` column is multiplied
    // by 1000 below.
    const std::int64_t start = 1'000'000;
    // The highlight is switched on with sequence 1 at `start`.
    glow.update(true, 1, start);
    const double strength = glow.strength(start + std::int64_t(ms) * 1000);
    QVERIFY2(strength >= low && strength <= high, qPrintable(QString::number(strength)));
    // A new highlight sequence starts the run again; no highlight means no glow.
    glow.update(true, 2, start + 1'000'000);
    // Sequence 2 restarts the run, so the strength is back to 0 at its start while the glow still
    // counts as running.
    QCOMPARE(glow.strength(start + 1'000'000), 0.0);
    QVERIFY(glow.isRunning(start + 1'000'000));
    glow.update(false, 2, start + 1'100'000);
    // Once the highlight is switched off, the glow stays at 0.
    QCOMPARE(glow.strength(start + 1'200'000), 0.0);
}

void ConversationLiveTest::contextMenuCopies()
{
    ChatHarness h;
    const Chat chat = h.directChat();
    h.server().insertMessages(chat.id, h.peer().id, 1, QStringLiteral("скопируй "));
    ChatScreen* screen = h.open(chat);
    auto* list = screen->messageList();
    // The bubble rect is relative to its row, so the row's top is added to get the point in
    // viewport coordinates.
    const QRectF row = *list->rowBox(0);
    const QPoint inside(list->bubbleAt(0)->bubbleRect().center().x(), int(row.top()) + list->bubbleAt(0)->bubbleRect().center().y());
    // A right-button press on the bubble opens the context menu.
    QTest::mousePress(list->viewport(), Qt::RightButton, {}, inside);
    PopupMenu* menu = nullptr;
    QVERIFY(spinUntil([&] {
        const auto menus = Overlay::of(screen)->entriesOf<PopupMenu>();
        menu = menus.isEmpty() ? nullptr : menus.last();
        return menu != nullptr;
    }));
    QStringList labels;
    for (const auto& item : menu->items())
        labels << item.label;
    // For this message, which came from bob, the menu lists exactly these four entries, in this
    // order.
    QCOMPARE(labels, (QStringList{"Копировать", "Ответить", "Переслать", "Закрепить"}));
    // Entries are chosen by the action's enum value turned into a string.
    menu->choose(QString::number(int(MessageMenuEntry::Action::Copy)));
    // insertMessages appends the message number to the prefix, which gives "скопируй 1".
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("скопируй 1"));
    QCOMPARE(h.toast(), std::optional<QString>(QStringLiteral("Скопировано")));
}

void ConversationLiveTest::closingReleasesChannelsAndTimers()
{
    ChatHarness h({}, 1500);
    const Chat chat = h.directChat();
    // Realtime joins fail, so the screen below falls back to polling.
    h.server().failNextRealtimeJoins(1000);
    // Closed while its start-up is still on its way: nothing it makes afterwards may stay.
    h.server().clearRequestLog();
    ChatScreen* early = h.open(chat, false);
    QVERIFY(spinUntil([&] { return h.server().countRequests("GET", "/rest/v1/") > 0; }));
    // The screen is deleted while its start-up is still running.
    delete early;
    // Closed after polling took over: the poll and the channels go with it.
    ChatScreen* screen = h.open(chat);
    // The state is held through a QPointer, so the check after the delete can see that the state
    // went with the screen.
    QPointer<ChatScreenState> state = screen->state();
    QVERIFY(spinUntil([&] { return state->timeline().isPolling(); }));
    QPointer<const RepeatingTimer> poll = state->timeline().pollingTimer();
    delete screen;
    QVERIFY(!state);
    // The poll's timer went with the screen, so no tick can follow.
    QVERIFY(!poll);
    // Every websocket the screens opened is closed on the server.
    QVERIFY(spinUntil([&] { return h.server().openWebSocketCount() == 0; }));
}

void ConversationLiveTest::emojiGoesInAtTheSelection_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("end");
    QTest::addColumn<QString>("result");
    QTest::addColumn<int>("cursor");
    // The emoji takes two UTF-16 units, so the cursor ends at 1 + 2 = 3.
    QTest::newRow("at the cursor") << "ab" << 1 << 1 << "a😀b" << 3;
    // The selection from 1 to 3 ("bc") is replaced, and the cursor sits after the emoji, at 3.
    QTest::newRow("replaces a selection") << "abcd" << 1 << 3 << "a😀d" << 3;
    // A selection of -1 inserts at the end: "ab" plus the emoji, with the cursor at 4.
    QTest::newRow("never had a cursor: at the end") << "ab" << -1 << -1 << "ab😀" << 4;
}

void ConversationLiveTest::emojiGoesInAtTheSelection()
{
    QFETCH(QString, text);
    QFETCH(int, start);
    QFETCH(int, end);
    Chat chat;
    chat.id = QStringLiteral("r");
    chat.type = QStringLiteral("direct");
    // A bare state with a made-up room and user is enough here, since the composer never reaches
    // the server.
    ChatScreenState state(chat, User{QStringLiteral("me")});
    // setValue sets the text and the selection together.
    state.composer().messageController()->setValue(text, start, end);
    state.composer()._onEmojiSelected(QString::fromUtf8("😀"));
    QTEST(state.composer().messageController()->text(), "result");
    QTEST(state.composer().messageController()->selectionStart(), "cursor");
    QCOMPARE(state.composer().messageController()->selectionEnd(), state.composer().messageController()->selectionStart());
    // The emoji list has exactly 112 entries.
    QCOMPARE(state.composer().emojis().size(), 112);
}

void ConversationLiveTest::previewCuts_data()
{
    QTest::addColumn<QString>("content");
    QTest::addColumn<int>("limit");
    QTest::addColumn<QString>("shown");
    QTest::newRow("reply 60 whole") << QString(60, 'a') << 60 << QString(60, 'a');
    // 61 units go over the limit of 60, so the first 60 are kept and "..." is added.
    QTest::newRow("reply 61 cut") << QString(61, 'a') << 60 << QString(60, 'a') + "...";
    // 59 letters plus an emoji make 61 units. Cutting at 60 would split the surrogate pair, so the
    // cut falls at 59.
    QTest::newRow("reply keeps a pair") << QString(59, 'a') + QString::fromUtf8("😀") << 60 << QString(59, 'a') + "...";
    QTest::newRow("pin 50 whole") << QString(50, 'b') << 50 << QString(50, 'b');
    QTest::newRow("pin 51 cut") << QString(51, 'b') << 50 << QString(50, 'b') + "...";
    // 49 letters, an emoji and "z" make 52 units. The cut at 50 would split the pair, so 49
    // letters are kept.
    QTest::newRow("pin keeps a pair") << QString(49, 'b') + QString::fromUtf8("🔥z") << 50 << QString(49, 'b') + "...";
    // A picture's content is its storage URL: the reply bar shows what the user knows it by.
    const QString photo = QStringLiteral("http://h.example/storage/v1/object/public/chat_media/r1/u7_1.jpg");
    // The reply bar shows the photo label, not the storage URL.
    QTest::newRow("reply to a photo") << "photo:" + photo << 60 << "📷 Фото";
    QTest::newRow("reply to a photo with a caption") << "photo:" + photo + "|Закат" << 60 << "📷 Закат";
    QTest::newRow("reply to a sticker") << "sticker:" + photo << 60 << "Стикер";
}

void ConversationLiveTest::previewCuts()
{
    QFETCH(QString, content);
    QFETCH(int, limit);
    Message m;
    m.id = QStringLiteral("1");
    m.content = content;
    // A "photo:" or "sticker:" prefix turns the row into an image message. The text after "|"
    // becomes the caption.
    for (const char* kind : {"photo:", "sticker:"}) {
        if (!content.startsWith(QLatin1String(kind)))
            continue;
        m.isImage = true;
        m.isSticker = QLatin1String(kind) == QLatin1String("sticker:");
        const QStringList parts = content.mid(qsizetype(qstrlen(kind))).split(QLatin1Char('|'));
        m.content = parts.first();
        if (parts.size() > 1)
            m.imageCaption = parts.at(1);
    }
    // The limit column chooses the helper: 60 checks the reply preview, and anything else checks
    // the banner preview for a single pin.
    if (limit == 60)
        QTEST(Composer::replyPreviewText(m), "shown");
    else
        QTEST(PinnedMessages::bannerFor({m}, 0, false)->preview, "shown");
}

// "Копировать" puts what the user sees of a message on the clipboard: a photo's caption, never
// its storage URL.
void ConversationLiveTest::copiedText_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("caption"); // "-": none
    QTest::addColumn<QString>("copied");
    const QString url = QStringLiteral("http://h.example/storage/v1/object/public/chat_media/r1/u7_1.jpg");
    // Plain text is copied as it is, even when it is a URL.
    QTest::newRow("text") << "text" << "-" << url;
    QTest::newRow("photo with a caption") << "photo" << "Закат" << "Закат";
    QTest::newRow("photo without one") << "photo" << "-" << "📷 Фото";
    // A caption of spaces only counts as none, so the photo label is copied.
    QTest::newRow("photo with a blank one") << "photo" << " " << "📷 Фото";
    // A sticker copies its content, the GIF's address.
    QTest::newRow("sticker: its GIF's address") << "sticker" << "-" << url;
}

void ConversationLiveTest::copiedText()
{
    QFETCH(QString, kind);
    QFETCH(QString, caption);
    Message m;
    m.content = QStringLiteral("http://h.example/storage/v1/object/public/chat_media/r1/u7_1.jpg");
    m.isImage = kind != QLatin1String("text");
    m.isSticker = kind == QLatin1String("sticker");
    if (caption != QLatin1String("-"))
        m.imageCaption = caption;
    // MessageActions is built with empty sources and no parent, since only the copy is exercised.
    MessageActions actions({}, nullptr);
    // The clipboard is filled beforehand, so a copy that writes nothing would leave this text and
    // fail the check.
    QGuiApplication::clipboard()->setText(QStringLiteral("прежнее"));
    actions.onCopy(m);
    QTEST(QGuiApplication::clipboard()->text(), "copied");
}

QTEST_MAIN(ConversationLiveTest)
#include "conversation_live_test.moc"
