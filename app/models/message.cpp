/*
 * Implements the Message helpers: a copy that changes chosen fields, the text-edit check, and the
 * test of whether a backend `messages` row is a sticker. The sticker test reads `is_image`, the
 * content type, the content and the caption from either row form into one struct, then
 * `matchesSticker` decides. For a caption-less "image/png" row, that decision falls back on the
 * GIF hosts taken from the installation settings.
 */
#include "models/message.h"

#include "nelvik/core/errors.h"
#include "nelvik/core/settings.h"

#include <QJsonDocument>
#include <QJsonValue>
#include <QHostAddress>
#include <QUrl>

namespace nelvik::app {

Message Message::copyWith(const Changes& changes) const
{
    // Every field is copied first; only the three optional Changes fields can then replace a
    // value.
    Message copy = *this;
    if (changes.content)
        copy.content = *changes.content;
    if (changes.id)
        copy.id = *changes.id;
    if (changes.isPinned)
        copy.isPinned = *changes.isPinned;
    return copy;
}

bool Message::canEditText() const
{
    // Deleted, voice, sticker and file bubbles never offer editing, even when they are also
    // flagged as images.
    if (isDeleted || isVoice || isSticker || isFile)
        return false;
    if (!isImage)
        return true;
    // A photo is editable only through a caption with non-space text: a caption of "  " gives
    // false.
    return imageCaption && !imageCaption->trimmed().isEmpty();
}

QStringList Message::gifMediaHosts()
{
    // The GIF service's media lives on sibling hosts of its API host (api.X serves, mediaN.X
    // holds the pictures), so the API host's parent domain is matched; the default GIF may lie
    // on a host of its own.
    const auto& settings = InstallationSettings::instance();
    QStringList hosts;
    QString apiHost = settings.value(InstallationSettings::kGifHost);
    // QUrl reads a bare "api.host.net" as a path with no host, so a scheme is added before taking
    // the host.
    if (!apiHost.contains(QLatin1String("://")))
        apiHost.prepend(QLatin1String("https://"));
    QString host = QUrl(apiHost).host();
    const QStringList labels = host.split(QLatin1Char('.'));
    if (labels.size() >= 3 && !QHostAddress().setAddress(host))
        host = labels.mid(1).join(QLatin1Char('.'));
    if (!host.isEmpty())
        hosts << host;
    const QString defaultGifHost = QUrl(settings.value(InstallationSettings::kDefaultGifUrl)).host();
    // The default GIF host is added only when it differs, so the list holds each host once.
    if (!defaultGifHost.isEmpty() && !hosts.contains(defaultGifHost))
        hosts << defaultGifHost;
    return hosts;
}

namespace {
// The row's values as the test needs them, from either form of a row.
struct StickerFields {
    bool isImage = false;
    QString type;
    QString content;
    bool hasCaption = false;
};

bool matchesSticker(const StickerFields& f)
{
    if (!f.isImage)
        return false;
    const QString type = f.type.toLower();
    // Any content type with "sticker" in it, in any case, counts at once.
    if (type == QLatin1String("sticker") || type == QLatin1String("image/sticker")
        || type == QLatin1String("application/x-sticker") || type.contains(QLatin1String("sticker")))
        return true;
    // Otherwise only a caption-less "image/png" whose content text contains a GIF host counts, as
    // a plain substring test.
    if (type != QLatin1String("image/png") || f.hasCaption)
        return false;
    const QString content = f.content.toLower();
    for (const QString& host : Message::gifMediaHosts()) {
        if (content.contains(host.toLower()))
            return true;
    }
    return false;
}

Error notBoolean()
{
    return Error(QStringLiteral("is_image не является логическим значением"));
}

QString jsonText(const QJsonValue& v)
{
    if (v.isString())
        return v.toString();
    if (v.isNull() || v.isUndefined())
        return {};
    if (v.isDouble())
        return QString::number(v.toDouble());
    if (v.isBool())
        return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    // Arrays and objects become compact JSON text, so the substring tests still see them.
    return QString::fromUtf8(QJsonDocument::fromVariant(v.toVariant()).toJson(QJsonDocument::Compact));
}
} // namespace

bool Message::isStickerMessage(const QJsonObject& row)
{
    StickerFields f;
    const QJsonValue image = row.value(QStringLiteral("is_image"));
    // A missing or null `is_image` counts as false without throwing.
    if (!image.isUndefined() && !image.isNull()) {
        if (!image.isBool())
            throw notBoolean();
        f.isImage = image.toBool();
    }
    // Returning here skips the other fields and the settings lookup for every non-image row.
    if (!f.isImage)
        return false;
    f.type = jsonText(row.value(QStringLiteral("encrypted_content_type")));
    f.content = jsonText(row.value(QStringLiteral("encrypted_content")));
    const QJsonValue caption = row.value(QStringLiteral("image_caption"));
    // An empty caption string counts as no caption.
    f.hasCaption = !caption.isUndefined() && !caption.isNull() && !jsonText(caption).isEmpty();
    return matchesSticker(f);
}

bool Message::isStickerMessage(const QVariantMap& row)
{
    // The map goes through the JSON form, so both overloads apply the same checks and throw alike.
    return isStickerMessage(QJsonObject::fromVariantMap(row));
}

} // namespace nelvik::app
