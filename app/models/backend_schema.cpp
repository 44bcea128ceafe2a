/*
 * Builds the strings the app shares with the backend: a filter for blocks in both directions,
 * storage object paths, public and upload URLs, and realtime channel names. Object paths combine a
 * room or user id, a millisecond timestamp and a random nonce, so two uploads in the same
 * millisecond still get distinct names.
 */
#include "models/backend_schema.h"

#include <QRandomGenerator>
#include <QStringList>

namespace nelvik::app::schema {

QString blocks::bothDirectionsFilter(const QString& a, const QString& b)
{
    // For a = "u1" and b = "u2":
    // "and(blocker_id.eq.u1,blocked_id.eq.u2),and(blocker_id.eq.u2,blocked_id.eq.u1)".
    return QStringLiteral("and(blocker_id.eq.") + a + QStringLiteral(",blocked_id.eq.") + b
        + QStringLiteral("),and(blocker_id.eq.") + b + QStringLiteral(",blocked_id.eq.") + a + QStringLiteral(")");
}

QString buckets::objectNonce()
{
    // A 32-bit system random value as 8 hex digits, zero-padded; for example, 255 gives
    // "000000ff".
    return QStringLiteral("%1").arg(QRandomGenerator::system()->generate(), 8, 16, QLatin1Char('0'));
}

QString buckets::chatFilePath(const QString& roomId, std::int64_t epochMs, const QString& nonce,
                              const QString& cleanedFileName)
{
    // Room "r1", 1700 ms, nonce "0000000a" and file "a.pdf" give "r1_1700_0000000a_a.pdf".
    return roomId + QLatin1Char('_') + QString::number(epochMs) + QLatin1Char('_') + nonce + QLatin1Char('_')
        + cleanedFileName;
}

QString buckets::chatMediaPath(const QString& roomId, std::int64_t epochMs, const QString& nonce,
                               const QString& extension)
{
    // Nested under the room: "r1", 1700, "0000000a" and "png" give "r1/1700_0000000a.png".
    return roomId + QLatin1Char('/') + QString::number(epochMs) + QLatin1Char('_') + nonce + QLatin1Char('.')
        + extension;
}

QString buckets::pictureExtension(const QString& fileName)
{
    // The text after the last dot, lowercased; a name with no dot yields the whole name ("photo"
    // gives "photo"). Only an empty result, from an empty name or a trailing dot, falls back to
    // "jpg".
    const QString ext = fileName.section(QLatin1Char('.'), -1).toLower();
    return ext.isEmpty() ? QStringLiteral("jpg") : ext;
}

QString buckets::pictureContentType(const QString& extension)
{
    // Only "png" maps to PNG; every other extension is labelled JPEG.
    return extension == QLatin1String("png") ? QStringLiteral("image/png") : QStringLiteral("image/jpeg");
}

QString buckets::voiceMessagePath(const QString& roomId, std::int64_t epochMs, const QString& nonce)
{
    return QStringLiteral("voice_messages/") + roomId + QStringLiteral("/voice_") + QString::number(epochMs)
        + QLatin1Char('_') + nonce + QStringLiteral(".m4a");
}

QString buckets::avatarPath(const QString& userId, std::int64_t epochMs, const QString& extension)
{
    // Dots separate id, time and extension: "u1", 1700 and "png" give "avatars/u1.1700.png".
    return QStringLiteral("avatars/") + userId + QLatin1Char('.') + QString::number(epochMs) + QLatin1Char('.')
        + extension;
}

namespace {
QString joinBase(const QUrl& baseUrl, const QString& rest)
{
    QString base = baseUrl.toString(QUrl::FullyEncoded);
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    return base + rest;
}

QString encodePath(const QString& path)
{
    QStringList segments;
    // Each segment is percent-encoded on its own so the slashes between segments survive; for
    // example, a space becomes "%20".
    for (const QString& segment : path.split(QLatin1Char('/')))
        segments << QString::fromLatin1(QUrl::toPercentEncoding(segment));
    return segments.join(QLatin1Char('/'));
}
} // namespace

QString buckets::publicUrl(const QUrl& baseUrl, const QString& bucket, const QString& objectPath)
{
    return joinBase(baseUrl, QStringLiteral("/storage/v1/object/public/") + encodePath(bucket) + QLatin1Char('/')
                                 + encodePath(objectPath));
}

QString buckets::avatarUploadUrl(const QUrl& baseUrl, const QString& objectPath)
{
    // Unlike publicUrl, the bucket is fixed in the literal and there is no "public/" segment.
    return joinBase(baseUrl, QStringLiteral("/storage/v1/object/avatars/") + encodePath(objectPath));
}

// Each channel name is a prefix plus an id; for example, room("42") is "room_42".
QString channels::room(const QString& roomId) { return QStringLiteral("room_") + roomId; }
QString channels::homeChats(const QString& userId) { return QStringLiteral("home_chats_") + userId; }
QString channels::userStatus(const QString& otherUserId) { return QStringLiteral("user_status_") + otherUserId; }
QString channels::directChatStatus(const QString& otherUserId)
{
    return QStringLiteral("direct_chat_status_") + otherUserId;
}
QString channels::profileStatus(const QString& userId) { return QStringLiteral("profile_status_") + userId; }

} // namespace nelvik::app::schema
