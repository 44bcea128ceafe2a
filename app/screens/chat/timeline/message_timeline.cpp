/*
 * Holds one chat's messages oldest first, and turns paging, optimistic sends and realtime or
 * polled server rows into edits of that list. Every change goes through prepend, append,
 * replaceAt, removeAt or setMessages. Each of these keeps the id-to-key index in step and logs an
 * edit under a new revision, and the list view replays those edits through editsSince. Loads and
 * polls run as coroutines and check a Guard and _disposed after each await, and work posted with
 * atNextTurn is skipped once dispose() has run. The scroll controller's offset, counted from the
 * newest end, drives older-page loads and the scroll-to-bottom flag.
 */
#include "screens/chat/timeline/message_timeline.h"

#include "models/backend_schema.h"
#include "nelvik/core/errors.h"
#include "nelvik/core/guard.h"
#include "screens/chat/chat_screen_logging.h"
#include "screens/chat/timeline/scroll_controller.h"
#include "screens/chat/timeline/timeline_rules.h"
#include "services/chat_service.h"
#include "services/crypto_service.h"
#include "services/message_row_converter.h"

#include <algorithm>

namespace nelvik::app {

// The page lambda holds the cipher by reference and copies the room id and user, so only the
// cipher must outlive a running load.
MessageTimeline::Sources MessageTimeline::fromServices(const Chat& chat, const User& currentUser, CryptoService& cipher)
{
    // Each load runs on a service of its own: a load outlives a screen closed while it runs.
    // The cipher is the process-wide one.
    Sources sources;
    sources.page = [&cipher, roomId = chat.id, currentUser](std::optional<Timestamp> before) -> Task<QList<Message>> {
        ChatService chats;
        co_return co_await chats.getMessagesPaginated(roomId, cipher, currentUser, before);
    };
    sources.liveMessage = [&cipher, currentUser](const QJsonObject& row) {
        return MessageRowConverter::live(row, cipher, currentUser);
    };
    return sources;
}

MessageTimeline::MessageTimeline(Chat chat, User currentUser, Sources sources, QObject* parent)
    : QObject(parent), _chat(std::move(chat)), _currentUser(std::move(currentUser)), _sources(std::move(sources)),
      _scrollController(new ScrollController(this))
{
    connect(_scrollController, &ScrollController::scrolled, this, &MessageTimeline::_onScroll);
}

MessageTimeline::~MessageTimeline()
{
    dispose();
}

// Idempotent: the first call cuts the scroll signal, drops the realtime channel and stops the
// poll, and later calls return at once.
void MessageTimeline::dispose()
{
    if (_disposed)
        return;
    _disposed = true;
    disconnect(_scrollController, nullptr, this, nullptr);
    ConversationService::removeChannel(_realtimeChannel);
    _realtimeChannel = nullptr;
    _stopPolling();
}

void MessageTimeline::notifyChanged()
{
    if (!_disposed)
        emit changed();
}

// The callback runs on the next event-loop turn, and not at all if the timeline is disposed by
// then; _pendingTurns counts callbacks still waiting.
void MessageTimeline::atNextTurn(std::function<void()> callback)
{
    ++_pendingTurns;
    Clock::instance().singleShot(0, this, [this, callback = std::move(callback)] {
        --_pendingTurns;
        if (!_disposed)
            callback();
    });
}

// The log keeps only the newest kKeptEdits entries, so a reader that falls further behind cannot
// replay and must start over.
void MessageTimeline::record(Edit edit)
{
    ++_revision;
    if (_edits.size() >= kKeptEdits)
        _edits.removeFirst();
    _edits.append({_revision, edit});
}

// nullopt means the edits since `revision` cannot be replayed. For example, with _revision 8 and
// kept entries for revisions 6, 7 and 8, a reader at 5 gets count 3; the entry at start carries 6
// = 5 + 1, so all three edits are returned.
std::optional<QList<MessageTimeline::Edit>> MessageTimeline::editsSince(std::uint64_t revision) const
{
    if (revision > _revision)
        return std::nullopt;
    QList<Edit> edits;
    if (revision == _revision)
        return edits;
    // Every revision between must have its edit kept; a bare revision rise has none.
    const qsizetype count = qsizetype(_revision - revision);
    if (count > _edits.size())
        return std::nullopt;
    const qsizetype start = _edits.size() - count;
    if (_edits.at(start).first != revision + 1)
        return std::nullopt;
    edits.reserve(count);
    for (qsizetype i = start; i < _edits.size(); ++i)
        edits.append(_edits.at(i).second);
    return edits;
}

// A message's position is its key minus _keyBase, so a full rebuild starts the base at 0 and logs
// one Reset over the whole list.
void MessageTimeline::reindex()
{
    _index.clear();
    _index.reserve(_messages.size());
    _keyBase = 0;
    for (int i = 0; i < _messages.size(); ++i)
        _index.insert(_messages.at(i).id, i);
    record({Edit::Kind::Reset, 0, int(_messages.size())});
}

// Assigning an equal QString makes the row share the timeline's copy through implicit sharing. The
// sender cache is refreshed whenever a row brings a different profile under the same id.
Message MessageTimeline::sharingTexts(Message message)
{
    // Each row brings its own copies of the room id and the author; equal texts are held once.
    if (message.roomId == _chat.id)
        message.roomId = _chat.id;
    if (message.sender) {
        auto known = _senders.find(message.sender->id);
        if (known == _senders.end() || !(*known == *message.sender))
            known = _senders.insert(message.sender->id, *message.sender);
        message.sender = *known;
        if (message.profileId == known->id)
            message.profileId = known->id;
    }
    return message;
}

void MessageTimeline::setMessages(QList<Message> messages)
{
    for (Message& m : messages)
        m = sharingTexts(std::move(m));
    _messages = std::move(messages);
    reindex();
}

void MessageTimeline::clearAll()
{
    setMessages({});
    _hasMoreMessages = true;
    _oldestMessageTime.reset();
    notifyChanged();
}

// Older messages get keys below the base, walking from the newest of the page back. Keys already
// held stay valid: with base 0 and two older rows, they get -1 and -2, and the base becomes -2.
void MessageTimeline::prepend(const QList<Message>& older)
{
    if (older.isEmpty())
        return;
    for (auto it = older.crbegin(); it != older.crend(); ++it) {
        _messages.prepend(sharingTexts(*it));
        _index.insert(it->id, --_keyBase);
    }
    // An empty page returns above without logging anything, so it raises no revision.
    record({Edit::Kind::Insert, 0, int(older.size())});
}

void MessageTimeline::append(const Message& message)
{
    _messages.append(sharingTexts(message));
    _index.insert(message.id, _keyBase + _messages.size() - 1);
    record({Edit::Kind::Insert, int(_messages.size()) - 1, 1});
}

// The key is moved only when the id changes, as when a temporary id is confirmed.
void MessageTimeline::replaceAt(int index, const Message& message)
{
    const QString oldId = _messages.at(index).id;
    if (oldId != message.id) {
        _index.remove(oldId);
        _index.insert(message.id, _keyBase + index);
    }
    _messages[index] = message;
    record({Edit::Kind::Replace, index, 1});
}

// Example: with 10 rows, removing index 2 leaves 9. Since 2 < 4, the base goes up by one along
// with the keys of rows 0 and 1, and the 7 keys behind stay as they are.
void MessageTimeline::removeAt(int index)
{
    _index.remove(_messages.at(index).id);
    _messages.removeAt(index);
    // Only the keys on the shorter side move: the ones behind, or the base and the ones before.
    if (index >= _messages.size() / 2) {
        for (int i = index; i < _messages.size(); ++i)
            --_index[_messages.at(i).id];
    } else {
        ++_keyBase;
        for (int i = 0; i < index; ++i)
            ++_index[_messages.at(i).id];
    }
    record({Edit::Kind::Remove, index, 1});
}

// For the user's own messages the sender is replaced with the signed-in user.
Message MessageTimeline::withScreenSender(const Message& message) const
{
    Message copy = message.copyWith();
    if (copy.isMine)
        copy.sender = _currentUser;
    return copy;
}

// List index 0 is the newest message; with 5 messages, list index 0 reads _messages[4].
const Message& MessageTimeline::messageAtListIndex(int listIndex) const
{
    return _messages.at(_messages.size() - 1 - listIndex);
}

bool MessageTimeline::showAvatarAt(int listIndex) const
{
    return TimelineRules::showsAvatar(_messages, int(_messages.size()) - 1 - listIndex);
}

bool MessageTimeline::showDateHeaderAt(int listIndex) const
{
    // Whether a row starts a day is judged against the clock's current time.
    return TimelineRules::startsDay(_messages, int(_messages.size()) - 1 - listIndex, Clock::instance().now());
}

// ---------------------------------------------------------------- paging

Task<void> MessageTimeline::_loadMessages(bool loadMore)
{
    // The guard is checked after each await, since the timeline may be gone when the page arrives.
    Guard guard(this);
    if (_disposed)
        co_return;
    if (loadMore) {
        if (_isLoadingMore || !_hasMoreMessages)
            co_return;
        _isLoadingMore = true;
        notifyChanged();
    } else {
        // A first page bumps the generation, so an older-page load that is still running will see
        // on return that it no longer belongs to this list.
        ++_pageGeneration;
        _isLoading = true;
        _hasMoreMessages = true;
        _oldestMessageTime.reset();
        _initialLoadDone = false;
        notifyChanged();
    }
    const int generation = _pageGeneration;
    // Each older-page load takes a new serial, and the first page reuses the latest one; the
    // serial tells a dropped load whether the loading-more flag is still its own.
    const int serial = loadMore ? ++_loadMoreSerial : _loadMoreSerial;
    // Only older-page loads report settling, on every way out: success, a dropped page or an
    // error.
    auto settle = [&] {
        if (loadMore) {
            ++_olderPagesSettled;
            emit olderPageSettled();
        }
    };
    try {
        QList<Message> page = co_await _sources.page(loadMore ? _oldestMessageTime : std::nullopt);
        if (!guard || _disposed)
            co_return;
        if (generation != _pageGeneration) {
            // A first page loaded since replaced the list: this page would leave a gap (or
            // bring back cleared rows), so it is dropped.
            if (loadMore && serial == _loadMoreSerial) {
                _isLoadingMore = false;
                notifyChanged();
            }
            settle();
            co_return;
        }
        QList<Message> ordered;
        ordered.reserve(page.size());
        // The page comes newest first; reversing it puts the oldest in front, whose time becomes
        // the cursor for the next older page.
        for (auto it = page.crbegin(); it != page.crend(); ++it)
            ordered.append(withScreenSender(*it));
        const bool empty = ordered.isEmpty();
        std::optional<Timestamp> oldest = empty ? std::nullopt : std::optional<Timestamp>(ordered.first().createdAt);
        // A page shorter than kPageSize means the server has no older messages.
        const bool more = int(page.size()) >= kPageSize;
        if (loadMore)
            prepend(ordered);
        else
            setMessages(std::move(ordered));
        _isLoading = false;
        _isLoadingMore = false;
        _initialLoadDone = true;
        if (!empty) {
            _oldestMessageTime = oldest;
            _hasMoreMessages = more;
        } else {
            _hasMoreMessages = false;
        }
        notifyChanged();
        settle();
        // Posted for the next turn, so the view has taken in the new rows before the jump to the
        // newest end and the check for more pages.
        atNextTurn([this, loadMore] {
            if (!loadMore && _scrollController->hasClients() && !_messages.isEmpty())
                _scrollController->jumpTo(0);
            // A list that does not fill the view never scrolls, so ask for older pages here.
            _onScroll();
        });
    } catch (const std::exception& e) {
        qCDebug(lcChatScreen) << "❌ Ошибка загрузки сообщений:" << errorText(e);
        if (!guard || _disposed)
            co_return;
        emit toastRequested(ToastIcon::Error, QStringLiteral("Ошибка загрузки сообщений"));
        // _initialLoadDone stays false after a failed first page, so _onScroll asks for no older
        // pages until a first page succeeds.
        _isLoading = false;
        _isLoadingMore = false;
        notifyChanged();
        settle();
    }
}

void MessageTimeline::_onScroll()
{
    if (_disposed || !_scrollController->hasClients())
        return;
    const double offset = _scrollController->offset();
    // An older page is asked for within 200 of the oldest end; with max extent 3000, an offset of
    // 2850 loads one.
    if (offset >= _scrollController->maxScrollExtent() - 200 && _hasMoreMessages && !_isLoadingMore && _initialLoadDone)
        _loadMessages(true).detach();
    const bool atNewest = offset < 50;
    // The flag is flipped only when it disagrees with the position: offset 30 while the button
    // shows hides it and notifies once.
    if (atNewest == _showScrollToBottom) {
        _showScrollToBottom = !atNewest;
        notifyChanged();
    }
}

void MessageTimeline::_scrollToBottom()
{
    if (_scrollController->hasClients())
        _scrollController->animateTo(0, 300, ScrollController::Curve::EaseOut);
}

std::optional<double> MessageTimeline::scrollOffset() const
{
    if (!_scrollController->hasClients())
        return std::nullopt;
    return _scrollController->offset();
}

void MessageTimeline::_restoreScrollOffset(std::optional<double> offset)
{
    if (!offset)
        return;
    atNextTurn([this, value = *offset] {
        if (!_scrollController->hasClients())
            return;
        // The max() keeps the upper bound at or above 0, since std::clamp requires lo <= hi and an
        // empty list can report a negative extent.
        _scrollController->jumpTo(std::clamp(value, 0.0, std::max(0.0, _scrollController->maxScrollExtent())));
    });
}

// ---------------------------------------------------------------- optimistic entries and changes

QString MessageTimeline::freshTempId(const QString& prefix) const
{
    // Two sends within one millisecond still get ids of their own.
    qint64 millis = Clock::instance().nowMicrosSinceEpoch() / 1000;
    QString id = prefix + QString::number(millis);
    // The loop moves one millisecond on until the id is unused.
    while (contains(id))
        id = prefix + QString::number(++millis);
    return id;
}

void MessageTimeline::addPending(const Message& entry, PendingScroll scroll)
{
    if (_disposed)
        return;
    append(entry);
    notifyChanged();
    // KeepOffset leaves the scroll position alone; otherwise the view jumps to the newest end on
    // the next turn.
    if (scroll == PendingScroll::KeepOffset)
        return;
    atNextTurn([this] {
        if (_scrollController->hasClients())
            _scrollController->jumpTo(0);
    });
}

void MessageTimeline::confirmPending(const QString& tempId, const QString& id)
{
    const int row = indexOf(tempId);
    if (_disposed || row < 0)
        return;
    // If the confirmed id is already listed, the temporary row is removed so the message shows
    // once.
    if (contains(id)) {
        // The live insert (or a poll) showed the row before the answer came.
        removeAt(row);
    } else {
        replaceAt(row, _messages.at(row).copyWith({.id = id}));
    }
    notifyChanged();
}

void MessageTimeline::remove(const QString& id)
{
    if (_disposed || !contains(id))
        return;
    // Ids are unique in the list, so one entry goes.
    removeAt(indexOf(id));
    notifyChanged();
}

void MessageTimeline::setPinned(const QString& id, bool pinned)
{
    const int index = indexOf(id);
    // A pin state that is already set changes nothing and raises no revision.
    if (_disposed || index < 0 || _messages.at(index).isPinned == pinned)
        return;
    replaceAt(index, _messages.at(index).copyWith({.isPinned = pinned}));
    notifyChanged();
}

// ---------------------------------------------------------------- live rows and polling

Task<void> MessageTimeline::_subscribeToRealtime()
{
    if (_disposed)
        co_return;
    // Without a session there is no channel and no poll either, only the error toast.
    if (!ConversationService::hasSession()) {
        emit toastRequested(ToastIcon::Error, QStringLiteral("Вы не авторизованы"));
        co_return;
    }
    try {
        // Each callback is handled on its own: inserts append, updates merge into the shown entry
        // and deletes remove.
        _realtimeChannel = _conversation.openRoomChannel(
            _chat.id, [this](const QJsonObject& row) { _handleInsert(row); },
            [this](const QJsonObject& row) { _handleUpdate(row); },
            [this](const QJsonObject& row) { _handleDelete(row); },
            [this](backend::RealtimeChannel::Status status, const QString& error) {
                // A time-out leaves the screen as deaf as an error does, so both start the poll.
                if (status == backend::RealtimeChannel::Status::ChannelError
                    || status == backend::RealtimeChannel::Status::TimedOut) {
                    qCDebug(lcChatScreen) << "⚠️ Канал недоступен, включаю опрос:" << error;
                    _startPolling();
                }
            },
            this);
    } catch (const std::exception& e) {
        qCDebug(lcChatScreen) << "❌ Ошибка подписки:" << errorText(e);
        // A subscription that throws falls back to polling, as a failing channel does.
        _startPolling();
    }
}

void MessageTimeline::jumpToNewestIfNear()
{
    // Only a view within 100 of the newest end follows a new row.
    if (!_scrollController->hasClients() || _scrollController->offset() >= 100)
        return;
    // At the newest end already and going nowhere else: the new row shows where it is.
    if (_scrollController->offset() == 0 && !_scrollController->isAnimating())
        return;
    // Otherwise the jump waits a turn, so it lands after the view has taken in the new row.
    atNextTurn([this] {
        if (_scrollController->hasClients())
            _scrollController->jumpTo(0);
    });
}

void MessageTimeline::_handleInsert(const QJsonObject& row)
{
    if (_disposed)
        return;
    const QString id = row.value(QLatin1String(schema::messages::kId)).toVariant().toString();
    // Rows without an id, or ones already shown from a send answer or a poll, are ignored before
    // converting.
    if (id.isEmpty() || contains(id))
        return;
    Message message;
    try {
        message = _sources.liveMessage(row);
    } catch (const std::exception& e) {
        qCDebug(lcChatScreen) << "❌ Ошибка обработки сообщения:" << errorText(e);
        return;
    }
    // Checked again with the converted id, since that is the id the list holds.
    if (contains(message.id))
        return;
    append(message);
    notifyChanged();
    emit arrived(!message.isMine);
    jumpToNewestIfNear();
}

void MessageTimeline::_handleUpdate(const QJsonObject& row)
{
    if (_disposed)
        return;
    const QString id = row.value(QLatin1String(schema::messages::kId)).toVariant().toString();
    const bool pinned = row.value(QLatin1String(schema::messages::kIsPinned)) == QJsonValue(true);
    const int index = indexOf(id);
    if (index >= 0) {
        // The changed row goes through the insert's conversion, so an edit or a deletion by
        // anyone shows at once; the rest of the entry (sender, reply, kind) stays as shown.
        try {
            const Message fresh = _sources.liveMessage(row);
            Message shown = _messages.at(index);
            shown.content = fresh.content;
            shown.imageCaption = fresh.imageCaption;
            shown.isEdited = row.value(QLatin1String(schema::messages::kIsEdited)) == QJsonValue(true);
            shown.isDeleted = row.value(QLatin1String(schema::messages::kIsDeleted)) == QJsonValue(true);
            shown.isPinned = pinned;
            // An update that changes none of these fields raises no revision and no repaint.
            if (!(shown == _messages.at(index))) {
                replaceAt(index, shown);
                notifyChanged();
            }
        } catch (const std::exception& e) {
            qCDebug(lcChatScreen) << "❌ Ошибка обработки изменения:" << errorText(e);
            // If the conversion fails, the row's pin flag is still applied.
            setPinned(id, pinned);
        }
    }
    // Reported for every update, also for ids not in the loaded list.
    emit pinStateReported(id, pinned);
}

void MessageTimeline::_handleDelete(const QJsonObject& oldRow)
{
    if (_disposed)
        return;
    const QString id = oldRow.value(QLatin1String(schema::messages::kId)).toVariant().toString();
    if (!id.isEmpty())
        remove(id);
}

void MessageTimeline::_startPolling()
{
    if (_disposed)
        return;
    // A channel that keeps failing reports again at every rejoin; restarting the timer each
    // time could starve the poll, so a running poll is left alone.
    if (_pollingTimer && _pollingTimer->isActive())
        return;
    // A stopped timer left from before is dropped before a new one starts.
    _stopPolling();
    _pollingTimer = new RepeatingTimer(this);
    // Every 2000 ms one poll is started; polls are not awaited, so a slow one can overlap the
    // next.
    _pollingTimer->start(2000, [this] {
        if (_disposed) {
            _stopPolling();
            return;
        }
        _pollOnce().detach();
    });
}

void MessageTimeline::_stopPolling()
{
    if (!_pollingTimer)
        return;
    _pollingTimer->stop();
    // deleteLater rather than delete, because this runs from inside the timer's own callback when
    // the tick finds the timeline disposed.
    _pollingTimer->deleteLater();
    _pollingTimer = nullptr;
}

Task<void> MessageTimeline::_pollOnce()
{
    Guard guard(this);
    QList<Message> fresh;
    try {
        const QList<Message> page = co_await _sources.page(std::nullopt);
        if (!guard || _disposed)
            co_return;
        // The newest page is walked oldest first, keeping only ids not yet listed, so appends stay
        // in time order.
        for (auto it = page.crbegin(); it != page.crend(); ++it)
            if (!contains(it->id))
                fresh.append(withScreenSender(*it));
    } catch (const std::exception& e) {
        qCDebug(lcChatScreen) << "⚠️ Опрос не удался:" << errorText(e);
        if (!guard)
            co_return;
    }
    // A failed poll is counted as settled too, and appends nothing.
    ++_pollsSettled;
    if (fresh.isEmpty() || _disposed)
        co_return;
    // Each new row logs its own Insert edit, but the view is notified once for the batch.
    for (const Message& message : fresh)
        append(message);
    notifyChanged();
    emit arrived(std::any_of(fresh.cbegin(), fresh.cend(), [](const Message& m) { return !m.isMine; }));
    jumpToNewestIfNear();
}

} // namespace nelvik::app
