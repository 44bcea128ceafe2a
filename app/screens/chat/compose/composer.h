#pragma once
// The composer: the compose text and its focus, the reply target, the emoji panel, and
// sending a text (shown at once as an optimistic entry of the timeline), a sticker or the
// default GIF.

// A Qt header first: moc cannot parse the standard headers that task.h opens with.
#include <QObject>

#include "models/chat.h"
#include "models/message.h"
#include "models/user.h"
#include "nelvik/core/task.h"
#include "screens/chat/compose/attachments.h"
#include "widgets/toast/toast.h"

#include <QString>
#include <QStringList>

#include <exception>
#include <functional>
#include <optional>

namespace nelvik::app {

class BlockState;
class ChatService;
class CryptoService;
class FocusNode;
class MessageJump;
class MessageSounds;
class MessageTimeline;
class StickerSearch;
class TextController;

class Composer : public QObject {
    Q_OBJECT
public:
    struct Sources {
        // Each gives the new message's id, or none when nothing was written.
        std::function<Task<std::optional<QString>>(QString text)> sendText;
        std::function<Task<std::optional<QString>>(QString text, QString replyToId)> sendReply;
        std::function<Task<void>(QString url)> sendSticker;
        std::function<bool()> cipherReady;
        std::function<QString()> defaultGifUrl; // throws when the setting is missing
        Attachments::Sources attachments;
        // One page of the GIF search (query, limit, offset).
        std::function<Task<QStringList>(QString query, int limit, int offset)> searchStickers;
    };
    static Sources fromServices(const Chat& chat, CryptoService& cipher);

    struct Parts {
        MessageTimeline* timeline;
        MessageJump* jump;
        BlockState* block;
        MessageSounds* sounds;
    };
    Composer(Chat chat, User currentUser, Sources sources, Parts parts, QObject* parent = nullptr);
    ~Composer() override;

    TextController* messageController() const { return _messageController; }
    // The paper-clip's menu, photos and files.
    Attachments* attachments() const { return _attachments; }
    FocusNode* focusNode() const { return _focusNode; }
    const std::optional<Message>& replyingTo() const { return _replyingTo; }
    bool showEmojiPicker() const { return _showEmojiPicker; }
    // 0 the emoji page, 1 the sticker page.
    int selectedPanelTab() const { return _selectedPanelTab; }
    const QStringList& emojis() const { return _emojis; }
    // The sticker page's search and paging.
    StickerSearch* stickers() const { return _stickers; }
    static const QStringList& emojiTable();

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

    // The reply preview's lines.
    static QString replyPreviewText(const Message& target);
    static QString authorNameOf(const Message& message);

    void dispose();

signals:
    // The reply target or the panel changed (the text has its controller's own signal).
    void changed();
    // The compose field should take (true) or give up the focus.
    void focusComposeRequested(bool focus);
    void toastRequested(nelvik::app::ToastIcon icon, const QString& text);
    // The attachment menu's "Аудио" asks the voice recorder to start. Without a receiver the
    // menu shows its "in the works" notice instead.
    void voiceRecordingRequested();

private:
    void notifyChanged();
    bool refusedWhileBlocked();
    // Whether a failed send was refused because a block now stands (looked up anew).
    Task<bool> blockedAfterRefusal(std::exception_ptr failure);

    const Chat _chat;
    const User _currentUser;
    Sources _sources;
    Parts _parts;
    TextController* _messageController;
    FocusNode* _focusNode;
    Attachments* _attachments;
    StickerSearch* _stickers;
    std::optional<Message> _replyingTo;
    bool _showEmojiPicker = false;
    int _selectedPanelTab = 0;
    const QStringList _emojis;
    bool _disposed = false;
};

} // namespace nelvik::app
