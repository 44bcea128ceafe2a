/*
 * Holds the home screen's data and drives its loads. loadData fetches the user and then the chats
 * through the injectable Sources and applies them; once a user is known, it opens a realtime
 * channel whose message inserts call refreshChats. refreshChats lets only one reloadOnce run at a
 * time and merges asks that arrive meanwhile. loadData and reloadOnce take numbers from the same
 * _loadsStarted counter and apply a list only if no later-numbered load was applied first, so a
 * slow answer cannot overwrite a newer one. Every change ends in changed(); a change of selection
 * also bumps _chatKey and emits selectionChanged().
 */
#include "screens/home/home_desktop_screen_state.h"

#include "screens/home/home_logging.h"

#include "models/backend_schema.h"
#include "nelvik/backend/backend_client.h"
#include "nelvik/core/awaitables.h"
#include "nelvik/core/clock.h"
#include "nelvik/core/errors.h"
#include "nelvik/core/guard.h"
#include "services/auth_service.h"
#include "services/chat_service.h"

namespace nelvik::app {

namespace {

HomeDesktopScreenState::Sources defaultSources()
{
    HomeDesktopScreenState::Sources sources;
    // Each call makes its own AuthService and waits for its answer.
    sources.currentUser = []() -> Task<std::optional<User>> {
        AuthService auth;
        co_return co_await auth.getCurrentUser();
    };
    // One chat service for every load of this screen's list.
    auto chatService = std::make_shared<ChatService>();
    sources.chats = [chatService]() -> Task<QList<Chat>> {
        // Kept alive by this frame while the list loads, even when the screen closes meanwhile.
        std::shared_ptr<ChatService> service = chatService;
        co_return co_await service->getMyChats();
    };
    return sources;
}

} // namespace

HomeDesktopScreenState::HomeDesktopScreenState(QObject* parent) : HomeDesktopScreenState(defaultSources(), parent) {}

HomeDesktopScreenState::HomeDesktopScreenState(Sources sources, QObject* parent)
    : QObject(parent), _sources(std::move(sources))
{
    // Each missing source is filled from a fresh default set, so a caller may inject just one of
    // the two.
    const Sources fallback = defaultSources();
    if (!_sources.currentUser)
        _sources.currentUser = fallback.currentUser;
    if (!_sources.chats)
        _sources.chats = fallback.chats;
}

HomeDesktopScreenState::~HomeDesktopScreenState()
{
    removeChannel();
}

backend::RealtimeChannel* HomeDesktopScreenState::chatsChannel() const
{
    return _chatsChannel.data();
}

void HomeDesktopScreenState::removeChannel()
{
    // The QPointer also reads null once the channel object itself was destroyed, so a channel
    // already gone is skipped here.
    if (!_chatsChannel)
        return;
    // When the client is not initialised, nothing is asked of it, but the pointer is still
    // cleared.
    if (backend::BackendClient::isInitialized())
        backend::BackendClient::instance().removeChannel(_chatsChannel);
    _chatsChannel = nullptr;
}

void HomeDesktopScreenState::selectFirstOf(const QList<Chat>& chats)
{
    if (chats.isEmpty())
        _selectedChat.reset();
    else
        _selectedChat = chats.first();
    // Bumped even when the selection is cleared, so a view keyed on it rebuilds for the empty
    // state too.
    ++_chatKey;
}

Task<void> HomeDesktopScreenState::loadData()
{
    Guard guard(this);
    // Takes a number from the counter shared with reloadOnce; a later reload that is applied first
    // raises _loadApplied above it.
    const std::uint64_t load = ++_loadsStarted;
    // Copies: the state may be gone when the answers arrive.
    const Sources sources = _sources;
    try {
        std::optional<User> user = co_await sources.currentUser();
        QList<Chat> chats = co_await sources.chats();
        // Checked only after both awaits, since the object may have been destroyed while either
        // was pending.
        if (!guard)
            co_return;
        _currentUser = std::move(user);
        _isLoading = false;
        // When a reload numbered after this load was already applied, its newer list is kept; only
        // the user and the loading flag come from here.
        if (load > _loadApplied) {
            _loadApplied = load;
            _chats = std::move(chats);
        }
        // A non-empty list resets the selection to its first chat, even one chosen while loading;
        // an empty list leaves the selection untouched and emits no selectionChanged.
        const bool selected = !_chats.isEmpty();
        if (selected)
            selectFirstOf(_chats);
        emit changed();
        if (selected)
            emit selectionChanged();
        // Without a user no channel is opened, and the list then changes only through explicit
        // refreshes.
        if (_currentUser)
            subscribeToChatUpdates();
    } catch (const std::exception& error) {
        qCDebug(lcHome).noquote() << QStringLiteral("Ошибка загрузки данных: ") + errorText(error);
        // An error from either await lands here; the user and the chats stay as they were, but the
        // loading flag still drops.
        if (!guard)
            co_return;
        _isLoading = false;
        emit changed();
    }
}

void HomeDesktopScreenState::subscribeToChatUpdates()
{
    // Any earlier channel is dropped first, so calling this again leaves at most one subscription.
    removeChannel();
    if (!_currentUser)
        return;
    try {
        auto& client = backend::BackendClient::instance();
        // The channel name is derived from the signed-in user's id.
        backend::RealtimeChannel* channel = client.channel(schema::channels::homeChats(_currentUser->id));
        channel->onPostgresChanges(
            {.event = QStringLiteral("INSERT"), .schema = QString::fromLatin1(schema::kSchema),
             .table = QString::fromLatin1(schema::messages::kTable), .filter = {}},
            // The row itself is not read: every insert reloads the list.
            [this](const QJsonObject&) { refreshChats().detach(); }, this);
        channel->subscribe(
            [](backend::RealtimeChannel::Status status, const QString& error) {
                qCDebug(lcHome) << "home channel:" << status << error;
            },
            this);
        // Stored only after both calls succeeded; if either throws, _chatsChannel stays null.
        _chatsChannel = channel;
    } catch (const std::exception& error) {
        qCDebug(lcHome).noquote() << QStringLiteral("Ошибка подписки на чаты: ") + errorText(error);
    }
}

Task<void> HomeDesktopScreenState::refreshChats()
{
    Guard guard(this);
    ++_refreshesAsked;
    if (_refreshRunning) {
        // Served by the reload that starts when the running one ends.
        _refreshWaiting = true;
        // Example: a reload is running and _refreshesFinished is 4. It ends at 5, then the waiting
        // reload runs and ends at 6, so this ask returns at 6; every ask arriving in between waits
        // for the same 6.
        const int servedBy = _refreshesFinished + 2;
        try {
            // refreshEnded is emitted after each reload, which re-checks the count; the guard
            // stops the wait if the state is destroyed.
            while (guard && _refreshesFinished < servedBy)
                co_await signal(this, &HomeDesktopScreenState::refreshEnded);
        } catch (const Error&) {
            // The state went meanwhile.
        }
        co_return;
    }
    _refreshRunning = true;
    // Each pass clears the waiting flag before it starts, so an ask arriving during the pass
    // triggers one more pass.
    do {
        _refreshWaiting = false;
        co_await reloadOnce();
        if (!guard)
            co_return;
        // By now reloadOnce's frame has ended and counted itself in _refreshesFinished, so waiters
        // see the new count.
        emit refreshEnded();
    } while (_refreshWaiting);
    _refreshRunning = false;
}

Task<void> HomeDesktopScreenState::reloadOnce()
{
    Guard guard(this);
    const std::uint64_t load = ++_loadsStarted;
    ++_refreshesStarted;
    // Counted on every way out, unless the state is gone by then.
    struct Finished {
        const Guard& guard;
        int& count;
        ~Finished()
        {
            if (guard)
                ++count;
        }
    } finished{guard, _refreshesFinished};
    const Sources sources = _sources;
    QList<Chat> fresh;
    try {
        fresh = co_await sources.chats();
    } catch (const std::exception& error) {
        // The list and the selection stay as they were.
        qCDebug(lcHome).noquote() << QStringLiteral("Ошибка обновления чатов: ") + errorText(error);
        co_return;
    }
    if (!guard)
        co_return;
    // Example: reloads 3 and 4 start, and 4 answers first, setting _loadApplied to 4; when 3
    // answers, 3 < 4, so it is dropped.
    if (load < _loadApplied) {
        qCDebug(lcHome) << "dropped a reload overtaken by a newer one";
        co_return;
    }
    _loadApplied = load;
    _chats = std::move(fresh);
    bool reselected = false;
    // A selection still present in the fresh list is kept without a key bump; only a vanished one
    // moves to the first chat, or is cleared on an empty list.
    if (_selectedChat) {
        const QString id = _selectedChat->id;
        const bool stillThere = std::any_of(_chats.begin(), _chats.end(), [&](const Chat& c) { return c.id == id; });
        if (!stillThere) {
            selectFirstOf(_chats);
            reselected = true;
        }
    }
    emit changed();
    if (reselected)
        emit selectionChanged();
}

void HomeDesktopScreenState::onChatSelected(const Chat& chat)
{
    // Selecting the same chat again still bumps the key, so its conversation is rebuilt.
    _selectedChat = chat;
    ++_chatKey;
    _settingsPaneShown = false;
    _profilePaneShown = false;
    emit changed();
    emit selectionChanged();
    // The list is refreshed too, merged with any reload already running.
    refreshChats().detach();
}

void HomeDesktopScreenState::markChatRead(const Chat& chat)
{
    qCDebug(lcHome).noquote() << QStringLiteral("Пометить прочитанным: ") + chat.name;
    if (std::any_of(_chats.begin(), _chats.end(), [&](const Chat& c) { return c.id == chat.id; }))
        qCDebug(lcHome).noquote() << QStringLiteral("Нужно использовать copyWith или не-final поле");
    emit changed();
}

void HomeDesktopScreenState::removeChat(const Chat& chat)
{
    qCDebug(lcHome).noquote() << QStringLiteral("Удалить чат: ") + chat.name;
    // Every entry with that id is removed.
    _chats.removeIf([&](const Chat& c) { return c.id == chat.id; });
    const bool wasSelected = _selectedChat && _selectedChat->id == chat.id;
    // Only removing the selected chat moves the selection.
    if (wasSelected)
        selectFirstOf(_chats);
    emit changed();
    if (wasSelected)
        emit selectionChanged();
}

// Showing one pane hides the other; goBackToChats hides both.
void HomeDesktopScreenState::openProfile()
{
    _profilePaneShown = true;
    _settingsPaneShown = false;
    emit changed();
}

void HomeDesktopScreenState::openSettings()
{
    _settingsPaneShown = true;
    _profilePaneShown = false;
    emit changed();
}

void HomeDesktopScreenState::goBackToChats()
{
    _settingsPaneShown = false;
    _profilePaneShown = false;
    emit changed();
}

QString HomeDesktopScreenState::formatTime(const std::optional<Timestamp>& time, const QDateTime& now)
{
    // No time, or an invalid one, gives an empty string.
    if (!time || !time->isValid())
        return {};
    const QDateTime local = time->toDateTime().toLocalTime();
    // Calendar dates, not "midnight less 86,400 s": a daylight-saving day has 23 or 25 hours.
    const QDate date = local.date();
    // now is converted too, so a UTC instant compares against local calendar days.
    const QDate today = now.toLocalTime().date();
    if (date == today)
        return local.toString(QStringLiteral("HH:mm"));
    if (date == today.addDays(-1))
        return QStringLiteral("Вчера");
    // Day and month are not zero-padded: 5 March gives "5.3".
    return QStringLiteral("%1.%2").arg(date.day()).arg(date.month());
}

QString HomeDesktopScreenState::formatTime(const std::optional<Timestamp>& time)
{
    // now is taken from the shared Clock instance.
    return formatTime(time, Clock::instance().now());
}

} // namespace nelvik::app
