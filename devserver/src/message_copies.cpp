/*
 * Fills the copied fields of a new messages row from the database: the author's name, tag and
 * avatar from users and, for a reply, the quoted content and its sender from the replied message.
 * fill runs both lookups through the shared Database, and quoteOf uses the MessageCipher to turn
 * stored content into readable quote text. Both are held by reference and not owned, so the
 * database and the cipher must outlive this object.
 */
#include "message_copies.h"

#include "api_error.h"
#include "database.h"
#include "message_cipher.h"

#include <QJsonValue>

namespace nelvik::devserver {

namespace {

// A SQL NULL stays JSON null rather than turning into an empty string.
QJsonValue textOrNull(const QVariant& v) { return v.isNull() ? QJsonValue(QJsonValue::Null) : QJsonValue(v.toString()); }

} // namespace

MessageCopies::MessageCopies(Database& db, const MessageCipher& cipher) : _db(db), _cipher(cipher) {}

QString MessageCopies::quoteOf(const QString& content, bool isImage) const
{
    if (isImage)
        return QStringLiteral("📷 Фото");
    // A text is encrypted (sometimes twice); a file's preview is clear and stays as it is.
    const QString once = _cipher.decrypt(content);
    // Content that does not decrypt is taken as clear text and quoted unchanged.
    if (once.isNull())
        return content;
    // A second pass unwraps a text encrypted twice. When that pass fails, the single decryption is
    // the text.
    const QString twice = _cipher.decrypt(once);
    return twice.isNull() ? once : twice;
}

QJsonObject MessageCopies::fill(QJsonObject row) const
{
    const auto author = _db.query(QStringLiteral("SELECT name, tag, avatar_url FROM users WHERE id = ?"),
                                  {row.value(QStringLiteral("profile_id")).toString()});
    // No author row gives an empty list whose value(0), value(1) and value(2) are null QVariants,
    // so the defaults below apply.
    const QVariantList a = author.value(0);
    // The client's defaults for a missing name and tag.
    row.insert(QStringLiteral("sender_name"), a.value(0).isNull() ? QStringLiteral("Пользователь") : a.value(0).toString());
    row.insert(QStringLiteral("sender_tag"), a.value(1).isNull() ? QString() : a.value(1).toString());
    row.insert(QStringLiteral("sender_avatar"), textOrNull(a.value(2)));

    const QString replyTo = row.value(QStringLiteral("reply_to_id")).toString();
    // A missing or null reply_to_id reads as empty, and then all three reply fields are dropped
    // rather than sent empty.
    if (replyTo.isEmpty()) {
        row.remove(QStringLiteral("reply_to_id"));
        row.remove(QStringLiteral("reply_to_content"));
        row.remove(QStringLiteral("reply_to_sender"));
        return row;
    }
    const auto replied = _db.query(QStringLiteral("SELECT encrypted_content, is_image, sender_name FROM messages "
                                                  "WHERE id = ? AND room_id = ?"),
                                   {replyTo, row.value(QStringLiteral("room_id")).toString()});
    // The room_id condition makes a message of another room look missing, and that case is refused
    // as a row-level security violation.
    if (replied.isEmpty())
        throw ApiError::rest(403, QStringLiteral("42501"),
                             QStringLiteral("new row violates row-level security policy for table \"messages\""),
                             QStringLiteral("The replied message is not one of this room."));
    const QVariantList& r = replied.first();
    // is_image is read as an integer, so any non-zero value counts as an image.
    row.insert(QStringLiteral("reply_to_content"), quoteOf(r.value(0).toString(), r.value(1).toLongLong() != 0));
    row.insert(QStringLiteral("reply_to_sender"),
               r.value(2).isNull() ? QStringLiteral("Пользователь") : r.value(2).toString());
    return row;
}

} // namespace nelvik::devserver
