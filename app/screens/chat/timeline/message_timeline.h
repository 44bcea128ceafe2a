#pragma once
// The conversation's messages, oldest first, and the only place that changes them: pages
// (the newest one replaces the list, older ones go in front), optimistic "temp_" entries of
// sends, rows that arrive live or by the polling fallback, pin flags and removals.
// Invariant: every id held has exactly one entry, `indexOf(id)` is its position, and
// `revision()` rises with every change of the list. Recent changes are kept as edits, so
// that the list view replays a page arrival by its own rows instead of redoing them all.

// A Qt header first: moc cannot parse the standard headers that task.h opens with.
#include <QObject>

#include "models/chat.h"
#include "models/message.h"
#include "models/user.h"
#include "nelvik/core/clock.h"
#include "nelvik/core/task.h"
#include "services/conversation_service.h"
#include "widgets/toast/toast.h"

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

namespace nelvik::app {

class ChatService;
class CryptoService;
class ScrollController;

class MessageTimeline : public QObject {
    Q_OBJECT
public:
    struct Sources {
        // A page of the room, newest first; older than `before` when it is given.
        std::function<Task<QList<Message>>(std::optional<Timestamp> before)> page;
        // A realtime row as a Message (display rules, the sender from the row's columns).
        std::function<Message(const QJsonObject& row)> liveMessage;
    };
    // Pages through `chats`, rows converted with `cipher`, both as `currentUser`.
    static Sources fromServices(const Chat& chat, const User& currentUser, CryptoService& cipher);

    static constexpr int kPageSize = 20;

    // One change of messages(). Positions count in the list as it is after the edits before.
    struct Edit {
        enum class Kind { Reset, Insert, Replace, Remove };
        Kind kind = Kind::Reset;
        int first = 0;
        int count = 0;
    };

    MessageTimeline(Chat chat, User currentUser, Sources sources, QObject* parent = nullptr);
    ~MessageTimeline() override;

    const Chat& chat() const { return _chat; }
    const QList<Message>& messages() const { return _messages; }
    bool contains(const QString& id) const { return _index.contains(id); }
    // The position of `id` in messages(), or -1.
    int indexOf(const QString& id) const
    {
        const auto it = _index.constFind(id);
        return it == _index.cend() ? -1 : int(*it - _keyBase);
    }
    std::uint64_t revision() const { return _revision; }
    // The edits from `revision` to revision(), in order; none when they are no longer kept
    // (the caller then starts over from messages()).
    std::optional<QList<Edit>> editsSince(std::uint64_t revision) const;
    bool isLoading() const { return _isLoading; }
    bool isLoadingMore() const { return _isLoadingMore; }
    bool hasMoreMessages() const { return _hasMoreMessages; }
    bool initialLoadDone() const { return _initialLoadDone; }
    const std::optional<Timestamp>& oldestMessageTime() const { return _oldestMessageTime; }
    bool showScrollToBottom() const { return _showScrollToBottom; }
    // Older-page loads that have ended (applied, dropped or failed).
    int olderPagesSettled() const { return _olderPagesSettled; }
    ScrollController* scrollController() const { return _scrollController; }
    backend::RealtimeChannel* realtimeChannel() const { return _realtimeChannel; }
    bool isPolling() const { return _pollingTimer != nullptr; }
    const RepeatingTimer* pollingTimer() const { return _pollingTimer; }
    // Poll ticks that have ended (with or without new messages, or failed).
    int pollsSettled() const { return _pollsSettled; }
    // Steps queued for the next turn of the event loop (the scroll after a page or an
    // arrival) that have not run yet.
    int pendingTurns() const { return _pendingTurns; }

    // List rows, index 0 = newest, plus the loading row at the top while an older page loads.
    int listCount() const { return int(_messages.size()) + (_isLoadingMore ? 1 : 0); }
    const Message& messageAtListIndex(int listIndex) const;
    bool showAvatarAt(int listIndex) const;
    bool showDateHeaderAt(int listIndex) const;

    // --- paging ---
    Task<void> _loadMessages(bool loadMore = false);
    void _onScroll();
    void _scrollToBottom();
    void _restoreScrollOffset(std::optional<double> offset);
    // The list's offset now; none while no list is on screen.
    std::optional<double> scrollOffset() const;

