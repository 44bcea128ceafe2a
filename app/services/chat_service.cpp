/*
 * Reads and writes chat messages, pins and the chat list through the backend client's REST
 * queries. Text is encrypted with the CryptoService singleton, and rows are turned into Message
 * objects by MessageRowConverter. Each send first takes the sender's id from AuthService, then
 * copies the sender's name, tag and avatar into the row through _baseRow. Changes that the
 * backend's row rules could skip silently ask for the affected ids back and throw when none come.
 * The chat list loads memberships, then, one room at a time, awaits each room's last message and,
 * for direct rooms, its partner, and finally sorts by recency and name.
 */
#include "services/chat_service.h"

#include "models/backend_schema.h"
#include "services/chat_logging.h"
#include "services/crypto_service.h"
#include "services/message_row_converter.h"

#include "nelvik/backend/backend_client.h"
#include "nelvik/core/errors.h"
#include "nelvik/core/settings.h"

#include <QJsonArray>
#include <QJsonValue>

#include <algorithm>

namespace nelvik::app {

using backend::BackendClient;
using backend::OrderOptions;
using backend::RestQuery;

namespace msg = schema::messages;

namespace {

// Rows per page in getMessagesPaginated.
constexpr int kPageSize = 20;

// Turns the schema's char* names into QString.
QString s(const char* name)
{
    return QString::fromLatin1(name);
}

QJsonValue optionalJson(const std::optional<QString>& value)
{
    // An absent optional becomes JSON null, so the column is written explicitly as null instead of
    // being left out.
    return value ? QJsonValue(*value) : QJsonValue(QJsonValue::Null);
}

QString nowText()
{
    // Row timestamps come from the client's clock.
    return Timestamp::now().toBackendString();
}

// A text column of a looked-up row, or none when it is null or not a text.
std::optional<QString> textColumn(const QJsonObject& row, const char* column)
{
    const QJsonValue v = row.value(QLatin1String(column));
    if (!v.isString())
        return std::nullopt;
    return v.toString();
}

// The id of an inserted row as a text.
QString insertedId(const QJsonObject& row)
{
    // Accepts a text or a numeric id; for example, 42.0 becomes "42". Anything else throws, and
    // the throw reaches the send method that asked for the id.
    const QJsonValue id = row.value(s(msg::kId));
    if (id.isString())
        return id.toString();
    if (id.isDouble())
        return QString::number(static_cast<qint64>(id.toDouble()));
    throw Error(QStringLiteral("Сервер не вернул id нового сообщения"));
}

} // namespace

// Delegates with a default-constructed AuthService, which uses the platform secure store.
ChatService::ChatService() : ChatService(AuthService()) {}

// _cipher comes from CryptoService::instance(); getMessagesPaginated uses the cipher it is given
// instead.
ChatService::ChatService(AuthService auth) : _auth(std::move(auth)), _cipher(CryptoService::instance()) {}

backend::BackendClient& ChatService::_backend() const
{
    return BackendClient::instance();
}

Task<bool> ChatService::_hasSession()
{
    // Errors from the session lookup propagate; each caller decides whether to catch them.
    const auto session = co_await _backend().auth().getSession();
    co_return session.has_value();
}

// ---- Reading a room ----

Task<QList<Message>> ChatService::getMessagesPaginated(QString roomId, const CryptoService& cipher, User currentUser,
                                                       std::optional<Timestamp> before)
{
    QList<Message> page;
    try {
        // Awaited into a variable: GCC 12 miscompiles co_await inside an if condition.
        const bool hasSession = co_await _hasSession();
        if (!hasSession)
            throw Error(QStringLiteral("Не авторизован"));
        RestQuery query = _backend().from(s(msg::kTable)).select(s(msg::kSelectWithProfile)).eq(s(msg::kRoomId), roomId);
        // Keyset paging: passing the oldest createdAt of the previous page returns strictly older
        // rows. For example, a page that ended at 12:00 asks for created_at < 12:00.
        if (before)
            query = query.lt(s(msg::kCreatedAt), before->toBackendString());
        // Newest first, so each page holds the latest 20 rows before the cursor, in descending
        // order.
        query = query.order(s(msg::kCreatedAt), OrderOptions{.ascending = false, .nullsFirst = false}).limit(kPageSize);
        const QJsonArray rows = co_await query.execute();
        page.reserve(rows.size());
        for (const QJsonValue& row : rows) {
            // A row that fails to convert is logged and dropped, so a page can hold fewer than 20
            // messages while the rest still load.
            try {
                page.append(MessageRowConverter::display(row.toObject(), cipher, currentUser));
            } catch (const std::exception& e) {
                qCDebug(lcChat).noquote() << QStringLiteral("Ошибка обработки сообщения: ") + errorText(e);
            }
        }
    } catch (const std::exception& e) {
        qCDebug(lcChat).noquote() << QStringLiteral("Ошибка загрузки сообщений: ") + errorText(e);
        // Any outer failure, such as no session or a failed request, gives an empty page instead
        // of an exception.
        page.clear();
    }
    co_return page;
}

Task<QList<Message>> ChatService::getPinnedMessages(QString roomId)
{
    QList<Message> pinned;
    try {
        // The stored id goes to the converter as is; a missing id is passed as nullopt and does
        // not stop the load.
        const auto userId = co_await _auth.getCurrentUserId();
        const RestQuery query = _backend()
                                    .from(s(msg::kTable))
                                    .select(s(msg::kSelectWithProfile))
                                    .eq(s(msg::kRoomId), roomId)
                                    .eq(s(msg::kIsPinned), true)
                                    .order(s(msg::kPinnedAt), OrderOptions{.ascending = true, .nullsFirst = false});
        const QJsonArray rows = co_await query.execute();
        for (const QJsonValue& row : rows)
            pinned.append(_parseMessage(row.toObject(), userId));
    } catch (const std::exception& e) {
        qCDebug(lcChat).noquote() << QStringLiteral("Ошибка получения закреплённых сообщений: ") + errorText(e);
        pinned.clear();
    }
    co_return pinned;
}

Message ChatService::_parseMessage(const QJsonObject& row, const std::optional<QString>& storedUserId) const
{
    return MessageRowConverter::stored(row, storedUserId);
}

// ---- Sending ----

Task<ChatService::Sender> ChatService::_lookUpSender(QString userId)
{
    // Errors from this lookup propagate to the send methods.
    const RestQuery query = _backend()
                                .from(s(schema::users::kTable))
                                .select(QStringLiteral("name, tag, avatar_url"))
                                .eq(s(schema::users::kId), userId);
    const auto row = co_await query.maybeSingle();
    // Defaults cover a missing user row or null columns: the converter's default name, an empty
    // tag and no avatar.
    Sender sender{MessageRowConverter::defaultSenderName(), QString(), std::nullopt};
    if (row) {
        sender.name = textColumn(*row, schema::users::kName).value_or(sender.name);
        sender.tag = textColumn(*row, schema::users::kTag).value_or(QString());
        sender.avatarUrl = textColumn(*row, schema::users::kAvatarUrl);
    }
    co_return sender;
}

// Every kind of message starts from these columns; created_at is the client's clock at the moment
// the row is built.
QJsonObject ChatService::_baseRow(const QString& roomId, const QString& userId, const Sender& sender)
{
    QJsonObject row;
    row.insert(s(msg::kRoomId), roomId);
    row.insert(s(msg::kProfileId), userId);
    row.insert(s(msg::kSenderName), sender.name);
    row.insert(s(msg::kSenderTag), sender.tag);
    row.insert(s(msg::kSenderAvatar), optionalJson(sender.avatarUrl));
    row.insert(s(msg::kCreatedAt), nowText());
    return row;
}

// Builds text messages only, with content type text. Each reply column is added only when its
// field is set, so an unset reply leaves all three out of the row.
QJsonObject ChatService::buildMessagePayload(const QString& encryptedContent, const QString& roomId,
                                             const std::optional<QString>& senderAvatar, const QString& senderName,
                                             const QString& senderTag, const QString& userId, const ReplyFields& reply)
{
    QJsonObject row = _baseRow(roomId, userId, Sender{senderName, senderTag, senderAvatar});
    row.insert(s(msg::kEncryptedContent), encryptedContent);
    row.insert(s(msg::kEncryptedContentType), s(schema::content_type::kText));
    if (reply.replyToId)
        row.insert(s(msg::kReplyToId), *reply.replyToId);
    if (reply.replyToContent)
        row.insert(s(msg::kReplyToContent), *reply.replyToContent);
    if (reply.replyToSender)
        row.insert(s(msg::kReplyToSender), *reply.replyToSender);
    return row;
}

Task<std::optional<QString>> ChatService::sendMessage(QString roomId, QString text)
{
    const auto userId = co_await _auth.getCurrentUserId();
    // With no stored user, nothing is sent and nullopt is returned, whereas sendReplyMessage
    // throws in that case.
    if (!userId)
        co_return std::nullopt;
    const Sender sender = co_await _lookUpSender(*userId);
    const QString encrypted = _cipher.encrypt(text);
    const QJsonObject row =
        buildMessagePayload(encrypted, roomId, sender.avatarUrl, sender.name, sender.tag, *userId);
    // select(id) combined with single() expects exactly one returned row, whose id becomes the
    // result.
    const RestQuery insert = _backend().from(s(msg::kTable)).insert(row).select(s(msg::kId));
    const QJsonObject created = co_await insert.single();
    co_return insertedId(created);
}

Task<std::optional<QString>> ChatService::sendReplyMessage(QString roomId, QString text, QString replyToMessageId)
{
    const auto userId = co_await _auth.getCurrentUserId();
    if (!userId)
        throw Error(QStringLiteral("Пользователь не авторизован"));
    const Sender sender = co_await _lookUpSender(*userId);
    // Reads the replied-to message so that its content and author can be quoted.
    const RestQuery read = _backend()
                               .from(s(msg::kTable))
                               .select(QStringLiteral("profile_id, encrypted_content, is_image, sender_name, sender_tag"))
                               .eq(s(msg::kId), replyToMessageId);
    const auto replied = co_await read.maybeSingle();
    // A target message that is missing or not visible throws before anything is inserted.
    if (!replied)
        throw Error(QStringLiteral("Сообщение не найдено"));
    const QString encrypted = _cipher.encrypt(text);
    // The quote travels in clear: pictures by a label, everything else by its readable text.
    QString quote;
    // Only a literal JSON true counts as an image; null or an absent value is treated as text.
    if (replied->value(s(msg::kIsImage)) == QJsonValue(true))
        quote = QStringLiteral("📷 Фото");
    else
        quote = _cipher.decrypt(textColumn(*replied, msg::kEncryptedContent).value_or(QString()));
    // Falls back to the default sender name when the quoted row has none.
    const QString quotedAuthor =
        textColumn(*replied, msg::kSenderName).value_or(MessageRowConverter::defaultSenderName());
    const QJsonObject row = buildMessagePayload(encrypted, roomId, sender.avatarUrl, sender.name, sender.tag, *userId,
                                                ReplyFields{replyToMessageId, quote, quotedAuthor});
    const RestQuery insert = _backend().from(s(msg::kTable)).insert(row).select(s(msg::kId));
    const QJsonObject created = co_await insert.single();
    co_return insertedId(created);
}

Task<void> ChatService::sendStickerMessage(QString roomId, QString stickerUrl)
{
    const auto userId = co_await _auth.getCurrentUserId();
    if (!userId)
        co_return;
    const Sender sender = co_await _lookUpSender(*userId);
    QJsonObject row = _baseRow(roomId, *userId, sender);
    // The sticker URL goes into the content column without encryption and is flagged as an image;
    // no id is read back.
    row.insert(s(msg::kEncryptedContent), stickerUrl);
    row.insert(s(msg::kEncryptedContentType), s(schema::content_type::kSticker));
    row.insert(s(msg::kIsImage), true);
    const RestQuery insert = _backend().from(s(msg::kTable)).insert(row);
    co_await insert.execute();
}

Task<void> ChatService::sendPhotoMessage(QString roomId, QString imageUrl, QString caption)
{
    const auto userId = co_await _auth.getCurrentUserId();
    if (!userId)
        co_return;
    const Sender sender = co_await _lookUpSender(*userId);
    QJsonObject row = _baseRow(roomId, *userId, sender);
    row.insert(s(msg::kEncryptedContent), imageUrl);
    row.insert(s(msg::kEncryptedContentType), s(schema::content_type::kPhoto));
    row.insert(s(msg::kIsImage), true);
    // An empty caption is stored as null; any other caption is encrypted like message text.
    row.insert(s(msg::kImageCaption), caption.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(_cipher.encrypt(caption)));
    const RestQuery insert = _backend().from(s(msg::kTable)).insert(row);
    co_await insert.execute();
}

Task<void> ChatService::sendVoiceMessage(QString roomId, QString voiceUrl, std::chrono::milliseconds duration,
                                         QString encryptedPlaceholder)
{
    const auto userId = co_await _auth.getCurrentUserId();
    if (!userId)
        throw Error(QStringLiteral("Пользователь не авторизован"));
    const Sender sender = co_await _lookUpSender(*userId);
    QJsonObject row = _baseRow(roomId, *userId, sender);
    // The placeholder is stored exactly as given and does not pass through _cipher.
    row.insert(s(msg::kEncryptedContent), encryptedPlaceholder);
    row.insert(s(msg::kIsVoice), true);
    row.insert(s(msg::kVoiceUrl), voiceUrl);
    // Truncated to whole seconds: 2999 ms is stored as 2.
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(duration).count();
    row.insert(s(msg::kVoiceDuration), static_cast<qint64>(seconds));
    const RestQuery insert = _backend().from(s(msg::kTable)).insert(row);
    co_await insert.execute();
}

Task<QString> ChatService::sendFileMessage(QString roomId, QString fileUrl, QString fileName, qint64 fileSize)
{
    try {
        const auto userId = co_await _auth.getCurrentUserId();
        if (!userId)
            throw Error(QStringLiteral("Не авторизован"));
        const Sender sender = co_await _lookUpSender(*userId);
        QJsonObject row = _baseRow(roomId, *userId, sender);
        // The content column holds the converter's preview built from the file name, not the URL.
        row.insert(s(msg::kEncryptedContent), MessageRowConverter::filePreview(fileName));
        row.insert(s(msg::kIsFile), true);
        row.insert(s(msg::kFileUrl), fileUrl);
        row.insert(s(msg::kFileName), fileName);
        row.insert(s(msg::kFileSize), fileSize);
        const RestQuery insert = _backend().from(s(msg::kTable)).insert(row).select(s(msg::kId));
        const QJsonObject created = co_await insert.single();
        co_return insertedId(created);
    } catch (const std::exception& e) {
        // Every failure, the missing user included, is rethrown as one Error made of the prefix
        // and the original text; the original exception type is not kept.
        throw Error(QStringLiteral("Ошибка отправки файла: ") + errorText(e));
    }
}

// ---- Changing ----

Task<void> ChatService::editMessage(QString messageId, QString newText, QString userId, bool isCaption)
{
    // Ownership is first checked on the client from profile_id; the update below then shows
    // whether the backend's rules let it through.
    const RestQuery read = _backend().from(s(msg::kTable)).select(s(msg::kProfileId)).eq(s(msg::kId), messageId);
    const auto existing = co_await read.maybeSingle();
    if (!existing)
        throw Error(QStringLiteral("Сообщение не найдено"));
    // The check compares JSON values, so a profile_id that is not text never equals userId and is
    // refused.
    if (existing->value(s(msg::kProfileId)) != QJsonValue(userId))
        throw Error(QStringLiteral("Нельзя редактировать чужое сообщение"));
    const QString encrypted = _cipher.encrypt(newText);
    QJsonObject values;
    values.insert(s(msg::kIsEdited), true);
    values.insert(s(msg::kUpdatedAt), nowText());
    // isCaption decides which column receives the encrypted text; the other column is left as it
    // was.
    values.insert(isCaption ? s(msg::kImageCaption) : s(msg::kEncryptedContent), encrypted);
    // Access rules skip a row without an error: the changed row is asked back to see it changed.
    const RestQuery update =
        _backend().from(s(msg::kTable)).update(values).eq(s(msg::kId), messageId).select(s(msg::kId));
    // Awaited into a variable: GCC 12 miscompiles co_await inside an if condition.
    const QJsonArray changed = co_await update.execute();
    // No rows back means the update changed nothing, and this is reported with the same error as a
    // foreign message.
    if (changed.isEmpty())
        throw Error(QStringLiteral("Нельзя редактировать чужое сообщение"));
}

Task<void> ChatService::deleteMessage(QString messageId, QString userId)
{
    const RestQuery read = _backend().from(s(msg::kTable)).select(s(msg::kProfileId)).eq(s(msg::kId), messageId);
    const auto existing = co_await read.maybeSingle();
    if (!existing)
        throw Error(QStringLiteral("Сообщение не найдено"));
    if (existing->value(s(msg::kProfileId)) != QJsonValue(userId))
        throw Error(QStringLiteral("Нельзя удалить чужое сообщение"));
    // Same pattern as editing: the removed id is asked back, and an empty answer counts as
    // refused.
    const RestQuery remove = _backend().from(s(msg::kTable)).remove().eq(s(msg::kId), messageId).select(s(msg::kId));
    const QJsonArray removed = co_await remove.execute();
    if (removed.isEmpty())
        throw Error(QStringLiteral("Нельзя удалить чужое сообщение"));
}

Task<void> ChatService::pinMessage(QString messageId, QString roomId, QString pinnedBy)
{
    namespace history = schema::pinned_messages_history;
    try {
        const RestQuery read = _backend()
                                   .from(s(msg::kTable))
                                   .select(QStringLiteral("id, room_id"))
                                   .eq(s(msg::kId), messageId)
                                   .eq(s(msg::kRoomId), roomId);
        // The lookup is limited to the given room, so an id from another room counts as not found.
        const auto existing = co_await read.maybeSingle();
        if (!existing)
            throw Error(QStringLiteral("Сообщение не найдено"));
        QJsonObject values;
        values.insert(s(msg::kIsPinned), true);
        values.insert(s(msg::kPinnedAt), nowText());
        const RestQuery update =
            _backend().from(s(msg::kTable)).update(values).eq(s(msg::kId), messageId).select(s(msg::kId));
        // Zero changed rows are reported as not found.
        const QJsonArray changed = co_await update.execute();
        if (changed.isEmpty())
            throw Error(QStringLiteral("Сообщение не найдено"));
        // The history entry is written only after the pin has succeeded. If this insert fails, the
        // message stays pinned and the error is logged and rethrown.
        QJsonObject entry;
        entry.insert(s(history::kRoomId), roomId);
        entry.insert(s(history::kMessageId), messageId);
        entry.insert(s(history::kPinnedBy), pinnedBy);
        entry.insert(s(history::kPinnedAt), nowText());
        const RestQuery insert = _backend().from(s(history::kTable)).insert(entry);
        co_await insert.execute();
    } catch (const std::exception& e) {
        qCDebug(lcChat).noquote() << QStringLiteral("Ошибка закрепления сообщения: ") + errorText(e);
        throw;
    }
}

Task<void> ChatService::unpinMessage(QString messageId, QString roomId)
{
    namespace history = schema::pinned_messages_history;
    try {
        QJsonObject values;
        values.insert(s(msg::kIsPinned), false);
        // pinned_at is cleared to null together with the flag.
        values.insert(s(msg::kPinnedAt), QJsonValue(QJsonValue::Null));
        const RestQuery update = _backend()
                                     .from(s(msg::kTable))
                                     .update(values)
                                     .eq(s(msg::kId), messageId)
                                     .eq(s(msg::kRoomId), roomId)
                                     .select(s(msg::kId));
        const QJsonArray changed = co_await update.execute();
        if (changed.isEmpty())
            throw Error(QStringLiteral("Сообщение не найдено"));
        QJsonObject stamp;
        stamp.insert(s(history::kUnpinnedAt), nowText());
        // The filter is the message id alone, so every history row of this message gets the stamp,
        // earlier pins included.
        const RestQuery mark =
            _backend().from(s(history::kTable)).update(stamp).eq(s(history::kMessageId), messageId);
        co_await mark.execute();
    } catch (const std::exception& e) {
        qCDebug(lcChat).noquote() << QStringLiteral("Ошибка открепления сообщения: ") + errorText(e);
        throw;
    }
}

Task<void> ChatService::clearChatHistory(QString roomId)
{
    // Set inside the try and thrown after it, so this error is not caught and wrapped a second
    // time by the catch.
    bool keptBack = false;
    try {
        const RestQuery remove =
            _backend().from(s(msg::kTable)).remove().eq(s(msg::kRoomId), roomId).select(s(msg::kId));
        const QJsonArray removed = co_await remove.execute();
        if (removed.isEmpty()) {
            // Nothing deleted: an empty room, or rows that the backend's rules kept from us.
            const RestQuery left =
                _backend().from(s(msg::kTable)).select(s(msg::kId)).eq(s(msg::kRoomId), roomId).limit(1);
            const QJsonArray remaining = co_await left.execute();
            keptBack = !remaining.isEmpty();
        }
    } catch (const std::exception& e) {
        throw Error(QStringLiteral("Ошибка очистки истории: ") + errorText(e));
    }
    if (keptBack)
        throw Error(QStringLiteral("Ошибка очистки истории: сообщения не удалены"));
}

// ---- Chat list ----

Task<QList<Chat>> ChatService::getMyChats()
{
    namespace rp = schema::room_participants;
    namespace rooms = schema::rooms;
    const auto userId = co_await _auth.getCurrentUserId();
    // No stored user gives an empty list.
    if (!userId)
        co_return QList<Chat>();
    const RestQuery query =
        _backend().from(s(rp::kTable)).select(s(rp::kSelectWithRoom)).eq(s(rp::kProfileId), *userId);
    const QJsonArray memberships = co_await query.execute();

    QList<Chat> chats;
    chats.reserve(memberships.size());
    // One room after the other, as the backend's request budget expects.
    for (const QJsonValue& membership : memberships) {
        const QJsonValue roomValue = membership.toObject().value(s(rp::kRoomsKey));
        // A membership without an embedded room object aborts the whole list.
        if (!roomValue.isObject())
            throw Error(QStringLiteral("Участие без комнаты в списке чатов"));
        const QJsonObject room = roomValue.toObject();
        const QJsonValue idValue = room.value(s(rooms::kId));
        if (!idValue.isString())
            throw Error(QStringLiteral("Некорректный id комнаты"));
        Chat chat;
        chat.id = idValue.toString();

        // Each call reads the stored id again, once per room.
        const auto last = co_await _getLastMessage(chat.id);

        const QJsonValue type = room.value(s(rooms::kType));
        // A missing or non-text type is recorded as direct, but the partner lookup needs the
        // literal text, so such rooms take the named-room branch.
        chat.type = type.isString() ? type.toString() : s(schema::room_type::kDirect);
        if (type.isString() && type.toString() == QLatin1String(schema::room_type::kDirect)) {
            const auto partner = co_await _getChatPartner(chat.id, *userId);
            // When no partner is found, the chat gets the generic name and no avatar.
            chat.name = partner ? partner->name : QStringLiteral("Чат");
            chat.avatarUrl = partner ? partner->avatarUrl : std::nullopt;
        } else {
            chat.name = textColumn(room, rooms::kName).value_or(QStringLiteral("Чат"));
            chat.avatarUrl = textColumn(room, rooms::kAvatarUrl);
        }
        // A room without messages shows a placeholder and keeps lastMessageTime empty, which
        // sortChats then treats as the epoch.
        chat.lastMessage = last ? last->content : QStringLiteral("Нет сообщений");
        if (last)
            chat.lastMessageTime = last->createdAt;
        chats.append(chat);
    }
    co_return sortChats(chats);
}

QList<Chat> ChatService::sortChats(const QList<Chat>& chats)
{
    // Copies the list and stable-sorts it: newer last messages come first, and rooms without a
    // time count as the epoch and sink to the end. Equal times are ordered by lowercased name; for
    // example, two empty rooms "beta" and "Alpha" come out as Alpha, then beta.
    QList<Chat> sorted = chats;
    const Timestamp epoch = Timestamp::fromMicrosSinceEpoch(0);
    std::stable_sort(sorted.begin(), sorted.end(), [&epoch](const Chat& a, const Chat& b) {
        const Timestamp ta = a.lastMessageTime.value_or(epoch);
        const Timestamp tb = b.lastMessageTime.value_or(epoch);
        if (ta != tb)
            return ta > tb;
        // QString's operator< compares UTF-16 code units.
        return a.name.toLower() < b.name.toLower();
    });
    return sorted;
}

Task<std::optional<User>> ChatService::_getChatPartner(QString roomId, QString userId)
{
    namespace rp = schema::room_participants;
    namespace users = schema::users;
    // neq on the caller's id picks the other participant; maybeSingle gives none when the room has
    // no other participant.
    const RestQuery other = _backend()
                                .from(s(rp::kTable))
                                .select(s(rp::kProfileId))
                                .eq(s(rp::kRoomId), roomId)
                                .neq(s(rp::kProfileId), userId);
    const auto participant = co_await other.maybeSingle();
    if (!participant)
        co_return std::nullopt;
    const QJsonValue partnerId = participant->value(s(rp::kProfileId));
    // A non-text id throws, and the throw propagates out of getMyChats.
    if (!partnerId.isString())
        throw Error(QStringLiteral("Некорректный profile_id участника"));
    const RestQuery read = _backend()
                               .from(s(users::kTable))
                               .select(QStringLiteral("id, tag, name, avatar_url"))
                               .eq(s(users::kId), partnerId.toString());
    const auto row = co_await read.maybeSingle();
    if (!row)
        co_return std::nullopt;
    const QJsonValue id = row->value(s(users::kId));
    const QJsonValue tag = row->value(s(users::kTag));
    if (!id.isString() || !tag.isString())
        throw Error(QStringLiteral("Некорректная строка пользователя-собеседника"));
    User partner;
    partner.id = id.toString();
    partner.username = tag.toString();
    // The name falls back to the tag.
    partner.name = textColumn(*row, users::kName).value_or(partner.username);
    partner.avatarUrl = textColumn(*row, users::kAvatarUrl);
    co_return partner;
}

Task<std::optional<Message>> ChatService::_getLastMessage(QString roomId)
{
    const auto userId = co_await _auth.getCurrentUserId();
    // No stored user means no last message.
    if (!userId)
        co_return std::nullopt;
    // Only the newest row is fetched, with all its columns for the converter.
    const RestQuery query = _backend()
                                .from(s(msg::kTable))
                                .select(QStringLiteral("*"))
                                .eq(s(msg::kRoomId), roomId)
                                .order(s(msg::kCreatedAt), OrderOptions{.ascending = false})
                                .limit(1);
    const QJsonArray rows = co_await query.execute();
    if (rows.isEmpty())
        co_return std::nullopt;
    const auto& settings = InstallationSettings::instance();
    // The row goes to the converter together with both the legacy and the current backend URL from
    // the installation settings.
    co_return MessageRowConverter::lastMessage(rows.first().toObject(), _cipher, userId,
                                               settings.value(s(InstallationSettings::kLegacyBaseUrl)),
                                               settings.value(s(InstallationSettings::kBackendUrl)));
}

} // namespace nelvik::app
