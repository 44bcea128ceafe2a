/*
 * Reads one backend messages row through small typed readers that throw a nelvik::Error naming the
 * bad column, and builds a Message from it. commonFields fills what every entry point shares.
 * display, live and stored then differ in where the sender comes from and how the flags are read.
 * displayContent and previewText pick the shown text by message kind, decrypting with the given
 * CryptoService and using fixed texts when decryption throws.
 */
#include "services/message_row_converter.h"

#include "models/backend_schema.h"
#include "models/timestamp.h"
#include "nelvik/core/errors.h"
#include "services/crypto_service.h"

#include <QJsonValue>

#include <cmath>
#include <limits>

namespace nelvik::app {

namespace col = schema::messages;

namespace {

Error malformed(const char* column)
{
    return Error(QStringLiteral("Некорректное поле %1 в строке сообщения").arg(QLatin1String(column)));
}

bool absent(const QJsonValue& v)
{
    return v.isNull() || v.isUndefined();
}

// Only a JSON string passes; null, a missing key or a number throws, so an empty string is
// accepted but absence is not.
QString requiredText(const QJsonObject& row, const char* column)
{
    const QJsonValue v = row.value(QLatin1String(column));
    if (!v.isString())
        throw malformed(column);
    return v.toString();
}

std::optional<QString> optionalText(const QJsonObject& row, const char* column)
{
    const QJsonValue v = row.value(QLatin1String(column));
    if (absent(v))
        return std::nullopt;
    if (!v.isString())
        throw malformed(column);
    return v.toString();
}

// A missing or null flag reads as false; any other non-boolean, such as the number 1 or the string
// "true", throws.
bool flag(const QJsonObject& row, const char* column)
{
    const QJsonValue v = row.value(QLatin1String(column));
    if (absent(v))
        return false;
    if (!v.isBool())
        throw malformed(column);
    return v.toBool();
}

// JSON numbers arrive as doubles; only whole values within range count as integers.
std::optional<qint64> optionalInteger(const QJsonObject& row, const char* column)
{
    const QJsonValue v = row.value(QLatin1String(column));
    if (absent(v))
        return std::nullopt;
    if (!v.isDouble())
        throw malformed(column);
    const double d = v.toDouble();
    // Worked cases: 42.0 gives 42, 3.5 fails the trunc test, 1e16 exceeds the bound, and NaN or
    // infinity fail isfinite; each failure throws rather than rounding.
    if (!std::isfinite(d) || std::trunc(d) != d || std::fabs(d) > 9.0e15)
        throw malformed(column);
    return static_cast<qint64>(d);
}

Timestamp requiredTime(const QJsonObject& row, const char* column)
{
    const auto parsed = Timestamp::parse(requiredText(row, column));
    if (!parsed)
        throw malformed(column);
    return *parsed;
}

std::optional<QString> textOf(const QJsonObject& record, const char* key)
{
    return optionalText(record, key);
}

// The fields every conversion takes alike.
Message commonFields(const QJsonObject& row)
{
    Message m;
    m.id = requiredText(row, col::kId);
    m.roomId = requiredText(row, col::kRoomId);
    m.profileId = requiredText(row, col::kProfileId);
    m.createdAt = requiredTime(row, col::kCreatedAt);
    m.isVoice = flag(row, col::kIsVoice);
    m.isImage = flag(row, col::kIsImage);
    m.isFile = flag(row, col::kIsFile);
    m.isSticker = Message::isStickerMessage(row);
    m.voiceUrl = optionalText(row, col::kVoiceUrl);
    if (const auto seconds = optionalInteger(row, col::kVoiceDuration)) {
        // The duration first passes the integer check, then must fit an int: 3e9 seconds is a
        // valid integer but throws here rather than wrapping in the cast.
        if (*seconds < std::numeric_limits<int>::min() || *seconds > std::numeric_limits<int>::max())
            throw malformed(col::kVoiceDuration);
        m.voiceDuration = static_cast<int>(*seconds);
    }
    m.fileName = optionalText(row, col::kFileName);
    m.fileUrl = optionalText(row, col::kFileUrl);
    m.fileSize = optionalInteger(row, col::kFileSize);
    return m;
}

// Called by display, live and stored only; each field stays unset when its column is null or
// missing, and a non-text value throws.
void replyAndFileType(Message& m, const QJsonObject& row)
{
    m.replyToId = optionalText(row, col::kReplyToId);
    m.replyToContent = optionalText(row, col::kReplyToContent);
    m.replyToSender = optionalText(row, col::kReplyToSender);
    m.fileMimeType = optionalText(row, col::kFileMimeType);
}

User senderFromColumns(const QJsonObject& row, const QString& profileId)
{
    User u;
    u.id = profileId;
    u.name = optionalText(row, col::kSenderName).value_or(MessageRowConverter::defaultSenderName());
    u.username = optionalText(row, col::kSenderTag).value_or(QString());
    u.avatarUrl = optionalText(row, col::kSenderAvatar);
    return u;
}

// The embedded author, when the backend returned one.
std::optional<QJsonObject> embeddedProfile(const QJsonObject& row)
{
    const QJsonValue v = row.value(QLatin1String(col::kProfilesKey));
    if (absent(v))
        return std::nullopt;
    if (!v.isObject())
        throw malformed(col::kProfilesKey);
    return v.toObject();
}

// Display rules for the body and the caption, by the first kind that applies.
void displayContent(Message& m, const QJsonObject& row, const CryptoService& cipher)
{
    // The image branch comes first, so a row flagged both image and file shows as an image here,
    // while previewText checks file first and shows it as a file.
    if (m.isImage) {
        // The image body is taken as stored, not decrypted; a missing one becomes an empty string.
        m.content = optionalText(row, col::kEncryptedContent).value_or(QString());
        const auto caption = optionalText(row, col::kImageCaption);
        // An empty or missing caption leaves imageCaption as commonFields left it; a caption that
        // fails to decrypt is shown in its stored form instead of an error text.
        if (caption && !caption->isEmpty()) {
            try {
                m.imageCaption = cipher.decrypt(*caption);
            } catch (const std::exception&) {
                m.imageCaption = caption;
            }
        }
        return;
    }
    if (m.isFile) {
        m.content = MessageRowConverter::filePreview(m.fileName);
        return;
    }
    if (m.isVoice) {
        m.content = MessageRowConverter::voicePreview();
        return;
    }
    // Plain text: missing or empty stored content shows as empty, a non-string value or a failed
    // decryption shows the undecryptable text; only a non-empty string reaches decrypt.
    const QJsonValue stored = row.value(QLatin1String(col::kEncryptedContent));
    if (absent(stored)) {
        m.content = QString();
    } else if (!stored.isString()) {
        m.content = MessageRowConverter::undecryptableText();
    } else if (stored.toString().isEmpty()) {
        m.content = QString();
    } else {
        try {
            m.content = cipher.decrypt(stored.toString());
        } catch (const std::exception&) {
            m.content = MessageRowConverter::undecryptableText();
        }
    }
}

} // namespace

QString MessageRowConverter::filePreview(const std::optional<QString>& fileName)
{
    return QStringLiteral("📎 ") + fileName.value_or(QStringLiteral("Файл"));
}

QString MessageRowConverter::voicePreview()
{
    return QStringLiteral("🎤 Голосовое сообщение");
}

QString MessageRowConverter::undecryptableText()
{
    return QStringLiteral("[Ошибка расшифровки]");
}

QString MessageRowConverter::defaultSenderName()
{
    return QStringLiteral("Пользователь");
}

Message MessageRowConverter::display(const QJsonObject& row, const CryptoService& cipher, const User& currentUser)
{
    Message m = commonFields(row);
    // Ownership is decided by comparing profile_id with the signed-in user's id; own rows take
    // currentUser whole and ignore both the embedded record and the sender columns.
    m.isMine = m.profileId == currentUser.id;
    if (m.isMine) {
        m.sender = currentUser;
    } else if (const auto profile = embeddedProfile(row)) {
        // The embedded record wins as a whole; the row's copied sender columns are not consulted.
        User u;
        const QJsonValue id = profile->value(QLatin1String(schema::users::kId));
        // Unlike stored, a missing or non-text id in the embedded record throws instead of falling
        // back to profile_id.
        if (!id.isString())
            throw malformed("profiles.id");
        u.id = id.toString();
        u.name = textOf(*profile, schema::users::kName).value_or(defaultSenderName());
        u.username = textOf(*profile, schema::users::kTag).value_or(QString());
        u.avatarUrl = textOf(*profile, schema::users::kAvatarUrl);
        m.sender = u;
    } else {
        m.sender = senderFromColumns(row, m.profileId);
    }
    displayContent(m, row, cipher);
    replyAndFileType(m, row);
    m.isEdited = flag(row, col::kIsEdited);
    m.isDeleted = flag(row, col::kIsDeleted);
    m.isPinned = flag(row, col::kIsPinned);
    return m;
}

Message MessageRowConverter::live(const QJsonObject& row, const CryptoService& cipher, const User& currentUser)
{
    Message m = commonFields(row);
    m.isMine = m.profileId == currentUser.id;
    // No embedded profile is looked at here, so another person's name and avatar come only from
    // the sender columns copied into the row.
    m.sender = m.isMine ? currentUser : senderFromColumns(row, m.profileId);
    displayContent(m, row, cipher);
    replyAndFileType(m, row);
    m.isEdited = false;
    m.isDeleted = false;
    // Comparing with JSON true instead of calling flag means a missing, null or non-boolean pinned
    // value gives false rather than throwing.
    m.isPinned = row.value(QLatin1String(col::kIsPinned)) == QJsonValue(true);
    return m;
}

Message MessageRowConverter::stored(const QJsonObject& row, const std::optional<QString>& storedUserId)
{
    Message m = commonFields(row);
    m.isMine = storedUserId && m.profileId == *storedUserId;
    // Each sender field separately: the embedded record first, then the row's own copy.
    const auto profile = embeddedProfile(row);
    const auto fromProfile = [&](const char* key) -> std::optional<QString> {
        return profile ? textOf(*profile, key) : std::nullopt;
    };
    User u;
    // Each field falls back separately: a profile with a name but no tag takes the name from the
    // profile and the tag from the row's sender tag column, then the empty string.
    u.id = fromProfile(schema::users::kId).value_or(m.profileId);
    u.name = fromProfile(schema::users::kName)
                 .value_or(optionalText(row, col::kSenderName).value_or(defaultSenderName()));
    u.username = fromProfile(schema::users::kTag).value_or(optionalText(row, col::kSenderTag).value_or(QString()));
    u.avatarUrl = fromProfile(schema::users::kAvatarUrl);
    if (!u.avatarUrl)
        u.avatarUrl = optionalText(row, col::kSenderAvatar);
    m.sender = u;
    // Content and caption are copied without decrypting, so no CryptoService is needed and no
    // decryption failure can occur here.
    m.content = optionalText(row, col::kEncryptedContent).value_or(QString());
    m.imageCaption = optionalText(row, col::kImageCaption);
    replyAndFileType(m, row);
    m.isEdited = flag(row, col::kIsEdited);
    m.isDeleted = flag(row, col::kIsDeleted);
    m.isPinned = flag(row, col::kIsPinned);
    return m;
}

QString MessageRowConverter::previewText(const QJsonObject& row, const CryptoService& cipher)
{
    const bool isFile = flag(row, col::kIsFile);
    const bool isImage = flag(row, col::kIsImage);
    const bool isVoice = flag(row, col::kIsVoice);
    // Kinds are tested file, image, voice in that order, then text; a text that cannot be shown
    // gets a plain preview label, not the undecryptable text displayContent uses.
    if (isFile)
        return filePreview(optionalText(row, col::kFileName));
    if (isImage) {
        // A sticker is an image row that Message::isStickerMessage recognises; it gets its own
        // label and its caption is never read.
        if (Message::isStickerMessage(row))
            return QStringLiteral("Стикер");
        const auto caption = optionalText(row, col::kImageCaption);
        // A missing caption and one whose decryption throws give the same photo label; a present
        // caption, even an empty one, is passed to decrypt.
        if (!caption)
            return QStringLiteral("📷 Фото");
        try {
            return QStringLiteral("📷 ") + cipher.decrypt(*caption);
        } catch (const std::exception&) {
            return QStringLiteral("📷 Фото");
        }
    }
    if (isVoice)
        return voicePreview();
    const QJsonValue stored = row.value(QLatin1String(col::kEncryptedContent));
    if (absent(stored))
        return QString();
    if (!stored.isString())
        return QStringLiteral("Сообщение");
    if (stored.toString().isEmpty())
        return QString();
    try {
        return cipher.decrypt(stored.toString());
    } catch (const std::exception&) {
        return QStringLiteral("Сообщение");
    }
}

Message MessageRowConverter::lastMessage(const QJsonObject& row, const CryptoService& cipher,
                                         const std::optional<QString>& storedUserId, const QString& legacyBaseUrl,
                                         const QString& backendBaseUrl)
{
    // The preview is built first, so a malformed flag or text column throws from previewText
    // before commonFields checks the required columns.
    QString preview = previewText(row, cipher);
    // An empty pattern would insert the base URL between every character.
    if (!legacyBaseUrl.isEmpty())
        preview.replace(legacyBaseUrl, backendBaseUrl);
    Message m = commonFields(row);
    m.content = preview;
    m.isMine = storedUserId && m.profileId == *storedUserId;
    m.imageCaption = optionalText(row, col::kImageCaption);
    return m;
}

} // namespace nelvik::app
