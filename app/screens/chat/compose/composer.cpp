/*
 * Implements the composer: wires each send to a per-call ChatService, owns the text controller,
 * focus node, Attachments and StickerSearch as children, and runs the send flows. A text send
 * checks the block, trims and clears the field, adds an optimistic timeline entry, sends plain or
 * as a reply, and confirms the entry with the returned id. On failure it asks whether a block now
 * stands, toasts, removes the entry and puts the text back. Sticker and GIF sends share that block
 * lookup. Panel and reply changes go through notifyChanged, which stays silent once disposed.
 */
#include "screens/chat/compose/composer.h"

#include "nelvik/backend/backend_error.h"
#include "nelvik/core/clock.h"
#include "nelvik/core/errors.h"
#include "nelvik/core/guard.h"
#include "nelvik/core/settings.h"
#include "screens/chat/chat_screen_logging.h"
#include "screens/chat/compose/focus_node.h"
#include "screens/chat/compose/sticker_search.h"
#include "screens/chat/compose/text_controller.h"
#include "screens/chat/header/block_state.h"
#include "screens/chat/message_sounds.h"
#include "screens/chat/timeline/message_jump.h"
#include "screens/chat/timeline/message_timeline.h"
#include "services/chat_service.h"
#include "services/crypto_service.h"
#include "widgets/message_bubble/message_bubble.h"

#include <QMetaMethod>

#include <algorithm>

