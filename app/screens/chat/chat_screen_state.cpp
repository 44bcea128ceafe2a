#include "screens/chat/chat_screen_state.h"

#include "main/app_context.h"
#include "screens/chat/viewers/chat_viewers.h"
#include "models/backend_schema.h"
#include "nelvik/backend/backend_client.h"
#include "nelvik/core/awaitables.h"
#include "nelvik/core/errors.h"
#include "nelvik/core/guard.h"
#include "nelvik/core/settings.h"
#include "nelvik/plugins/short_sound_player.h"
#include "screens/chat/chat_screen_logging.h"
#include "screens/chat/focus_node.h"
#include "screens/chat/scroll_controller.h"
#include "screens/chat/text_controller.h"
#include "services/auth_service.h"
#include "services/chat_service.h"
#include "services/crypto_service.h"
#include "services/message_row_converter.h"
#include "services/user_status_service.h"
#include "widgets/message_bubble/message_bubble.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QWidget>
#include <QJsonArray>

#include <algorithm>

namespace nelvik::app {

namespace {

const QString kBlockedWarning = QStringLiteral("Вы не можете отправлять сообщения этому пользователю");
constexpr int kPageSize = 20;
constexpr int kMaxJumpPages = 50;

bool hasSession()
{
    return backend::BackendClient::isInitialized()
        && backend::BackendClient::instance().auth().currentSession().has_value();
}

} // namespace

QStringList ChatScreenState::emojiTable()
{
    static const QStringList table = QString::fromUtf8(
        "😀 😁 😂 🤣 😃 😄 😅 😆 😉 😊 😋 😎 😍 🥰 😘 😗 😙 😚 🙂 🤗 🤩 🤔 🤨 😐 😑 😶 🙄 😏 😣 😥 😮 🤐 😯 😪 "
        "😫 😴 😌 😛 😜 😝 🤤 😒 😓 😔 😕 🙃 🤑 😲 ☹️ 🙁 😖 😞 😟 😤 😢 😭 😦 😧 😨 😩 🤯 😬 😰 😱 🥵 🥶 😳 🤪 "
        "😵 😡 😠 🤬 👍 👎 👊 ✊ 🤛 🤜 👏 🙌 🤲 🤝 🙏 ✌️ 🤟 🤘 🤙 💪 🖕 ❤️ 🧡 💛 💚 💙 💜 🖤 🛒 🚫 🎁 ✅ ⭐ ❓ "
        "🔥 🥳 💥 🚀 👋 💀 🤖 😈 🤡 💩").split(QLatin1Char(' '), Qt::SkipEmptyParts);
    return table;
}

ChatScreenState::ChatScreenState(Chat chat_, User currentUser_, QObject* parent)
    : QObject(parent), chat(std::move(chat_)), currentUser(std::move(currentUser_)),
      _messageController(new TextController(this)), _chatService(std::make_unique<ChatService>()),
      _cryptoService(CryptoService::instance()), _focusNode(new FocusNode(this)),
      _scrollController(new ScrollController(this)),
      _soundPlayer(AppContext::service<plugins::ShortSoundPlayer>()),
      _stickerScrollController(new ScrollController(this)),
      _stickerSearchController(new TextController(this)), _emojis(emojiTable())
{
}

ChatScreenState::~ChatScreenState()
{
    dispose();
}

// ---------------------------------------------------------------- lifecycle

void ChatScreenState::initState()
{
    if (_initialised)
        return;
    _initialised = true;
    connect(_messageController, &TextController::changed, this, &ChatScreenState::rebuild);
    connect(_scrollController, &ScrollController::scrolled, this, &ChatScreenState::_onScroll);
    connect(_stickerScrollController, &ScrollController::scrolled, this, &ChatScreenState::_onStickerScroll);
    connect(_stickerSearchController, &TextController::changed, this, &ChatScreenState::rebuild);
    afterNextFrame([this] { _sessionCheck().detach(); });
}

void ChatScreenState::dispose()
{
    if (_disposed)
        return;
    _disposed = true;
    if (_highlightTimer) {
        Clock::instance().cancel(*_highlightTimer);
        _highlightTimer.reset();
    }
    releaseChannels();
    // Listeners go before the objects they listen to.
    disconnect(_messageController, nullptr, this, nullptr);
    disconnect(_scrollController, nullptr, this, nullptr);
    disconnect(_stickerScrollController, nullptr, this, nullptr);
    disconnect(_stickerSearchController, nullptr, this, nullptr);
    if (_stickerSearchDebounce) {
        Clock::instance().cancel(*_stickerSearchDebounce);
        _stickerSearchDebounce.reset();
    }
    _stopPolling();
    _soundPlayer = nullptr;
}

void ChatScreenState::releaseChannels()
{
    if (!backend::BackendClient::isInitialized())
        return;
    auto& client = backend::BackendClient::instance();
    if (_realtimeChannel)
        client.removeChannel(_realtimeChannel);
    if (_statusChannel)
        client.removeChannel(_statusChannel);
    _realtimeChannel = nullptr;
    _statusChannel = nullptr;
}

void ChatScreenState::rebuild()
{
    if (!_disposed)
        emit changed();
}

void ChatScreenState::reindex()
{
    ++listRevision;
    _messageKeys.clear();
    _messageKeys.reserve(_messages.size());
    for (int i = 0; i < _messages.size(); ++i)
        _messageKeys.insert(_messages.at(i).id, i);
}

void ChatScreenState::setMessages(QList<Message> messages)
{
    _messages = std::move(messages);
    reindex();
}

void ChatScreenState::toast(ToastIcon icon, const QString& text)
{
    if (_disposed)
        return;
    emit toastShown(icon, text);
    if (!_context)
        return;
    switch (icon) {
    case ToastIcon::Success: Toast::success(_context, text); break;
    case ToastIcon::Error: Toast::error(_context, text); break;
    case ToastIcon::Warning: Toast::warning(_context, text); break;
    case ToastIcon::Info: Toast::info(_context, text); break;
    }
}

void ChatScreenState::afterNextFrame(std::function<void()> callback)
{
    Clock::instance().singleShot(0, this, [this, callback = std::move(callback)] {
        if (!_disposed)
            callback();
    });
}

Task<void> ChatScreenState::_sessionCheck()
{
    Guard guard(this);
    AuthService auth;
    bool loggedIn = false;
    try {
        loggedIn = co_await auth.isLoggedIn();
    } catch (const std::exception& e) {
        qCDebug(lcChatScreen) << "❌ Ошибка проверки входа:" << errorText(e);
    }
    if (!guard || _disposed)
        co_return;
    if (!loggedIn) {
        toast(ToastIcon::Error, QStringLiteral("Вы не авторизованы! Войдите заново"));
        emit signedOutRequested();
        co_return;
    }
    if (!hasSession()) {
        qCDebug(lcChatScreen) << "⚠️ Сессия Supabase пуста, но флаг в storage есть";
        bool restored = false;
        try {
            restored = co_await auth.restoreSession();
        } catch (const std::exception& e) {
            qCDebug(lcChatScreen) << "❌ Сессия не восстановлена:" << errorText(e);
        }
        if (!guard || _disposed)
            co_return;
        if (!restored) {
            toast(ToastIcon::Error, QStringLiteral("Не удалось восстановить сессию"));
            emit signedOutRequested();
            co_return;
        }
    }
    co_await _initializeChat();
}

Task<void> ChatScreenState::_initializeChat()
{
    Guard guard(this);
    try {
        co_await _initializeCrypto();
        if (!guard || _disposed)
            co_return;
        co_await _checkBlockStatus();
        if (!guard || _disposed)
            co_return;
        co_await _subscribeToOtherUserStatus();
        if (!guard || _disposed)
            co_return;
        co_await _loadPinnedMessages();
        if (!guard || _disposed)
            co_return;
        co_await _loadMessages(false);
        if (!guard || _disposed)
            co_return;
        _loadParticipantsCount().detach();
        _subscribeToRealtime().detach();
    } catch (const std::exception& e) {
        if (guard && !_disposed)
            toast(ToastIcon::Error, QStringLiteral("Ошибка инициализации: ") + errorText(e));
    }
}

Task<void> ChatScreenState::_initializeCrypto()
{
    Guard guard(this);
    try {
        co_await _cryptoService.init();
    } catch (...) {
        if (guard && !_disposed)
            toast(ToastIcon::Error, QStringLiteral("Ошибка криптографии"));
        throw;
    }
}

// ---------------------------------------------------------------- list and paging

Message ChatScreenState::withScreenSender(const Message& message) const
{
    Message copy = message.copyWith();
    if (copy.isMine)
        copy.sender = currentUser;
    return copy;
}

Task<void> ChatScreenState::_loadMessages(bool loadMore)
{
    Guard guard(this);
    if (_disposed)
        co_return;
    if (loadMore) {
        if (_isLoadingMore || !_hasMoreMessages)
            co_return;
        _isLoadingMore = true;
        rebuild();
    } else {
        ++_pageGeneration;
        _isLoading = true;
        _hasMoreMessages = true;
        _oldestMessageTime.reset();
        _initialLoadDone = false;
        rebuild();
    }
    const int generation = _pageGeneration;
    const int serial = loadMore ? ++_loadMoreSerial : _loadMoreSerial;
    auto settle = [&] {
        if (loadMore)
            emit olderPageSettled();
    };
    try {
        QList<Message> page = co_await _chatService->getMessagesPaginated(
            chat.id, _cryptoService, currentUser, loadMore ? _oldestMessageTime : std::nullopt);
        if (!guard || _disposed)
            co_return;
        if (generation != _pageGeneration) {
            // A first page loaded since replaced the list: this page would leave a gap (or
            // bring back cleared rows), so it is dropped.
            if (loadMore && serial == _loadMoreSerial) {
                _isLoadingMore = false;
                rebuild();
            }
            settle();
            co_return;
        }
        QList<Message> ordered;
        ordered.reserve(page.size());
        for (auto it = page.crbegin(); it != page.crend(); ++it)
            ordered.append(withScreenSender(*it));
        const bool empty = ordered.isEmpty();
        std::optional<Timestamp> oldest = empty ? std::nullopt : std::optional<Timestamp>(ordered.first().createdAt);
        const bool more = int(page.size()) >= kPageSize;
        if (loadMore)
            setMessages(ordered + _messages);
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
        rebuild();
        settle();
        afterNextFrame([this, loadMore] {
            if (!loadMore && _scrollController->hasClients() && !_messages.isEmpty())
                _scrollController->jumpTo(0);
            // A list that does not fill the view never scrolls, so ask for older pages here.
            _onScroll();
        });
    } catch (const std::exception& e) {
        qCDebug(lcChatScreen) << "❌ Ошибка загрузки сообщений:" << errorText(e);
        if (!guard || _disposed)
            co_return;
        toast(ToastIcon::Error, QStringLiteral("Ошибка загрузки сообщений"));
        _isLoading = false;
        _isLoadingMore = false;
        rebuild();
        settle();
    }
}

void ChatScreenState::_onScroll()
{
    if (_disposed || !_scrollController->hasClients())
        return;
    const double offset = _scrollController->offset();
    if (offset >= _scrollController->maxScrollExtent() - 200 && _hasMoreMessages && !_isLoadingMore && _initialLoadDone)
        _loadMessages(true).detach();
    const bool atNewest = offset < 50;
    if (atNewest && _showScrollToBottom) {
        _showScrollToBottom = false;
        rebuild();
    } else if (!atNewest && !_showScrollToBottom) {
        _showScrollToBottom = true;
        rebuild();
    }
}

void ChatScreenState::_scrollToBottom()
{
    if (_scrollController->hasClients())
        _scrollController->animateTo(0, 300, ScrollController::Curve::EaseOut);
}

void ChatScreenState::_restoreScrollOffset(std::optional<double> offset)
{
    if (!offset)
        return;
    afterNextFrame([this, value = *offset] {
        if (!_scrollController->hasClients())
            return;
        _scrollController->jumpTo(std::clamp(value, 0.0, std::max(0.0, _scrollController->maxScrollExtent())));
    });
}

QString ChatScreenState::_formatDateHeader(const Timestamp& time, const QDateTime& now)
{
    static const char* const months[] = {"января", "февраля", "марта", "апреля", "мая", "июня",
                                         "июля", "августа", "сентября", "октября", "ноября", "декабря"};
    // Calendar dates, not now minus 24 hours: a day with a clock change is 23 or 25 hours long.
    const QDate day = time.toDateTime().date();
    const QDate today = now.date();
    if (day == today)
        return QStringLiteral("Сегодня");
    if (day == today.addDays(-1))
        return QStringLiteral("Вчера");
    QString text = QString::number(day.day()) + QLatin1Char(' ') + QString::fromUtf8(months[day.month() - 1]);
    if (day.year() != today.year())
        text += QLatin1Char(' ') + QString::number(day.year()) + QStringLiteral(" года");
    return text;
}

QString ChatScreenState::_formatDateHeader(const Timestamp& time) const
{
    return _formatDateHeader(time, Clock::instance().now());
}

const Message& ChatScreenState::messageAtListIndex(int listIndex) const
{
    return _messages.at(_messages.size() - 1 - listIndex);
}

bool ChatScreenState::showAvatarAt(int listIndex) const
{
    if (listIndex == 0)
        return true;
    return messageAtListIndex(listIndex - 1).profileId != messageAtListIndex(listIndex).profileId;
}

bool ChatScreenState::showDateHeaderAt(int listIndex) const
{
    if (listIndex >= int(_messages.size()) - 1)
        return true;
    return _formatDateHeader(messageAtListIndex(listIndex).createdAt)
        != _formatDateHeader(messageAtListIndex(listIndex + 1).createdAt);
}

// ---------------------------------------------------------------- jump and highlight

Task<void> ChatScreenState::_scrollToMessageWithCenter(QString messageId)
{
    Guard guard(this);
    if (_isSearchingMessage || _disposed)
        co_return;
    if (!holds(messageId)) {
        _isSearchingMessage = true;
        rebuild();
        int pages = 0;
        while (guard && !_disposed) {
            if (holds(messageId) || !_hasMoreMessages || pages >= kMaxJumpPages)
                break;
            if (_isLoadingMore) {
                // Another load is on its way: wait for it instead of spending a page on a
                // call that would return at once.
                try {
                    co_await nelvik::signal(this, &ChatScreenState::olderPageSettled);
                } catch (...) {
                    co_return;
                }
                continue;
            }
            ++pages;
            co_await _loadMessages(true);
        }
        if (!guard || _disposed)
            co_return;
        _isSearchingMessage = false;
        rebuild();
        if (!holds(messageId)) {
            toast(ToastIcon::Error, QStringLiteral("Сообщение не найдено"));
            co_return;
        }
        co_await delay(100);
        if (!guard || _disposed)
            co_return;
    }
    std::optional<QRectF> box;
    for (int attempt = 0; attempt < 10; ++attempt) {
        if (!guard || _disposed)
            co_return;
        const int row = _messageKeys.value(messageId, -1);
        if (row >= 0 && _scrollController->hasClients())
            box = _scrollController->client()->rowBox(row);
        if (box)
            break;
        co_await delay(50);
    }
    if (!guard || _disposed)
        co_return;
    const auto curve = ScrollController::Curve::EaseInOutCubic;
    if (box) {
        const double half = _scrollController->viewportHeight() / 2;
        const double target = _scrollController->offset() - (box->center().y() - half);
        _scrollController->animateTo(std::clamp(target, 0.0, std::max(0.0, _scrollController->maxScrollExtent())), 400, curve);
    } else {
        const int index = _messageKeys.value(messageId, -1);
        if (index < 0 || !_scrollController->hasClients()) {
            toast(ToastIcon::Info, QStringLiteral("Не удалось найти сообщение"));
            co_return;
        }
        const double estimate = double(_messages.size() - index - 1) * 84 - _scrollController->viewportHeight() / 2 + 42;
        _scrollController->animateTo(std::clamp(estimate, 0.0, std::max(0.0, _scrollController->maxScrollExtent())), 400, curve);
    }
    _highlightMessage(messageId);
}

Task<void> ChatScreenState::_handleReplyPreviewTap(std::optional<QString> repliedId, std::optional<QString> quotedText,
                                                   std::optional<QString> quotedAuthor)
{
    Guard guard(this);
    if (repliedId) {
        co_await _scrollToMessageWithCenter(*repliedId);
        if (!guard || _disposed)
            co_return;
        if (holds(*repliedId))
            co_return;
    }
    if (!guard || _disposed)
        co_return;
    emit quoteDialogRequested(quotedAuthor ? QStringLiteral("@") + *quotedAuthor : QString(),
                              quotedText ? *quotedText : QStringLiteral("Содержимое недоступно"));
}

void ChatScreenState::_highlightMessage(const QString& messageId)
{
    if (_disposed)
        return;
    if (_highlightTimer)
        Clock::instance().cancel(*_highlightTimer);
    _highlightedMessageId = messageId;
    ++_highlightSequence;
    rebuild();
    _highlightTimer = Clock::instance().singleShot(1700, this, [this] {
        _highlightTimer.reset();
        if (_disposed)
            return;
        _highlightedMessageId.reset();
        rebuild();
    });
}

// ---------------------------------------------------------------- composing and sending

QString ChatScreenState::authorNameOf(const Message& message)
{
    return message.sender ? message.sender->name : message.profileId;
}

QString ChatScreenState::replyPreviewText(const Message& target)
{
    return MessageBubble::cutWithEllipsis(target.content, 60);
}

Task<void> ChatScreenState::_sendMessage(std::optional<QString> stickerUrl)
{
    Guard guard(this);
    if (_disposed)
        co_return;
    if (_isBlocked) {
        toast(ToastIcon::Warning, kBlockedWarning);
        co_return;
    }
    const QString text = _messageController->text().trimmed();
    if (stickerUrl) {
        _sendSticker(*stickerUrl).detach();
        co_return;
    }
    if (text.isEmpty()) {
        _cancelReply();
        co_return;
    }
    _messageController->clear();
    _focusNode->unfocus();
    emit focusComposeRequested(false);

    // Two sends within one millisecond still get ids of their own.
    qint64 millis = Clock::instance().nowMicrosSinceEpoch() / 1000;
    QString tempId = QStringLiteral("temp_") + QString::number(millis);
    while (holds(tempId))
        tempId = QStringLiteral("temp_") + QString::number(++millis);
    const std::optional<Message> target = _replyingTo;
    Message optimistic;
    optimistic.id = tempId;
    optimistic.roomId = chat.id;
    optimistic.profileId = currentUser.id;
    optimistic.sender = currentUser;
    optimistic.isMine = true;
    optimistic.createdAt = Timestamp::now();
    optimistic.content = text;
    if (target) {
        optimistic.replyToId = target->id;
        optimistic.replyToContent = target->isImage ? QStringLiteral("📷 Фото") : target->content;
        optimistic.replyToSender = authorNameOf(*target);
    }
    _messages.append(optimistic);
    _messageKeys.insert(tempId, int(_messages.size()) - 1);
    ++listRevision;
    rebuild();
    afterNextFrame([this] {
        if (_scrollController->hasClients())
            _scrollController->jumpTo(0);
    });

    try {
        if (!_cryptoService.initialized())
            throw Error(QStringLiteral("Криптография не инициализирована"));
        std::optional<QString> id;
        if (!target) {
            id = co_await _chatService->sendMessage(chat.id, text);
        } else {
            id = co_await _chatService->sendReplyMessage(chat.id, text, target->id);
            if (guard && !_disposed)
                _cancelReply();
        }
        // No id means nothing was written (no stored user): that is a failed send.
        if (!id)
            throw Error(QStringLiteral("Сообщение не сохранено"));
        if (!guard || _disposed)
            co_return;
        const int row = _messageKeys.value(tempId, -1);
        if (row >= 0) {
            if (holds(*id)) {
                // The live insert (or a poll) showed the row before the answer came.
                _messages.removeAt(row);
            } else {
                _messages[row] = _messages.at(row).copyWith({.id = *id});
            }
            reindex();
            rebuild();
        }
        _playMessageSound(QStringLiteral("sounds/send_message.mp3")).detach();
    } catch (const std::exception& e) {
        qCDebug(lcChatScreen) << "❌ Ошибка отправки:" << errorText(e);
        if (!guard || _disposed)
            co_return;
        toast(ToastIcon::Error, QStringLiteral("Ошибка отправки"));
        _messages.erase(std::remove_if(_messages.begin(), _messages.end(),
                                       [&](const Message& m) { return m.id == tempId; }),
                        _messages.end());
        reindex();
        rebuild();
    }
}

Task<void> ChatScreenState::_sendSticker(QString url)
{
    try {
        co_await _chatService->sendStickerMessage(chat.id, url);
    } catch (const std::exception& e) {
        qCDebug(lcChatScreen) << "❌ Стикер не отправлен:" << errorText(e);
    }
}

void ChatScreenState::_onStickerSelected(const QString& url)
{
    _showEmojiPicker = false;
    rebuild();
    _sendMessage(url).detach();
}

Task<void> ChatScreenState::_sendGif()
{
    Guard guard(this);
    if (_isBlocked) {
        toast(ToastIcon::Warning, kBlockedWarning);
        co_return;
    }
    try {
        const QString url = InstallationSettings::instance().require(QStringLiteral("default_gif_url"));
        co_await _chatService->sendStickerMessage(chat.id, url);
        if (guard && !_disposed)
            co_await _loadMessages(false);
    } catch (const std::exception& e) {
        if (guard && !_disposed)
            toast(ToastIcon::Error, QStringLiteral("Ошибка отправки GIF: ") + errorText(e));
    }
}

void ChatScreenState::_replyToMessage(const Message& message)
{
    _replyingTo = message;
    rebuild();
    _focusNode->requestFocus();
    emit focusComposeRequested(true);
}

void ChatScreenState::_cancelReply()
{
    if (_highlightTimer) {
        Clock::instance().cancel(*_highlightTimer);
        _highlightTimer.reset();
    }
    _replyingTo.reset();
    _highlightedMessageId.reset();
    rebuild();
}

void ChatScreenState::_onEmojiSelected(const QString& emoji)
{
    const QString text = _messageController->text();
    // A field that never had a cursor takes the emoji at its end.
    int start = _messageController->hasSelectionRange() ? _messageController->selectionStart() : int(text.size());
    int end = _messageController->hasSelectionRange() ? _messageController->selectionEnd() : int(text.size());
    if (start > end)
        std::swap(start, end);
    const QString updated = text.left(start) + emoji + text.mid(end);
    const int cursor = start + int(emoji.size());
    _messageController->setValue(updated, cursor, cursor);
}

void ChatScreenState::_toggleEmojiPicker()
{
    _showEmojiPicker = !_showEmojiPicker;
    rebuild();
    if (_showEmojiPicker)
        _focusNode->unfocus();
    else
        _focusNode->requestFocus();
    emit focusComposeRequested(!_showEmojiPicker);
}

void ChatScreenState::closeEmojiPanel()
{
    _showEmojiPicker = false;
    rebuild();
    _focusNode->requestFocus();
    emit focusComposeRequested(true);
}

void ChatScreenState::selectPanelTab(int tab)
{
    _selectedPanelTab = tab;
    rebuild();
    if (tab == 1 && !_stickersLoaded)
        _loadStickers(true).detach();
}

Task<void> ChatScreenState::_playMessageSound(QString path)
{
    emit soundRequested(path);
    plugins::ShortSoundPlayer* player = _soundPlayer;
    if (!player)
        co_return;
    try {
        co_await player->play(AppContext::assetFile(path));
    } catch (...) {
        // A sound that cannot play is no reason to bother the user.
    }
}

// ---------------------------------------------------------------- live updates and presence

Task<void> ChatScreenState::_subscribeToRealtime()
{
    Guard guard(this);
    if (_disposed)
        co_return;
    if (!hasSession()) {
        toast(ToastIcon::Error, QStringLiteral("Вы не авторизованы"));
        co_return;
    }
    try {
        auto& client = backend::BackendClient::instance();
        const QString filter = QStringLiteral("room_id=eq.") + chat.id;
        backend::RealtimeChannel* channel = client.channel(QStringLiteral("room_") + chat.id);
        _realtimeChannel = channel;
        channel->onPostgresChanges({.event = QStringLiteral("INSERT"), .schema = QStringLiteral("public"),
                                    .table = QStringLiteral("messages"), .filter = filter},
                                   [this](const QJsonObject& payload) { _handleInsert(payload.value(QLatin1String("new")).toObject()); },
                                   this);
        channel->onPostgresChanges({.event = QStringLiteral("UPDATE"), .schema = QStringLiteral("public"),
                                    .table = QStringLiteral("messages"), .filter = filter},
                                   [this](const QJsonObject& payload) { _handleUpdate(payload.value(QLatin1String("new")).toObject()); },
                                   this);
        channel->subscribe(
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
        _startPolling();
    }
    co_return;
}

Message ChatScreenState::messageFromRealtimeRow(const QJsonObject& row) const
{
    return MessageRowConverter::live(row, _cryptoService, currentUser);
}

void ChatScreenState::jumpToNewestIfNear()
{
    if (!_scrollController->hasClients() || _scrollController->offset() >= 100)
        return;
    afterNextFrame([this] {
        if (_scrollController->hasClients())
            _scrollController->jumpTo(0);
    });
}

void ChatScreenState::_handleInsert(const QJsonObject& row)
{
    if (_disposed)
        return;
    const QString id = row.value(QLatin1String(schema::messages::kId)).toVariant().toString();
    if (id.isEmpty() || holds(id))
        return;
    Message message;
    try {
        message = messageFromRealtimeRow(row);
    } catch (const std::exception& e) {
        qCDebug(lcChatScreen) << "❌ Ошибка обработки сообщения:" << errorText(e);
        return;
    }
    if (holds(message.id))
        return;
    _messages.append(message);
    _messageKeys.insert(message.id, int(_messages.size()) - 1);
    ++listRevision;
    rebuild();
    if (!message.isMine)
        _playMessageSound(QStringLiteral("sounds/message_here.mp3")).detach();
    jumpToNewestIfNear();
}

void ChatScreenState::_handleUpdate(const QJsonObject& row)
{
    if (_disposed)
        return;
    const QString id = row.value(QLatin1String(schema::messages::kId)).toVariant().toString();
    const bool pinned = row.value(QLatin1String(schema::messages::kIsPinned)) == QJsonValue(true);
    const int index = _messageKeys.value(id, -1);
    if (index >= 0 && _messages.at(index).isPinned != pinned) {
        _messages[index] = _messages.at(index).copyWith({.isPinned = pinned});
        ++listRevision;
        rebuild();
    }
    const bool wasPinned = std::any_of(_pinnedMessages.cbegin(), _pinnedMessages.cend(),
                                       [&](const Message& m) { return m.id == id; });
    if (pinned || wasPinned)
        _loadPinnedMessages().detach();
}

void ChatScreenState::_startPolling()
{
    if (_disposed)
        return;
    // A channel that keeps failing reports again at every rejoin; restarting the timer each
    // time could starve the poll, so a running poll is left alone.
    if (_pollingTimer && _pollingTimer->isActive())
        return;
    _stopPolling();
    _pollingTimer = new RepeatingTimer(this);
    _pollingTimer->start(2000, [this] {
        if (_disposed) {
            _stopPolling();
            return;
        }
        _pollOnce().detach();
    });
}

void ChatScreenState::_stopPolling()
{
    if (!_pollingTimer)
        return;
    _pollingTimer->stop();
    _pollingTimer->deleteLater();
    _pollingTimer = nullptr;
}

Task<void> ChatScreenState::_pollOnce()
{
    Guard guard(this);
    try {
        const QList<Message> page = co_await _chatService->getMessagesPaginated(chat.id, _cryptoService, currentUser);
        if (!guard || _disposed)
            co_return;
        QList<Message> fresh;
        for (auto it = page.crbegin(); it != page.crend(); ++it)
            if (!holds(it->id))
                fresh.append(withScreenSender(*it));
        if (fresh.isEmpty())
            co_return;
        if (std::any_of(fresh.cbegin(), fresh.cend(), [](const Message& m) { return !m.isMine; }))
            _playMessageSound(QStringLiteral("sounds/message_here.mp3")).detach();
        for (const Message& message : fresh) {
            _messages.append(message);
            _messageKeys.insert(message.id, int(_messages.size()) - 1);
        }
        ++listRevision;
        rebuild();
        jumpToNewestIfNear();
    } catch (const std::exception& e) {
        qCDebug(lcChatScreen) << "⚠️ Опрос не удался:" << errorText(e);
    }
}

Task<void> ChatScreenState::_loadParticipantsCount()
{
    Guard guard(this);
    try {
        const QJsonArray rows = co_await backend::BackendClient::instance()
                                    .from(QLatin1String(schema::room_participants::kTable))
                                    .select(QStringLiteral("*"))
                                    .eq(QLatin1String(schema::room_participants::kRoomId), chat.id)
                                    .execute();
        if (!guard || _disposed)
            co_return;
        _participantsCount = int(rows.size());
        rebuild();
    } catch (const std::exception& e) {
        qCDebug(lcChatScreen) << "❌ Ошибка загрузки участников:" << errorText(e);
        if (guard && !_disposed)
            toast(ToastIcon::Error, QStringLiteral("Ошибка загрузки участников"));
    }
}

Task<void> ChatScreenState::_subscribeToOtherUserStatus()
{
    Guard guard(this);
    if (chat.type != QLatin1String("direct") || _disposed)
        co_return;
    if (!_otherUserId) {
        co_await _checkBlockStatus();
        if (!guard || _disposed || !_otherUserId)
            co_return;
    }
    const QString otherId = *_otherUserId;
    try {
        auto& client = backend::BackendClient::instance();
        const auto row = co_await client.from(QLatin1String(schema::users::kTable))
                             .select(QStringLiteral("status"))
                             .eq(QLatin1String(schema::users::kId), otherId)
                             .maybeSingle();
        if (!guard || _disposed)
            co_return;
        if (row) {
            const QJsonValue status = row->value(QLatin1String("status"));
            _otherUserStatus = status.isString() ? std::optional<QString>(status.toString()) : std::nullopt;
        } else {
            _otherUserStatus = QStringLiteral("offline");
        }
        rebuild();
        if (_statusChannel)
            client.removeChannel(_statusChannel);
        backend::RealtimeChannel* channel = client.channel(QStringLiteral("user_status_") + otherId);
        _statusChannel = channel;
        channel->onPostgresChanges({.event = QStringLiteral("UPDATE"), .schema = QStringLiteral("public"),
                                    .table = QLatin1String(schema::users::kTable), .filter = QStringLiteral("id=eq.") + otherId},
                                   [this](const QJsonObject& payload) {
                                       if (_disposed)
                                           return;
                                       const QJsonValue status = payload.value(QLatin1String("new")).toObject().value(QLatin1String("status"));
                                       _otherUserStatus = status.isString() ? status.toString() : QStringLiteral("offline");
                                       rebuild();
                                   },
                                   this);
        channel->subscribe({}, this);
    } catch (const std::exception& e) {
        qCDebug(lcChatScreen) << "❌ Ошибка статуса собеседника:" << errorText(e);
        if (guard && !_disposed) {
            _otherUserStatus = QStringLiteral("offline");
            rebuild();
        }
    }
}

QString ChatScreenState::_getStatusText(const std::optional<QString>& status)
{
    const QString value = UserStatusService::normalizeStatus(status);
    if (value == QLatin1String("online"))
        return QStringLiteral("В сети");
    if (value == QLatin1String("away"))
        return QStringLiteral("Отошёл");
    if (value == QLatin1String("busy"))
        return QStringLiteral("Занят");
    return QStringLiteral("Не в сети");
}

QColor ChatScreenState::_getStatusColor(const std::optional<QString>& status)
{
    const QString value = UserStatusService::normalizeStatus(status);
    if (value == QLatin1String("online"))
        return QColor::fromRgba(0xFF4CAF50);
    if (value == QLatin1String("away"))
        return QColor::fromRgba(0xFFFF9800);
    if (value == QLatin1String("busy"))
        return QColor::fromRgba(0xFFF44336);
    return QColor::fromRgba(0xFF9E9E9E);
}

// ---------------------------------------------------------------- actions and pins

void ChatScreenState::onCopy(const Message& message)
{
    if (auto* clipboard = QGuiApplication::clipboard())
        clipboard->setText(message.content);
    toast(ToastIcon::Success, QStringLiteral("Скопировано"));
}

void ChatScreenState::_showEditDialog(const Message& message)
{
    const bool captionMode = message.isImage && !message.isSticker && message.imageCaption
        && !message.imageCaption->trimmed().isEmpty();
    emit editDialogRequested(message, captionMode, captionMode ? *message.imageCaption : message.content);
}

void ChatScreenState::_confirmDelete(const Message& message)
{
    emit deleteDialogRequested(message);
}

Task<bool> ChatScreenState::saveEdit(Message message, QString text, bool captionMode)
{
    Guard guard(this);
    const QString trimmed = text.trimmed();
    const QString start = captionMode ? message.imageCaption.value_or(QString()) : message.content;
    if (trimmed.isEmpty() || trimmed == start)
        co_return true;
    if (_editInFlight)
        co_return false;
    if (!hasSession()) {
        toast(ToastIcon::Error, QStringLiteral("Вы не авторизованы"));
        co_return false;
    }
    _editInFlight = true;
    bool close = false;
    try {
        co_await _chatService->editMessage(message.id, trimmed, currentUser.id, captionMode);
        if (!guard || _disposed)
            co_return false;
        toast(ToastIcon::Success, QStringLiteral("Сообщение изменено"));
        close = true;
        _loadMessages(false).detach();
    } catch (const std::exception& e) {
        if (guard && !_disposed)
            toast(ToastIcon::Error, QStringLiteral("Ошибка редактирования: ") + errorText(e));
    }
    if (guard)
        _editInFlight = false;
    co_return close;
}

Task<void> ChatScreenState::deleteConfirmed(Message message)
{
    Guard guard(this);
    if (_deleteInFlight)
        co_return;
    if (!hasSession()) {
        toast(ToastIcon::Error, QStringLiteral("Вы не авторизованы"));
        co_return;
    }
    _deleteInFlight = true;
    try {
        co_await _chatService->deleteMessage(message.id, currentUser.id);
        if (!guard || _disposed)
            co_return;
        _messages.erase(std::remove_if(_messages.begin(), _messages.end(),
                                       [&](const Message& m) { return m.id == message.id; }),
                        _messages.end());
        reindex();
        rebuild();
        toast(ToastIcon::Success, QStringLiteral("Сообщение удалено"));
    } catch (const std::exception& e) {
        if (guard && !_disposed)
            toast(ToastIcon::Error, QStringLiteral("Ошибка удаления: ") + errorText(e));
    }
    if (guard)
        _deleteInFlight = false;
}

Task<void> ChatScreenState::_pinMessage(Message message)
{
    Guard guard(this);
    const std::optional<double> offset = _scrollController->hasClients()
        ? std::optional<double>(_scrollController->offset()) : std::nullopt;
    try {
        co_await _chatService->pinMessage(message.id, chat.id, currentUser.id);
        if (!guard || _disposed)
            co_return;
        const int index = _messageKeys.value(message.id, -1);
        if (index >= 0)
            _messages[index] = _messages.at(index).copyWith({.isPinned = true});
        ++listRevision;
        rebuild();
        toast(ToastIcon::Success, QStringLiteral("Сообщение закреплено"));
        co_await _loadPinnedMessages();
        if (!guard || _disposed)
            co_return;
        for (int i = 0; i < _pinnedMessages.size(); ++i) {
            if (_pinnedMessages.at(i).id == message.id) {
                _currentPinnedIndex = i;
                rebuild();
                break;
            }
        }
    } catch (const std::exception& e) {
        if (guard && !_disposed)
            toast(ToastIcon::Error, QStringLiteral("Ошибка закрепления: ") + errorText(e));
    }
    if (guard && !_disposed)
        _restoreScrollOffset(offset);
}

Task<void> ChatScreenState::_unpinMessage(Message message)
{
    Guard guard(this);
    const std::optional<double> offset = _scrollController->hasClients()
        ? std::optional<double>(_scrollController->offset()) : std::nullopt;
    try {
        co_await _chatService->unpinMessage(message.id, chat.id);
        if (!guard || _disposed)
            co_return;
        const int index = _messageKeys.value(message.id, -1);
        if (index >= 0)
            _messages[index] = _messages.at(index).copyWith({.isPinned = false});
        ++listRevision;
        rebuild();
        toast(ToastIcon::Success, QStringLiteral("Сообщение откреплено"));
        co_await _loadPinnedMessages();
    } catch (const std::exception& e) {
        if (guard && !_disposed)
            toast(ToastIcon::Error, QStringLiteral("Ошибка открепления: ") + errorText(e));
    }
    if (guard && !_disposed)
        _restoreScrollOffset(offset);
}

QString ChatScreenState::pinnedLabel(const Message& stored, const CryptoService& crypto)
{
    if (stored.isImage) {
        QString label = stored.isSticker ? QStringLiteral("Стикер") : QStringLiteral("📷 Фото");
        if (stored.imageCaption && !stored.imageCaption->isEmpty()) {
            try {
                label = QStringLiteral("📷 ") + crypto.decrypt(*stored.imageCaption);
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
        return crypto.decrypt(stored.content);
    } catch (...) {
        return stored.content;
    }
}

Task<void> ChatScreenState::_loadPinnedMessages()
{
    Guard guard(this);
    if (_disposed)
        co_return;
    const int generation = ++_pinnedGeneration;
    _isLoadingPinned = true;
    rebuild();
    QList<Message> pinned;
    try {
        pinned = co_await _chatService->getPinnedMessages(chat.id);
    } catch (const std::exception& e) {
        qCDebug(lcChatScreen) << "❌ Закреплённые не загружены:" << errorText(e);
    }
    // Only the reload started last decides what the banner holds.
    if (!guard || _disposed || generation != _pinnedGeneration)
        co_return;
    QList<Message> shown;
    shown.reserve(pinned.size());
    for (const Message& stored : pinned)
        shown.append(stored.copyWith({.content = pinnedLabel(stored, _cryptoService), .isPinned = true}));
    _pinnedMessages = std::move(shown);
    if (_pinnedMessages.isEmpty())
        _currentPinnedIndex = 0;
    else if (_currentPinnedIndex >= _pinnedMessages.size())
        _currentPinnedIndex = int(_pinnedMessages.size()) - 1;
    _isLoadingPinned = false;
    rebuild();
}

void ChatScreenState::showNextPinned()
{
    const int n = int(_pinnedMessages.size());
    if (n == 0)
        return;
    const int c = std::clamp(_currentPinnedIndex, 0, n - 1);
    _currentPinnedIndex = (c + 1) % n;
    rebuild();
}

std::optional<ChatScreenState::PinnedBanner> ChatScreenState::_buildPinnedMessageBanner() const
{
    const int n = int(_pinnedMessages.size());
    if (n == 0 || _isLoadingPinned)
        return std::nullopt;
    PinnedBanner banner;
    banner.count = n;
    banner.current = std::clamp(_currentPinnedIndex, 0, n - 1);
    banner.title = n > 1 ? QStringLiteral("Закреплено %1 из %2").arg(banner.current + 1).arg(n)
                         : QStringLiteral("Закреплённое сообщение");
    banner.preview = MessageBubble::cutWithEllipsis(_pinnedMessages.at(banner.current).content, 50);
    banner.bars = n > 1 ? std::min(n, 5) : 0;
    banner.activeBar = n > 1 && banner.current < 5 ? banner.current : -1;
    return banner;
}

// ---------------------------------------------------------------- block state

Task<std::optional<QString>> ChatScreenState::_findOtherParticipant()
{
    const auto participant = co_await backend::BackendClient::instance()
                                 .from(QLatin1String(schema::room_participants::kTable))
                                 .select(QStringLiteral("profile_id"))
                                 .eq(QStringLiteral("room_id"), chat.id)
                                 .neq(QStringLiteral("profile_id"), currentUser.id)
                                 .maybeSingle();
    if (!participant)
        co_return std::nullopt;
    co_return participant->value(QLatin1String("profile_id")).toVariant().toString();
}

Task<bool> ChatScreenState::_isBlockedEitherWay(QString otherId)
{
    // One row per direction, looked up separately.
    auto& client = backend::BackendClient::instance();
    const auto mine = co_await client.from(QStringLiteral("blocks")).select(QStringLiteral("*"))
                          .eq(QStringLiteral("blocker_id"), currentUser.id).eq(QStringLiteral("blocked_id"), otherId)
                          .maybeSingle();
    const auto theirs = co_await client.from(QStringLiteral("blocks")).select(QStringLiteral("*"))
                            .eq(QStringLiteral("blocker_id"), otherId).eq(QStringLiteral("blocked_id"), currentUser.id)
                            .maybeSingle();
    co_return mine.has_value() || theirs.has_value();
}

Task<void> ChatScreenState::_checkBlockStatus()
{
    Guard guard(this);
    if (chat.type != QLatin1String("direct") || _disposed)
        co_return;
    try {
        const std::optional<QString> otherId = co_await _findOtherParticipant();
        if (!guard || _disposed || !otherId)
            co_return;
        _otherUserId = *otherId;
        const auto user = co_await backend::BackendClient::instance()
                              .from(QLatin1String(schema::users::kTable))
                              .select(QStringLiteral("tag, avatar_url"))
                              .eq(QLatin1String(schema::users::kId), *otherId)
                              .maybeSingle();
        if (!guard || _disposed)
            co_return;
        if (user)
            _otherUserTag = user->value(QLatin1String("tag")).toString();
        const bool blocked = co_await _isBlockedEitherWay(*otherId);
        if (!guard || _disposed)
            co_return;
        _isBlocked = blocked;
        rebuild();
    } catch (const std::exception& e) {
        qCDebug(lcChatScreen) << "❌ Ошибка проверки блокировки:" << errorText(e);
        if (guard && !_disposed)
            toast(ToastIcon::Error, QStringLiteral("Ошибка проверки блокировки"));
    }
}

Task<void> ChatScreenState::_refreshBlockStatus()
{
    Guard guard(this);
    if (chat.type != QLatin1String("direct") || _disposed)
        co_return;
    try {
        const std::optional<QString> otherId = co_await _findOtherParticipant();
        if (!guard || _disposed || !otherId)
            co_return;
        _otherUserId = *otherId;
        const bool blocked = co_await _isBlockedEitherWay(*otherId);
        if (!guard || _disposed)
            co_return;
        _isBlocked = blocked;
        rebuild();
    } catch (const std::exception& e) {
        qCDebug(lcChatScreen) << "❌ Ошибка обновления блокировки:" << errorText(e);
        if (guard && !_disposed)
            toast(ToastIcon::Error, QStringLiteral("Ошибка обновления блокировки"));
    }
}

// ---------------------------------------------------------------- operations with work of their own still to come

Task<void> ChatScreenState::_clearChatHistory() { co_return; }
Task<void> ChatScreenState::_blockUserFromMenu() { co_return; }
Task<void> ChatScreenState::_unblockUserFromMenu() { co_return; }
Task<void> ChatScreenState::unblockFromBar() { co_return; }
void ChatScreenState::openInfoDialog() { emit infoDialogRequested(); }
void ChatScreenState::onMenuSelected(const QString&) {}
void ChatScreenState::_showAttachmentMenu() {}
Task<void> ChatScreenState::_sendVoiceMessage(QString, int) { co_return; }
ChatViewers* ChatScreenState::viewers()
{
    if (!_viewers && _context) {
        _viewers = new ChatViewers(_context);
        _viewers->setAudioCloseHandler([self = QPointer<ChatScreenState>(this)] {
            if (self)
                self->_hideAudioPlayer();
        });
    }
    return _viewers;
}

void ChatScreenState::_openAudioPlayer(const QString& url)
{
    _currentAudioUrl = url;
    _showAudioPlayer = true;
    if (ChatViewers* v = viewers())
        v->openAudioPlayer(QUrl(url));
    emit changed();
}

void ChatScreenState::_hideAudioPlayer()
{
    _showAudioPlayer = false;
    _currentAudioUrl.reset();
    if (_viewers)
        _viewers->hideAudioPlayer();
    emit changed();
}

void ChatScreenState::_showFullScreenImage(const QString& url, const std::optional<QString>& caption)
{
    if (ChatViewers* v = viewers())
        v->showFullScreenImage(QUrl(url), caption);
}

Task<void> ChatScreenState::_openUrl(QString url)
{
    if (ChatViewers* v = viewers())
        co_await v->openUrl(std::move(url));
}

Task<void> ChatScreenState::_downloadFileWithProgress(QString url, QString fileName)
{
    if (ChatViewers* v = viewers())
        v->downloadFileWithProgress(QUrl(url), fileName);
    co_return;
}

Task<void> ChatScreenState::_openPdfViewer(QString url, QString fileName)
{
    if (ChatViewers* v = viewers())
        v->openPdfViewer(QUrl(url), fileName);
    co_return;
}
Task<void> ChatScreenState::_loadStickers(bool) { co_return; }
void ChatScreenState::_onStickerScroll() {}

} // namespace nelvik::app
