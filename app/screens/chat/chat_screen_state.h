#pragma once
// The conversation screen's state, apart from its widgets so that tests can drive it without
// pixels. It checks the session, runs the start-up in its fixed order and wires its parts;
// each part owns its own state and tells its changes by its own signal.
//
//   operation                                                part
//   _sessionCheck, _initializeChat, _initializeCrypto       ChatScreenState
//   _loadMessages, _onScroll, _scrollToBottom,               timeline/MessageTimeline
//     _restoreScrollOffset, _subscribeToRealtime,
//     _handleInsert, _handleUpdate, _startPolling,
//     _stopPolling, _pollOnce
//   _formatDateHeader, avatar runs, separators               timeline/TimelineRules
//   _scrollToMessageWithCenter, _handleReplyPreviewTap,      timeline/MessageJump
//     _highlightMessage
//   _sendMessage, _sendSticker, _onStickerSelected,          compose/Composer
//     _sendGif, _replyToMessage, _cancelReply,
//     _onEmojiSelected, _toggleEmojiPicker
//   _sendVoiceMessage, _getAudioDuration                     compose/VoiceSender
//   _playMessageSound                                        MessageSounds
//   _checkBlockStatus, _refreshBlockStatus,                  header/BlockState
//     _blockUserFromMenu, _unblockUserFromMenu, the unblock bar
//   call buttons, the menu's entries, _clearChatHistory,     header/ConversationMenu
//     the block confirmation
//   _subscribeToOtherUserStatus, _loadParticipantsCount,     header/PeerPresence
//     _getStatusText, _getStatusColor
//   _loadPinnedMessages, _pinMessage, _unpinMessage,         pins/PinnedMessages
//     _buildPinnedMessageBanner
//   _showEditDialog, _confirmDelete, copy                    dialogs/MessageActions
//   _openAudioPlayer, _hideAudioPlayer,                      ChatScreenState, through
//     _showFullScreenImage, _openUrl,                          viewers/ChatViewers
//     _downloadFileWithProgress, _openPdfViewer
//
// Their widgets: timeline/MessageListView, EmptyChatView and ListSpinner; compose/InputBar,
// ReplyPreview, EmojiPanel and VoiceRecorder (its own state, VoiceRecorderState); header/ConversationHeader; pins/PinnedBannerWidget; the
// dialogs/ of quotes, edits and deletions. ChatScreen places them.

// A Qt header first: moc cannot parse the standard headers that task.h opens with.
#include <QObject>

#include "models/chat.h"
#include "models/message.h"
#include "models/user.h"
#include "nelvik/core/task.h"
#include "widgets/toast/toast.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <memory>
#include <optional>

namespace nelvik::app {

class BlockState;
class ChatViewers;
class Composer;
class ConversationMenu;
class CryptoService;
class MessageActions;
class MessageJump;
class MessageSounds;
class MessageTimeline;
class PeerPresence;
class PinnedMessages;
class MessageBubbleActions;
class VoiceSender;

class ChatScreenState : public QObject {
    Q_OBJECT
public:
    ChatScreenState(Chat chat, User currentUser, QObject* parent = nullptr);
    // Disposes when that has not happened yet.
    ~ChatScreenState() override;

    const Chat chat;
    const User currentUser;

    MessageTimeline& timeline() const { return *_timeline; }
    MessageJump& jump() const { return *_jump; }
    Composer& composer() const { return *_composer; }
    BlockState& block() const { return *_block; }
    ConversationMenu& menu() const { return *_menu; }
    PeerPresence& presence() const { return *_presence; }
    PinnedMessages& pins() const { return *_pins; }
    MessageActions& actions() const { return *_actions; }
    MessageSounds& sounds() const { return *_sounds; }
    VoiceSender& voice() const { return *_voice; }
    // What every bubble's taps and menu entries call.
    std::shared_ptr<MessageBubbleActions> bubbleActions() const { return _bubbleActions; }

    // The voice playback bar: shown, and for which recording.
    bool showAudioPlayer() const { return _showAudioPlayer; }
    const std::optional<QString>& currentAudioUrl() const { return _currentAudioUrl; }
    // What taps inside messages open over the screen; null without a screen.
    ChatViewers* viewers();

    void _openAudioPlayer(const QString& url);
    void _hideAudioPlayer();
    void _showFullScreenImage(const QString& url, const std::optional<QString>& caption);
    Task<void> _openUrl(QString url);
    // `fileSize`: the size the message gives the file, when it gives one.
    Task<void> _downloadFileWithProgress(QString url, QString fileName, std::optional<qint64> fileSize = std::nullopt);
    Task<void> _openPdfViewer(QString url, QString fileName, std::optional<qint64> fileSize = std::nullopt);

    // --- lifecycle ---
    // On the next turn of the event loop, runs the session check and then the start-up.
    void initState();
    void dispose();
    bool isDisposed() const { return _disposed; }
    // The widget that toasts belong to (the screen); none in state-only tests.
    void setContext(QWidget* context);

    Task<void> _sessionCheck();
    Task<void> _initializeChat();
    Task<void> _initializeCrypto();

    // Shows a toast on the screen (and reports it to listeners).
    void toast(nelvik::app::ToastIcon icon, const QString& text);
    // Asks the screen for the profile card of a message's author.
    void _showProfile(const User& user) { emit profileRequested(user); }

signals:
    void toastShown(nelvik::app::ToastIcon icon, const QString& text);
    void profileRequested(const nelvik::app::User& user);
    // The session is gone: the tag screen replaces the page that holds the conversation.
    void signedOutRequested();

private:
    void wire();

    CryptoService& _cryptoService;
    MessageSounds* _sounds;
    MessageTimeline* _timeline;
    MessageJump* _jump;
    BlockState* _block;
    ConversationMenu* _menu;
    PeerPresence* _presence;
    PinnedMessages* _pins;
    Composer* _composer;
    MessageActions* _actions;
    VoiceSender* _voice;
    std::shared_ptr<MessageBubbleActions> _bubbleActions;
    QPointer<QWidget> _context;
    QPointer<ChatViewers> _viewers;
    bool _showAudioPlayer = false;
    std::optional<QString> _currentAudioUrl;
    bool _disposed = false;
    bool _initialised = false;
};

} // namespace nelvik::app