namespace nelvik::app {

namespace {
// Shared by the check before a send and by the lookup after a refusal, so both read the same.
const QString kBlockedWarning = QStringLiteral("Вы не можете отправлять сообщения этому пользователю");

// The backend's refusal of a row by its rules, which a block set meanwhile also causes.
bool isRefusedByRules(std::exception_ptr error)
{
    // Rethrowing is how the stored exception's type is seen; only a BackendError with this code
    // counts, and any other error gives false.
    try {
        std::rethrow_exception(error);
    } catch (const backend::BackendError& e) {
        return e.code() == QLatin1String("42501");
    } catch (...) {
        return false;
    }
}
} // namespace

Composer::Sources Composer::fromServices(const Chat& chat, CryptoService& cipher)
{
    // Each send runs on a service of its own: a send outlives a screen closed while it runs.
    Sources sources;
    sources.sendText = [roomId = chat.id](QString text) -> Task<std::optional<QString>> {
        ChatService chats;
        co_return co_await chats.sendMessage(roomId, std::move(text));
    };
    sources.sendReply = [roomId = chat.id](QString text, QString replyToId) -> Task<std::optional<QString>> {
        ChatService chats;
        co_return co_await chats.sendReplyMessage(roomId, std::move(text), std::move(replyToId));
    };
    sources.sendSticker = [roomId = chat.id](QString url) -> Task<void> {
        ChatService chats;
        co_await chats.sendStickerMessage(roomId, std::move(url));
    };
    // Captured by reference: the CryptoService must outlive these Sources.
    sources.cipherReady = [&cipher] { return cipher.initialized(); };
    // The setting is read on each GIF send; when it is missing, require throws inside _sendGif's
    // try.
    sources.defaultGifUrl = [] { return InstallationSettings::instance().require(QStringLiteral("default_gif_url")); };
    sources.attachments = Attachments::fromServices(chat);
    sources.searchStickers = StickerSearch::fromService();
    return sources;
}

const QStringList& Composer::emojiTable()
{
    // SkipEmptyParts drops empty parts, so doubled spaces add no blank entries.
    static const QStringList table = QString::fromUtf8(
        "😀 😁 😂 🤣 😃 😄 😅 😆 😉 😊 😋 😎 😍 🥰 😘 😗 😙 😚 🙂 🤗 🤩 🤔 🤨 😐 😑 😶 🙄 😏 😣 😥 😮 🤐 😯 😪 "
        "😫 😴 😌 😛 😜 😝 🤤 😒 😓 😔 😕 🙃 🤑 😲 ☹️ 🙁 😖 😞 😟 😤 😢 😭 😦 😧 😨 😩 🤯 😬 😰 😱 🥵 🥶 😳 🤪 "
        "😵 😡 😠 🤬 👍 👎 👊 ✊ 🤛 🤜 👏 🙌 🤲 🤝 🙏 ✌️ 🤟 🤘 🤙 💪 🖕 ❤️ 🧡 💛 💚 💙 💜 🖤 🛒 🚫 🎁 ✅ ⭐ ❓ "
        "🔥 🥳 💥 🚀 👋 💀 🤖 😈 🤡 💩").split(QLatin1Char(' '), Qt::SkipEmptyParts);
    return table;
}

// Initializers run in declaration order, and _sources is declared before _attachments and
// _stickers, so those two read the moved-in Sources.
Composer::Composer(Chat chat, User currentUser, Sources sources, Parts parts, QObject* parent)
    : QObject(parent), _chat(std::move(chat)), _currentUser(std::move(currentUser)), _sources(std::move(sources)),
      _parts(parts), _messageController(new TextController(this)), _focusNode(new FocusNode(this)),
      _attachments(new Attachments(_chat, _currentUser, _sources.attachments, parts.timeline,
                                   [this] {
                                       // Without a connected receiver the callback answers false,
                                       // and Attachments then shows its audio notice.
                                       if (!isSignalConnected(QMetaMethod::fromSignal(&Composer::voiceRecordingRequested)))
                                           return false;
                                       emit voiceRecordingRequested();
                                       return true;
                                   },
                                   this)),
      _stickers(new StickerSearch(_sources.searchStickers, this)), _emojis(emojiTable())
{
    // Only the toasts are forwarded; the menu and caption dialog signals are taken from
    // attachments() directly.
    connect(_attachments, &Attachments::toastRequested, this, &Composer::toastRequested);
}

Composer::~Composer()
{
    // Marks this object and both children disposed before Qt deletes the children, so their
    // detached sends stop emitting.
    dispose();
}

void Composer::dispose()
{
    _disposed = true;
    _attachments->dispose();
    _stickers->dispose();
}

void Composer::notifyChanged()
{
    if (!_disposed)
        emit changed();
}

bool Composer::refusedWhileBlocked()
{
    // A block that is known already gives the warning toast and stops the caller.
    if (!_parts.block->isBlocked())
        return false;
    emit toastRequested(ToastIcon::Warning, kBlockedWarning);
    return true;
}

QString Composer::authorNameOf(const Message& message)
{
    // The sender's name when one is attached, otherwise the bare profile id.
    return message.sender ? message.sender->name : message.profileId;
}

QString Composer::replyPreviewText(const Message& target)
{
    // A picture's content is its storage URL, which says nothing to the user: it shows as the
    // pinned banner shows it, by its caption or as a photo or sticker.
    if (target.isImage) {
        // An image captioned "Look" gives "📷 Look", cut at 60 by cutWithEllipsis; a sticker gives
        // "Стикер", an uncaptioned image "📷 Фото".
        if (!target.isSticker && target.imageCaption && !target.imageCaption->isEmpty())
            return MessageBubble::cutWithEllipsis(QStringLiteral("📷 ") + *target.imageCaption, 60);
        return target.isSticker ? QStringLiteral("Стикер") : QStringLiteral("📷 Фото");
    }
    return MessageBubble::cutWithEllipsis(target.content, 60);
}

Task<void> Composer::_sendMessage(std::optional<QString> stickerUrl)
{
    Guard guard(this);
    // The block check comes first, so stickers chosen in the panel are refused too.
    if (_disposed || refusedWhileBlocked())
        co_return;
    const QString text = _messageController->text().trimmed();
    // A sticker leaves the typed text and the reply target as they are.
    if (stickerUrl) {
        _sendSticker(*stickerUrl).detach();
        co_return;
    }
    // Sending only spaces cancels the reply instead: "   " trims to empty.
    if (text.isEmpty()) {
        _cancelReply();
        co_return;
    }
    _messageController->clear();
    _focusNode->unfocus();
    emit focusComposeRequested(false);

    MessageTimeline* timeline = _parts.timeline;
    const QString tempId = timeline->freshTempId();
    // A copy, so a reply changed or cancelled during the await does not alter this send.
    const std::optional<Message> target = _replyingTo;
    Message optimistic;
    optimistic.id = tempId;
    optimistic.roomId = _chat.id;
    optimistic.profileId = _currentUser.id;
    optimistic.sender = _currentUser;
    optimistic.isMine = true;
    optimistic.createdAt = Timestamp::now();
    optimistic.content = text;
    if (target) {
        optimistic.replyToId = target->id;
        optimistic.replyToContent = target->isImage ? QStringLiteral("📷 Фото") : target->content;
        optimistic.replyToSender = authorNameOf(*target);
    }
    // Added before the cipher check, so a cipher failure takes the same path that removes the
    // entry.
    timeline->addPending(optimistic);

    std::exception_ptr failure;
    try {
        if (!_sources.cipherReady())
            throw Error(QStringLiteral("Криптография не инициализирована"));
        std::optional<QString> id;
        if (!target) {
            id = co_await _sources.sendText(text);
        } else {
            id = co_await _sources.sendReply(text, target->id);
            // The reply is cleared once the reply call returns, even with no id; a throw keeps it.
            if (guard && !_disposed)
                _cancelReply();
        }
        // No id means nothing was written (no stored user): that is a failed send.
        if (!id)
            throw Error(QStringLiteral("Сообщение не сохранено"));
        if (!guard || _disposed)
            co_return;
        // The temporary entry takes the server's id, and the sent sound plays only after that.
        timeline->confirmPending(tempId, *id);
        _parts.sounds->_playMessageSound(MessageSounds::kSent).detach();
    } catch (const std::exception& e) {
        qCDebug(lcChatScreen) << "❌ Ошибка отправки:" << errorText(e);
        // The error is kept as an exception_ptr because C++ forbids co_await inside a catch
        // handler; the block lookup happens after the try.
        failure = std::current_exception();
    }
    if (!failure || !guard || _disposed)
        co_return;
    // A block set by the other person since this screen looked is found out now, and the
    // refusal then reads as the screen's own would have.
    const bool blocked = co_await blockedAfterRefusal(failure);
    if (!guard || _disposed)
        co_return;
    if (blocked)
        emit toastRequested(ToastIcon::Warning, kBlockedWarning);
    else
        emit toastRequested(ToastIcon::Error, QStringLiteral("Ошибка отправки"));
    // Taken away only after the toast, and only when this object is still alive.
    timeline->remove(tempId);
    // The text is not lost: it goes back into the field, unless something new has been
    // typed there since.
    if (_messageController->text().isEmpty())
        _messageController->setText(text);
}

Task<bool> Composer::blockedAfterRefusal(std::exception_ptr failure)
{
    // Other errors skip the lookup and count as not blocked.
    if (!isRefusedByRules(failure))
        co_return false;
    const bool blocked = co_await _parts.block->confirmBlockAfterRefusal();
    co_return blocked;
}

Task<void> Composer::_sendSticker(QString url)
{
    Guard guard(this);
    std::exception_ptr failure;
    try {
        // There is no optimistic entry and no generic error toast here; a failure shows only the
        // blocked warning.
        co_await _sources.sendSticker(url);
    } catch (const std::exception& e) {
        qCDebug(lcChatScreen) << "❌ Стикер не отправлен:" << errorText(e);
        failure = std::current_exception();
    }
    if (!failure || !guard || _disposed)
        co_return;
    const bool blocked = co_await blockedAfterRefusal(failure);
    if (guard && !_disposed && blocked)
        emit toastRequested(ToastIcon::Warning, kBlockedWarning);
}

void Composer::_onStickerSelected(const QString& url)
{
    // The panel closes first; going through _sendMessage applies the block check to the sticker.
    _showEmojiPicker = false;
    notifyChanged();
    _sendMessage(url).detach();
}

Task<void> Composer::_sendGif()
{
    Guard guard(this);
    if (refusedWhileBlocked())
        co_return;
    std::exception_ptr failure;
    try {
        // A missing setting throws here and reaches the error toast with its text.
        const QString url = _sources.defaultGifUrl();
        co_await _sources.sendSticker(url);
        // The reload is awaited, so a failure while loading also counts as a failed GIF send.
        if (guard && !_disposed)
            co_await _parts.timeline->_loadMessages(false);
    } catch (const std::exception&) {
        failure = std::current_exception();
    }
    if (!failure || !guard || _disposed)
        co_return;
    const bool blocked = co_await blockedAfterRefusal(failure);
    if (!guard || _disposed)
        co_return;
    if (blocked)
        emit toastRequested(ToastIcon::Warning, kBlockedWarning);
    else
        emit toastRequested(ToastIcon::Error, QStringLiteral("Ошибка отправки GIF: ") + errorText(failure));
}

void Composer::_replyToMessage(const Message& message)
{
    // Any earlier reply target is replaced.
    _replyingTo = message;
    notifyChanged();
    _focusNode->requestFocus();
    emit focusComposeRequested(true);
}

void Composer::_cancelReply()
{
    // Cancelling a reply also ends a running jump highlight.
    _parts.jump->clearHighlight();
    _replyingTo.reset();
    notifyChanged();
}

void Composer::_onEmojiSelected(const QString& emoji)
{
    const QString text = _messageController->text();
    // A field that never had a cursor takes the emoji at its end.
    int start = _messageController->hasSelectionRange() ? _messageController->selectionStart() : int(text.size());
    int end = _messageController->hasSelectionRange() ? _messageController->selectionEnd() : int(text.size());
    // A reversed selection is ordered. With "hello", selection 1..3 and an emoji 2 UTF-16 units
    // long, the text becomes "h" + emoji + "lo" and the cursor lands at 3.
    if (start > end)
        std::swap(start, end);
    const QString updated = text.left(start) + emoji + text.mid(end);
    const int cursor = start + int(emoji.size());
    _messageController->setValue(updated, cursor, cursor);
}

void Composer::_toggleEmojiPicker()
{
    _showEmojiPicker = !_showEmojiPicker;
    notifyChanged();
    // Opening the picker takes the focus from the field; closing it gives the focus back.
    if (_showEmojiPicker)
        _focusNode->unfocus();
    else
        _focusNode->requestFocus();
    emit focusComposeRequested(!_showEmojiPicker);
}

void Composer::closeEmojiPanel()
{
    _showEmojiPicker = false;
    notifyChanged();
    _focusNode->requestFocus();
    emit focusComposeRequested(true);
}

void Composer::selectPanelTab(int tab)
{
    _selectedPanelTab = tab;
    notifyChanged();
    // The sticker page loads on its first visit only; later visits keep what is loaded.
    if (tab == 1 && !_stickers->stickersLoaded())
        _stickers->_loadStickers(true).detach();
}

} // namespace nelvik::app
