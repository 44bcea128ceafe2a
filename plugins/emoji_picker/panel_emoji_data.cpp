/*
 * Serves the emoji panel's categories from a JSON table and picks the colour emoji font when the
 * font database lists it. Both categories() and panelEmojis() go through table(), which parses the
 * file on first use and caches the result for the object's life. The file is therefore read at
 * most once, even when it is missing or broken.
 */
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

PanelEmojiData::PanelEmojiData(const QString& jsonPath) : _jsonPath(jsonPath) {}

const QList<EmojiCategory>& PanelEmojiData::table() const
{
    if (_categories)
        return *_categories;
    // The cache is filled before the file is opened, so a failed read also counts as loaded and is
    // not retried.
    _categories.emplace();
    QFile file(_jsonPath);
    if (!file.open(QIODevice::ReadOnly)) {
        qCWarning(lcPlugins) << "emoji: table missing:" << _jsonPath;
        return *_categories;
    }
    // Expects {"categories": [{"id": ..., "emojis": [...]}]}; JSON that does not parse gives an
    // empty object and so no categories.
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll());
    for (const QJsonValue& value : doc.object().value(QStringLiteral("categories")).toArray()) {
        const QJsonObject object = value.toObject();
        EmojiCategory category;
        category.id = object.value(QStringLiteral("id")).toString();
        for (const QJsonValue& emoji : object.value(QStringLiteral("emojis")).toArray()) {
            // Entries that are not strings, or are empty strings, are skipped.
            if (emoji.isString() && !emoji.toString().isEmpty())
                category.emojis << emoji.toString();
        }
        // A category without an id is dropped together with its emoji.
        if (!category.id.isEmpty())
            _categories->append(category);
    }
    if (_categories->isEmpty())
        qCWarning(lcPlugins) << "emoji: table unreadable:" << _jsonPath;
    return *_categories;
}

QList<EmojiCategory> PanelEmojiData::categories() const
{
    return table();
}

QStringList PanelEmojiData::panelEmojis() const
{
    QStringList all;
    for (const EmojiCategory& category : table())
        all << category.emojis;
    return all;
}

bool PanelEmojiData::hasColourFont() const
{
    // The font database needs a GUI application; without one, no colour font is reported.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return false;
    return QFontDatabase::families().contains(kColourFamily);
}

QFont PanelEmojiData::emojiFont(int pixelSize) const
{
    QFont font;
    if (hasColourFont())
        font.setFamilies({kColourFamily});
    // A size of zero or below is clamped to one pixel.
    font.setPixelSize(pixelSize > 0 ? pixelSize : 1);
    return font;
}

} // namespace nelvik::plugins
