/*
 * Creates the conversation's state parts in dependency order, routes every part's toast through
 * one method, and runs start-up as a chain: session check, then crypto, block status, presence,
 * pins and messages, and finally the participant count and realtime in the background. Each await
 * is followed by a check of the guard and of _disposed, so a screen closed mid-start-up stops the
 * chain before it touches any part. dispose tears every part down only once. The viewers for
 * audio, images, links and files are created on first use, and only once a context widget is set.
 */
#include "screens/chat/chat_screen_state.h"

#include "main/app_context.h"
#include "nelvik/core/clock.h"
#include "nelvik/core/errors.h"
#include "nelvik/core/guard.h"
#include "nelvik/plugins/short_sound_player.h"
#include "screens/chat/chat_bubble_actions.h"
#include "screens/chat/chat_screen_logging.h"
#include "screens/chat/compose/composer.h"
#include "screens/chat/compose/voice_sender.h"
#include "screens/chat/dialogs/message_actions.h"
#include "screens/chat/header/block_state.h"
#include "screens/chat/header/conversation_menu.h"
#include "screens/chat/header/peer_presence.h"
#include "screens/chat/message_sounds.h"
#include "screens/chat/pins/pinned_messages.h"
#include "screens/chat/timeline/message_jump.h"
#include "screens/chat/timeline/message_timeline.h"
#include "screens/chat/viewers/chat_viewers.h"
#include "services/auth_service.h"
#include "services/chat_service.h"
#include "services/conversation_service.h"
#include "services/crypto_service.h"

#include <type_traits>

