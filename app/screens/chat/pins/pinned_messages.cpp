/*
 * Holds the room's pinned messages and the index of the one the banner shows, and turns them into
 * a Banner description. Network work goes through the Sources callbacks, which fromServices binds
 * to the chat service and the cipher. Pin and unpin first write, then mark the timeline row,
 * reload the list and restore the timeline's scroll position. Reloads are numbered so that only
 * the newest one writes the list. Every state change ends in changed, which stays silent after
 * dispose.
 */
#include "screens/chat/pins/pinned_messages.h"

#include "nelvik/core/awaitables.h"
#include "nelvik/core/errors.h"
#include "nelvik/core/guard.h"
#include "screens/chat/chat_screen_logging.h"
#include "screens/chat/timeline/message_timeline.h"
#include "services/chat_service.h"
#include "services/crypto_service.h"
#include "widgets/message_bubble/message_bubble.h"

#include <algorithm>

namespace nelvik::app {

// The label callback keeps a reference to `cipher`, so the cipher must outlive the returned
// sources; the other callbacks copy the ids they need.
PinnedMessages::Sources PinnedMessages::fromServices(const Chat& chat, const User& currentUser, const CryptoService& cipher)
{
    // Each write runs on a service of its own, which outlives a screen closed meanwhile.
    Sources sources;
    sources.pinned = [roomId = chat.id]() -> Task<QList<Message>> {
        ChatService chats;
        co_return co_await chats.getPinnedMessages(roomId);
    };
    sources.pin = [roomId = chat.id, userId = currentUser.id](QString id) -> Task<void> {
        ChatService chats;
        co_await chats.pinMessage(std::move(id), roomId, userId);
    };
    sources.unpin = [roomId = chat.id](QString id) -> Task<void> {
        ChatService chats;
        co_await chats.unpinMessage(std::move(id), roomId);
    };
    sources.label = [&cipher](const Message& stored) { return pinnedLabel(stored, cipher); };
    return sources;
}

PinnedMessages::PinnedMessages(Sources sources, MessageTimeline* timeline, QObject* parent)
    : QObject(parent), _sources(std::move(sources)), _timeline(timeline)
{
}

void PinnedMessages::notifyChanged()
{
    if (!_disposed)
        emit changed();
}

bool PinnedMessages::holds(const QString& id) const
{
    return std::any_of(_pinnedMessages.cbegin(), _pinnedMessages.cend(), [&](const Message& m) { return m.id == id; });
}

// Images and stickers get a fixed label, replaced by "📷 " and the decrypted caption when a caption
// exists. Voice and file messages get fixed labels, files with their name. Text is decrypted. A
// caption that fails to decrypt keeps the fixed label, and text that fails is shown as stored.
QString PinnedMessages::pinnedLabel(const Message& stored, const CryptoService& cipher)
{
    if (stored.isImage) {
        QString label = stored.isSticker ? QStringLiteral("Стикер") : QStringLiteral("📷 Фото");
        if (stored.imageCaption && !stored.imageCaption->isEmpty()) {
            try {
                label = QStringLiteral("📷 ") + cipher.decrypt(*stored.imageCaption);
            } catch (...) {
            }
        }
        return label;
    }
    if (stored.isVoice)
        return QStringLiteral("🎤 Голосовое сообщение");
    if (stored.isFile)
        return QStringLiteral("📎 ") + stored.fileName.value_or(QStringLiteral("Файл"));
    try {
        return cipher.decrypt(stored.content);
    } catch (...) {
        return stored.content;
    }
}

Task<void> PinnedMessages::_loadPinnedMessages()
{
    Guard guard(this);
    if (_disposed)
        co_return;
    // Each reload takes a new number, and comparing it after the await tells whether a newer
    // reload started meanwhile.
    const int generation = ++_generation;
    // While loading, bannerFor returns nothing, so the banner hides until the list arrives.
    _isLoadingPinned = true;
    notifyChanged();
    QList<Message> pinned;
    // A failed fetch is logged and treated as an empty list, which clears the banner.
    try {
        pinned = co_await _sources.pinned();
    } catch (const std::exception& e) {
        qCDebug(lcChatScreen) << "❌ Закреплённые не загружены:" << errorText(e);
    }
    if (!guard || _disposed)
        co_return;
    // Only the reload started last decides what the banner holds. One that a newer reload (a
    // live pin report, say) overtook ends when that one has landed, so that whoever awaited it
    // (a pin waiting to show its message) finds the final list.
    if (generation != _generation) {
        try {
            // Each changed signal wakes the loop, which leaves once no reload is loading.
            while (_isLoadingPinned && !_disposed)
                co_await signal(this, &PinnedMessages::changed);
        } catch (const std::exception&) {
            // gone meanwhile: touch nothing
        }
        co_return;
    }
    QList<Message> shown;
    shown.reserve(pinned.size());
    for (const Message& stored : pinned)
        shown.append(stored.copyWith({.content = _sources.label(stored), .isPinned = true}));
    _pinnedMessages = std::move(shown);
    // The index is clamped to the new list: with 3 entries, index 4 becomes 2; an empty list
    // resets it to 0.
    if (_pinnedMessages.isEmpty())
        _currentPinnedIndex = 0;
    else if (_currentPinnedIndex >= _pinnedMessages.size())
        _currentPinnedIndex = int(_pinnedMessages.size()) - 1;
    _isLoadingPinned = false;
    notifyChanged();
}

Task<void> PinnedMessages::_pinMessage(Message message)
{
    Guard guard(this);
    // The offset is read before the write so the view can return to it after the reload.
    const std::optional<double> offset = _timeline->scrollOffset();
    try {
        co_await _sources.pin(message.id);
        if (!guard || _disposed)
            co_return;
        _timeline->setPinned(message.id, true);
        emit toastRequested(ToastIcon::Success, QStringLiteral("Сообщение закреплено"));
        // Awaited so that the new message is in the list before the banner is pointed at it.
        co_await _loadPinnedMessages();
        if (!guard || _disposed)
            co_return;
        // If the reloaded list lacks the message, the index stays where it was.
        for (int i = 0; i < _pinnedMessages.size(); ++i) {
            if (_pinnedMessages.at(i).id == message.id) {
                _currentPinnedIndex = i;
                notifyChanged();
                break;
            }
        }
    } catch (const std::exception& e) {
        if (guard && !_disposed)
            emit toastRequested(ToastIcon::Error, QStringLiteral("Ошибка закрепления: ") + errorText(e));
    }
    // The scroll position is restored after success and failure alike.
    if (guard && !_disposed)
        _timeline->_restoreScrollOffset(offset);
}

Task<void> PinnedMessages::_unpinMessage(Message message)
{
    Guard guard(this);
    const std::optional<double> offset = _timeline->scrollOffset();
    try {
        co_await _sources.unpin(message.id);
        if (!guard || _disposed)
            co_return;
        _timeline->setPinned(message.id, false);
        emit toastRequested(ToastIcon::Success, QStringLiteral("Сообщение откреплено"));
        co_await _loadPinnedMessages();
    } catch (const std::exception& e) {
        if (guard && !_disposed)
            emit toastRequested(ToastIcon::Error, QStringLiteral("Ошибка открепления: ") + errorText(e));
    }
    if (guard && !_disposed)
        _timeline->_restoreScrollOffset(offset);
}

// A report of a new pin always reloads. An unpin reloads only when the message is among those
// held, so unpins of unknown messages cost nothing.
void PinnedMessages::onPinStateReported(const QString& id, bool pinned)
{
    if (pinned || holds(id))
        _loadPinnedMessages().detach();
}

void PinnedMessages::showNextPinned()
{
    const int n = int(_pinnedMessages.size());
    if (n == 0)
        return;
    // The stored index is clamped before stepping and then wraps: with 3 pinned messages, index 2
    // goes to 0.
    const int c = std::clamp(_currentPinnedIndex, 0, n - 1);
    _currentPinnedIndex = (c + 1) % n;
    notifyChanged();
}

std::optional<Message> PinnedMessages::current() const
{
    const auto banner = _buildPinnedMessageBanner();
    if (!banner)
        return std::nullopt;
    // banner->current is the clamped index, so the lookup stays inside the list.
    return _pinnedMessages.at(banner->current);
}

std::optional<PinnedMessages::Banner> PinnedMessages::_buildPinnedMessageBanner() const
{
    return bannerFor(_pinnedMessages, _currentPinnedIndex, _isLoadingPinned);
}

// No banner exists while the list is empty or a reload runs. With 7 pinned and index 5, the title
// reads "Закреплено 6 из 7", five marks are drawn and activeBar is -1, since only the first five
// positions have a mark. With a single message there are no marks and the title is fixed.
std::optional<PinnedMessages::Banner> PinnedMessages::bannerFor(const QList<Message>& pinned, int currentIndex,
                                                               bool loading)
{
    const int n = int(pinned.size());
    if (n == 0 || loading)
        return std::nullopt;
    Banner banner;
    banner.count = n;
    banner.current = std::clamp(currentIndex, 0, n - 1);
    banner.title = n > 1 ? QStringLiteral("Закреплено %1 из %2").arg(banner.current + 1).arg(n)
                         : QStringLiteral("Закреплённое сообщение");
    banner.preview = MessageBubble::cutWithEllipsis(pinned.at(banner.current).content, 50);
    banner.bars = n > 1 ? std::min(n, 5) : 0;
    banner.activeBar = n > 1 && banner.current < 5 ? banner.current : -1;
    return banner;
}

} // namespace nelvik::app
