#include "panel_emoji_data.h"

#include "nelvik/core/logging.h"

#include <QFile>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace nelvik::plugins {

namespace {
const QString kColourFamily = QStringLiteral("Noto Color Emoji");
}

PanelEmojiData::PanelEmojiData(const QString& jsonPath)
{
    QFile file(jsonPath);
    if (!file.open(QIODevice::ReadOnly)) {
        qCWarning(lcPlugins) << "emoji: table missing:" << jsonPath;
        return;
    }
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll());
    for (const QJsonValue& value : doc.object().value(QStringLiteral("categories")).toArray()) {
        const QJsonObject object = value.toObject();
        EmojiCategory category;
        category.id = object.value(QStringLiteral("id")).toString();
        for (const QJsonValue& emoji : object.value(QStringLiteral("emojis")).toArray()) {
            if (emoji.isString() && !emoji.toString().isEmpty())
                category.emojis << emoji.toString();
        }
        if (!category.id.isEmpty())
            _categories << category;
    }
    if (_categories.isEmpty())
        qCWarning(lcPlugins) << "emoji: table unreadable:" << jsonPath;
}

QStringList PanelEmojiData::panelEmojis() const
{
    QStringList all;
    for (const EmojiCategory& category : _categories)
        all << category.emojis;
    return all;
}

bool PanelEmojiData::hasColourFont() const
{
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return false;
    return QFontDatabase::families().contains(kColourFamily);
}

QFont PanelEmojiData::emojiFont(int pixelSize) const
{
    QFont font;
    if (hasColourFont())
        font.setFamilies({kColourFamily});
    font.setPixelSize(pixelSize > 0 ? pixelSize : 1);
    return font;
}

} // namespace nelvik::plugins