namespace nelvik::app {

// Members are initialised in their declaration order (chat, currentUser, then _cryptoService
// through _voice), so each part can take the parts built before it; reordering the fields in the
// header would hand some parts uninitialised pointers.
ChatScreenState::ChatScreenState(Chat chat_, User currentUser_, QObject* parent)
    : QObject(parent), chat(std::move(chat_)), currentUser(std::move(currentUser_)),
      _cryptoService(CryptoService::instance()),
      _sounds(new MessageSounds(AppContext::service<plugins::ShortSoundPlayer>(), this)),
      _timeline(new MessageTimeline(chat, currentUser,
                                    MessageTimeline::fromServices(chat, currentUser, _cryptoService), this)),
      _jump(new MessageJump(_timeline, this)), _block(new BlockState(chat, currentUser, this)),
      _menu(new ConversationMenu(chat, _timeline, _block, this)),
      _presence(new PeerPresence(chat, _block, this)),
      _pins(new PinnedMessages(PinnedMessages::fromServices(chat, currentUser, _cryptoService), _timeline,
                               this)),
      _composer(new Composer(chat, currentUser, Composer::fromServices(chat, _cryptoService),
                             {.timeline = _timeline, .jump = _jump, .block = _block, .sounds = _sounds}, this)),
      _actions(new MessageActions(MessageActions::fromServices(currentUser), _timeline, this)),
      _voice(new VoiceSender(chat, currentUser, VoiceSender::fromServices(chat, _cryptoService), _timeline, this))
{
    wire();
}

ChatScreenState::~ChatScreenState()
{
    dispose();
}

void ChatScreenState::wire()
{
    // One generic lambda connects each part's own toastRequested signal, so every part type must
    // declare such a signal with arguments that toast accepts.
    auto forwardToasts = [this](auto* part) {
        using Part = std::remove_pointer_t<decltype(part)>;
        connect(part, &Part::toastRequested, this, &ChatScreenState::toast);
    };
    forwardToasts(_timeline);
    forwardToasts(_jump);
    forwardToasts(_block);
    forwardToasts(_menu);
    forwardToasts(_presence);
    forwardToasts(_pins);
    forwardToasts(_composer);
    forwardToasts(_actions);
    forwardToasts(_voice);
    // Only messages from others play the arrival sound; your own sends stay silent here.
    connect(_timeline, &MessageTimeline::arrived, this, [this](bool fromOthers) {
        if (fromOthers)
            _sounds->_playMessageSound(MessageSounds::kArrived).detach();
    });
    connect(_timeline, &MessageTimeline::pinStateReported, _pins, &PinnedMessages::onPinStateReported);

    // Created last, after every part it could reach already exists; it is shared because bubble
    // widgets hold it too.
    _bubbleActions = std::make_shared<ChatBubbleActions>(this);
}

void ChatScreenState::initState()
{
    // A second call does nothing, so start-up can never run twice.
    if (_initialised)
        return;
    _initialised = true;
    // After the screen's first frame: a zero timer puts it behind the pending paint.
    Clock::instance().singleShot(0, this, [this] {
        // dispose may run before the timer fires, and the session check is then skipped.
        if (!_disposed)
            _sessionCheck().detach();
    });
}

void ChatScreenState::dispose()
{
    // Later calls return at once, which lets both ChatScreen's destructor and this class's
    // destructor call it.
    if (_disposed)
        return;
    _disposed = true;
    _jump->dispose();
    _timeline->dispose();
    _presence->dispose();
    _block->dispose();
    _menu->dispose();
    _pins->dispose();
    _composer->dispose();
    _actions->dispose();
    _voice->dispose();
    _sounds->release();
}

void ChatScreenState::setContext(QWidget* context)
{
    _context = context;
    _menu->setContext(context);
}

void ChatScreenState::toast(ToastIcon icon, const QString& text)
{
    // After dispose, a toast is dropped completely, signal included.
    if (_disposed)
        return;
    // The signal is emitted even without a context, so state-only tests can watch toasts that
    // never reach the screen.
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

// A failed login check is treated as signed out: the exception is logged, loggedIn stays false,
// and the error toast and signedOutRequested follow.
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
    // A restore is tried only when the login check passed but ConversationService has no session;
    // when it fails or throws, the user is signed out just as above.
    if (!ConversationService::hasSession()) {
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

// Each step is awaited in turn, and any std::exception ends the chain with a single initialisation
// toast; the later steps then never run.
Task<void> ChatScreenState::_initializeChat()
{
    Guard guard(this);
    try {
        co_await _initializeCrypto();
        if (!guard || _disposed)
            co_return;
        co_await _block->_checkBlockStatus();
        if (!guard || _disposed)
            co_return;
        co_await _presence->_subscribeToOtherUserStatus();
        if (!guard || _disposed)
            co_return;
        co_await _pins->_loadPinnedMessages();
        if (!guard || _disposed)
            co_return;
        co_await _timeline->_loadMessages(false);
        if (!guard || _disposed)
            co_return;
        // Both are started without awaiting, so the chain finishes without waiting for them.
        _presence->_loadParticipantsCount().detach();
        _timeline->_subscribeToRealtime().detach();
    } catch (const std::exception& e) {
        if (guard && !_disposed)
            toast(ToastIcon::Error, QStringLiteral("Ошибка инициализации: ") + errorText(e));
    }
}

// The crypto toast is shown here and the exception is thrown again so that the chain stops; an
// std::exception then also brings the initialisation toast from the caller.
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

// ---------------------------------------------------------------- what taps inside messages open

ChatViewers* ChatScreenState::viewers()
{
    // Returns null until a context is set; the close handler holds a QPointer, so a ChatViewers
    // that outlives this state never calls into a deleted object.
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
    // The flags are set even when viewers() returns null, so showAudioPlayer reports true without
    // a screen.
    _currentAudioUrl = url;
    _showAudioPlayer = true;
    if (ChatViewers* v = viewers())
        v->openAudioPlayer(QUrl(url));
}

void ChatScreenState::_hideAudioPlayer()
{
    _showAudioPlayer = false;
    _currentAudioUrl.reset();
    // Uses _viewers directly instead of viewers(), so hiding never creates viewers that did not
    // exist yet.
    if (_viewers)
        _viewers->hideAudioPlayer();
}

void ChatScreenState::_showFullScreenImage(const QString& url, const std::optional<QString>& caption)
{
    if (ChatViewers* v = viewers())
        v->showFullScreenImage(QUrl(url), caption);
}

Task<void> ChatScreenState::_openUrl(QString url)
{
    // Only the URL opening is awaited; the download and PDF methods start their viewer and finish
    // at once.
    if (ChatViewers* v = viewers())
        co_await v->openUrl(std::move(url));
}

Task<void> ChatScreenState::_downloadFileWithProgress(QString url, QString fileName, std::optional<qint64> fileSize)
{
    if (ChatViewers* v = viewers())
        v->downloadFileWithProgress(QUrl(url), fileName, fileSize);
    co_return;
}

Task<void> ChatScreenState::_openPdfViewer(QString url, QString fileName, std::optional<qint64> fileSize)
{
    if (ChatViewers* v = viewers())
        v->openPdfViewer(QUrl(url), fileName, fileSize);
    co_return;
}

} // namespace nelvik::app
