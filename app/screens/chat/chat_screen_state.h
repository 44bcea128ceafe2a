#pragma once
// The conversation screen's state and operations, apart from its widgets so that tests can
// drive it without pixels: the message list with paging, live updates and the polling
// fallback, jumps with their highlight, composing and sending, message actions, pinned
// messages and the block check. ChatScreen draws it and forwards the user's actions.
//
// The members keep the names the rest of the screen uses; they are public because the
// state is the screen's own model (ChatScreen reads them to draw, tests to check).

// A Qt header first: moc cannot parse the standard headers that task.h opens with.
#include <QObject>

#include "models/chat.h"
#include "models/message.h"
#include "models/user.h"
#include "nelvik/core/clock.h"
#include "nelvik/core/task.h"
#include "widgets/toast/toast.h"

#include <QColor>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace nelvik::backend {
class RealtimeChannel;
}
namespace nelvik::plugins {
class ShortSoundPlayer;
}

namespace nelvik::app {

class ChatViewers;

class ChatService;
class CryptoService;
class FocusNode;
class ScrollController;
class TextController;

class ChatScreenState : public QObject {
    Q_OBJECT
public:
    ChatScreenState(Chat chat, User currentUser, QObject* parent = nullptr);
    // Disposes when that has not happened yet.
    ~ChatScreenState() override;

    const Chat chat;
    const User currentUser;

    // --- fields, with their initial values ---
    TextController* _messageController;
    std::unique_ptr<ChatService> _chatService;
    CryptoService& _cryptoService;
    FocusNode* _focusNode;
    int _participantsCount = 0;
    std::optional<Message> _replyingTo;
    std::optional<QString> _highlightedMessageId;
    int _highlightSequence = 0;
    // Message id to its row in `_messages`, kept in step with every change of the list.
    QHash<QString, int> _messageKeys;
    QList<Message> _messages; // oldest first
    bool _isLoading = true;
    ScrollController* _scrollController;
    bool _showScrollToBottom = false;
    bool _isBlocked = false;
    std::optional<QString> _otherUserId;
    std::optional<QString> _otherUserTag;
    std::optional<QString> _otherUserStatus;
    QPointer<backend::RealtimeChannel> _realtimeChannel;
    QPointer<backend::RealtimeChannel> _statusChannel;
    RepeatingTimer* _pollingTimer = nullptr;
    std::optional<std::uint64_t> _highlightTimer;
    bool _showAudioPlayer = false;
    std::optional<QString> _currentAudioUrl;
    plugins::ShortSoundPlayer* _soundPlayer = nullptr;
    bool _isSearchingMessage = false;
    bool _isLoadingMore = false;
    bool _hasMoreMessages = true;
    std::optional<Timestamp> _oldestMessageTime;
    bool _initialLoadDone = false;
    bool _showEmojiPicker = false;
    int _selectedPanelTab = 0;
    QStringList _stickers;
    ScrollController* _stickerScrollController;
    bool _isLoadingStickers = false;
    bool _hasMoreStickers = true;
    int _stickerOffset = 0;
    QString _stickerQuery = QStringLiteral("funny");
    std::optional<std::uint64_t> _stickerSearchDebounce;
    TextController* _stickerSearchController;
    QString _stickerError;
    bool _stickersLoaded = false;
    QStringList _emojis;
    QList<Message> _pinnedMessages;
    int _currentPinnedIndex = 0;
    bool _isLoadingPinned = true;

    static QStringList emojiTable();
    // Raised by every change of `_messages`, so the list view can skip rebuilds that
    // leave the messages as they were (typing, for one).
    std::uint64_t listRevision = 0;

    // --- lifecycle ---
    // Listens to the controllers and, after the first frame, runs the session check.
    void initState();
    void dispose();
    bool isDisposed() const { return _disposed; }
    // The widget that toasts and dialogs belong to (the screen); none in state-only tests.
    void setContext(QWidget* context) { _context = context; }
    // What taps inside messages open over the screen; null without a screen.
    ChatViewers* viewers();
    QWidget* context() const { return _context; }

    Task<void> _sessionCheck();
    Task<void> _initializeChat();
    Task<void> _initializeCrypto();

    // --- message list and paging ---
    Task<void> _loadMessages(bool loadMore = false);
    void _onScroll();
    void _scrollToBottom();
    void _restoreScrollOffset(std::optional<double> offset);
    static QString _formatDateHeader(const Timestamp& time, const QDateTime& now);
    QString _formatDateHeader(const Timestamp& time) const;
    // For list index `i` (0 = newest): whether the avatar and the date separator are shown.
    bool showAvatarAt(int listIndex) const;
    bool showDateHeaderAt(int listIndex) const;
    int listCount() const { return int(_messages.size()) + (_isLoadingMore ? 1 : 0); }
    const Message& messageAtListIndex(int listIndex) const;

    // --- jump and highlight ---
    Task<void> _scrollToMessageWithCenter(QString messageId);
    Task<void> _handleReplyPreviewTap(std::optional<QString> repliedId, std::optional<QString> quotedText,
                                      std::optional<QString> quotedAuthor);
    void _highlightMessage(const QString& messageId);