    // --- optimistic entries and changes of single messages ---
    // A temporary id that no entry holds: `prefix` ("temp_", or "temp_file_" for files) and
    // the epoch milliseconds.
    QString freshTempId(const QString& prefix = QStringLiteral("temp_")) const;
    // Whether an optimistic entry brings the list to its newest end. A voice entry keeps the
    // offset: a recording sent while reading older messages leaves the reader there.
    enum class PendingScroll { JumpToNewest, KeepOffset };
    // Appends an optimistic entry; with JumpToNewest the list goes to offset 0 at the next turn.
    void addPending(const Message& entry, PendingScroll scroll = PendingScroll::JumpToNewest);
    // The entry `tempId` takes `id`; when the live row came first, the entry goes instead.
    void confirmPending(const QString& tempId, const QString& id);
    // Removes the entry with that id (a failed or finished send drops only its own entry).
    void remove(const QString& id);
    void setPinned(const QString& id, bool pinned);
    // The room's history is gone: no entries, paging from the newest end again.
    void clearAll();

    // --- live rows and polling ---
    Task<void> _subscribeToRealtime();
    void _handleInsert(const QJsonObject& row);
    void _handleUpdate(const QJsonObject& row);
    // A deleted row (its old values): the entry goes from the list.
    void _handleDelete(const QJsonObject& oldRow);
    void _startPolling();
    void _stopPolling();
    Task<void> _pollOnce();

    // Ends all of it: the channel goes, the poll stops, no signal follows.
    void dispose();

signals:
    // The messages, the loading flags or the scroll-to-newest button changed.
    void changed();
    void olderPageSettled();
    // Messages arrived live or by polling; `fromOthers` when one of them is not the user's own.
    void arrived(bool fromOthers);
    // A live update reported the pinned state of a message (shown or not).
    void pinStateReported(const QString& id, bool pinned);
    void toastRequested(nelvik::app::ToastIcon icon, const QString& text);

private:
    void notifyChanged();
    // A new revision with `edit`; the oldest edits are forgotten beyond kKeptEdits.
    void record(Edit edit);
    // Rebuilds the index after any change of _messages (recorded as a reset).
    void reindex();
    Message sharingTexts(Message message);
    void setMessages(QList<Message> messages);
    void prepend(const QList<Message>& older);
    void append(const Message& message);
    void replaceAt(int index, const Message& message);
    void removeAt(int index);
    Message withScreenSender(const Message& message) const;
    void jumpToNewestIfNear();
    // Runs `callback` on the next turn of the event loop, unless disposed by then.
    void atNextTurn(std::function<void()> callback);

    const Chat _chat;
    const User _currentUser;
    Sources _sources;
    ConversationService _conversation;
    ScrollController* _scrollController;
    QList<Message> _messages;
    // id -> key; an entry's position is its key minus _keyBase, so a page put in front
    // moves the base instead of every key.
    QHash<QString, qint64> _index;
    qint64 _keyBase = 0;
    // The authors as last seen, by id, so that their messages share one copy of each text.
    QHash<QString, User> _senders;
    std::uint64_t _revision = 0;
    static constexpr int kKeptEdits = 64;
    // (revision after the edit, edit), oldest first.
    QList<std::pair<std::uint64_t, Edit>> _edits;
    bool _isLoading = true;
    bool _isLoadingMore = false;
    bool _hasMoreMessages = true;
    bool _initialLoadDone = false;
    std::optional<Timestamp> _oldestMessageTime;
    bool _showScrollToBottom = false;
    QPointer<backend::RealtimeChannel> _realtimeChannel;
    RepeatingTimer* _pollingTimer = nullptr;
    bool _disposed = false;
    // Raised by every first-page load; an older page read before it is dropped.
    int _pageGeneration = 0;
    // Raised by every older-page load; only the newest one clears the loading flag.
    int _loadMoreSerial = 0;
    int _olderPagesSettled = 0;
    int _pollsSettled = 0;
    int _pendingTurns = 0;
};

} // namespace nelvik::app
