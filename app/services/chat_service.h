#pragma once
// The message operations of one user: pages of a room and its pinned list, sending every kind
// of message, editing, deleting, pinning, clearing a history, and the chat list.
//
// The service keeps no state and caches nothing: every call asks the backend again, and the
// signed-in user is the id in the secure store at the moment of the call. Screens make one with
// themselves and drop it with themselves.

// A Qt header first: moc cannot parse the standard headers that task.h opens with.
#include <QtGlobal>

#include "models/chat.h"
#include "models/message.h"
#include "models/timestamp.h"
#include "models/user.h"
#include "services/auth_service.h"
#include "nelvik/core/task.h"

#include <QJsonObject>
#include <QList>
#include <QString>

#include <chrono>
#include <optional>

namespace nelvik::backend {
class BackendClient;
}

namespace nelvik::app {

class CryptoService;

class ChatService {
public:
    // The process-wide backend client and cipher, and an account service of its own.
    ChatService();
    // The same with another account service (tests give one over their own store).
    explicit ChatService(AuthService auth);

    // ---- Reading a room ----

    // The room's newest messages created strictly before `before` (all when absent), at most 20,
    // newest first, in display form. Never fails: errors give an empty list.
    Task<QList<Message>> getMessagesPaginated(QString roomId, const CryptoService& cipher, User currentUser,
                                              std::optional<Timestamp> before = std::nullopt);
    // The room's pinned messages, the earliest pinned first, contents as stored. Never fails:
    // any error, one malformed row included, gives an empty list.
    Task<QList<Message>> getPinnedMessages(QString roomId);
    // The stored form of one row (throws on a malformed row).
    Message _parseMessage(const QJsonObject& row, const std::optional<QString>& storedUserId) const;

    // ---- Sending ----

    // The new row's id; none (and nothing written) without a stored user.
    Task<std::optional<QString>> sendMessage(QString roomId, QString text);
    // Quotes the replied message in clear. Throws "Пользователь не авторизован" without a stored
    // user and "Сообщение не найдено" when the replied row is gone.
    Task<std::optional<QString>> sendReplyMessage(QString roomId, QString text, QString replyToMessageId);
    // Nothing is written without a stored user.
    Task<void> sendStickerMessage(QString roomId, QString stickerUrl);
    // An empty caption writes null; any other is encrypted as it is.
    Task<void> sendPhotoMessage(QString roomId, QString imageUrl, QString caption);
    // `encryptedPlaceholder` is written as it is; the duration in whole seconds, the fraction
    // dropped. Throws "Пользователь не авторизован" without a stored user.
    Task<void> sendVoiceMessage(QString roomId, QString voiceUrl, std::chrono::milliseconds duration,
                                QString encryptedPlaceholder);
    // The new row's id. Every failure: Error "Ошибка отправки файла: " + the failure's text.
    Task<QString> sendFileMessage(QString roomId, QString fileUrl, QString fileName, qint64 fileSize);

    struct ReplyFields {
        std::optional<QString> replyToId;
        std::optional<QString> replyToContent;
        std::optional<QString> replyToSender;
    };
    // The row of a text or reply; `created_at` is now. Reply columns only when given.
    static QJsonObject buildMessagePayload(const QString& encryptedContent, const QString& roomId,
                                           const std::optional<QString>& senderAvatar, const QString& senderName,
                                           const QString& senderTag, const QString& userId,
                                           const ReplyFields& reply = {});

    // ---- Changing ----

    // Only the author may edit; the encrypted text goes into the caption when `isCaption`.
    Task<void> editMessage(QString messageId, QString newText, QString userId, bool isCaption);
    // Only the author may delete; the row is removed.
    Task<void> deleteMessage(QString messageId, QString userId);
    // The message must be in `roomId`; appends a history row.
    Task<void> pinMessage(QString messageId, QString roomId, QString pinnedBy);
    // Stamps every history row of the message.
    Task<void> unpinMessage(QString messageId, QString roomId);
    // Deletes every message of the room. Failure: "Ошибка очистки истории: " + its text, also
    // when the backend answered but the room's messages are still there.
    Task<void> clearChatHistory(QString roomId);

    // ---- Chat list ----

    // One chat per room of the signed-in user, newest activity first. Failures pass on whole.
    Task<QList<Chat>> getMyChats();
    // By last message time, newest first (no time counts as the epoch), then by name in lower case.
    static QList<Chat> sortChats(const QList<Chat>& chats);
    // The other participant of a direct room, or none.
    Task<std::optional<User>> _getChatPartner(QString roomId, QString userId);
    // The room's newest message with its preview text as content, or none.
    Task<std::optional<Message>> _getLastMessage(QString roomId);

private:
    struct Sender {
        QString name;
        QString tag;
        std::optional<QString> avatarUrl;
    };
    Task<Sender> _lookUpSender(QString userId);
    // The base row of every send: room, author, the author's copied display data, now.
    static QJsonObject _baseRow(const QString& roomId, const QString& userId, const Sender& sender);
    Task<bool> _hasSession();

    backend::BackendClient& _backend() const;
    AuthService _auth;
    CryptoService& _cipher;
};

} // namespace nelvik::app