    // --- composing and sending ---
    Task<void> _sendMessage(std::optional<QString> stickerUrl = std::nullopt);
    Task<void> _sendSticker(QString url);
    void _onStickerSelected(const QString& url);
    Task<void> _sendGif();
    void _replyToMessage(const Message& message);
    void _cancelReply();
    void _onEmojiSelected(const QString& emoji);
    void _toggleEmojiPicker();
    void closeEmojiPanel();
    void selectPanelTab(int tab);
    Task<void> _playMessageSound(QString path);
    // The reply preview's second line.
    static QString replyPreviewText(const Message& target);
    static QString authorNameOf(const Message& message);

    // --- live updates and presence ---
    Task<void> _subscribeToRealtime();
    void _handleInsert(const QJsonObject& row);
    void _handleUpdate(const QJsonObject& row);
    void _startPolling();
    void _stopPolling();
    Task<void> _pollOnce();
    Task<void> _loadParticipantsCount();
    Task<void> _subscribeToOtherUserStatus();
    static QString _getStatusText(const std::optional<QString>& status);
    static QColor _getStatusColor(const std::optional<QString>& status);
    // A realtime row as a Message (display rules, sender from the row's own columns).
    Message messageFromRealtimeRow(const QJsonObject& row) const;

    // --- message actions and pins ---
    void onCopy(const Message& message);
    void _showEditDialog(const Message& message);
    void _confirmDelete(const Message& message);
    // The edit dialog's "Сохранить": true when the dialog should close.
    Task<bool> saveEdit(Message message, QString text, bool captionMode);
    // The delete dialog's "Удалить"; the dialog closes afterwards in every case.
    Task<void> deleteConfirmed(Message message);
    Task<void> _pinMessage(Message message);
    Task<void> _unpinMessage(Message message);
    Task<void> _loadPinnedMessages();
    static QString pinnedLabel(const Message& stored, const CryptoService& crypto);
    void showNextPinned();
    // Banner contents for the current state; none when it takes no room.
    struct PinnedBanner {
        QString title;
        QString preview;
        int count = 0;
        int current = 0;
        int bars = 0;
        int activeBar = -1; // -1 when no bar is active
    };
    std::optional<PinnedBanner> _buildPinnedMessageBanner() const;

    // --- conversation menu and block ---
    Task<void> _checkBlockStatus();
    Task<void> _refreshBlockStatus();
    Task<std::optional<QString>> _findOtherParticipant();
    Task<bool> _isBlockedEitherWay(QString otherId);
    Task<void> _clearChatHistory();
    Task<void> _blockUserFromMenu();
    Task<void> _unblockUserFromMenu();
    Task<void> unblockFromBar();
    void openInfoDialog();
    void onMenuSelected(const QString& value);

    // --- attachments, media and stickers (their own later work) ---
    void _showAttachmentMenu();
    Task<void> _sendVoiceMessage(QString path, int durationSeconds);
    void _openAudioPlayer(const QString& url);
    void _hideAudioPlayer();
    void _showFullScreenImage(const QString& url, const std::optional<QString>& caption);
    Task<void> _openUrl(QString url);
    Task<void> _downloadFileWithProgress(QString url, QString fileName);
    Task<void> _openPdfViewer(QString url, QString fileName);
    Task<void> _loadStickers(bool initial);
    void _onStickerScroll();

    // Shows a toast on the screen (and reports it to listeners).
    void toast(ToastIcon icon, const QString& text);
    // Runs `callback` after the next frame while the state lives.
    void afterNextFrame(std::function<void()> callback);

signals:
    // Every change of what the screen shows.
    void changed();
    void toastShown(nelvik::app::ToastIcon icon, const QString& text);
    // The session is gone: the tag screen replaces the page that holds the conversation.
    void signedOutRequested();
    // Dialogs the screen opens.
    void quoteDialogRequested(const QString& author, const QString& text);
    void editDialogRequested(const nelvik::app::Message& message, bool captionMode, const QString& startText);
    void deleteDialogRequested(const nelvik::app::Message& message);
    void blockConfirmationRequested(const QString& text);
    void infoDialogRequested();
    // The end of each older-page load (also when it dropped its page).
    void olderPageSettled();
    // A short sound was asked for (the asset path), whether or not the device could play it.
    void soundRequested(const QString& path);
    // The compose field should take (true) or give up the focus.
    void focusComposeRequested(bool focus);

private:
    void rebuild();
    void reindex();
    void setMessages(QList<Message> messages);
    bool holds(const QString& id) const { return _messageKeys.contains(id); }
    Message withScreenSender(const Message& message) const;
    QString myId() const { return currentUser.id; }
    void jumpToNewestIfNear();
    void releaseChannels();

    QPointer<QWidget> _context;
    QPointer<ChatViewers> _viewers;
    bool _disposed = false;
    bool _initialised = false;
    // Raised by every first-page load; an older page read before it is dropped.
    int _pageGeneration = 0;
    // Raised by every pinned-list load; only the newest one applies its result.
    int _pinnedGeneration = 0;
    // Raised by every older-page load; only the newest one clears the loading flag.
    int _loadMoreSerial = 0;
    bool _editInFlight = false;
    bool _deleteInFlight = false;
};

} // namespace nelvik::app
