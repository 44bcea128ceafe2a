#pragma once
// EmojiData from the panel's emoji table (a resource of this plugin) and the installed
// colour emoji font.

#include "nelvik/plugins/emoji_data.h"

#include <optional>

namespace nelvik::plugins {

class PanelEmojiData final : public EmojiData {
public:
    // The table comes from `jsonPath`, read when the panel first asks (not at start-up); a
    // missing or broken table leaves the panel empty.
    explicit PanelEmojiData(const QString& jsonPath = QStringLiteral(":/nelvik/emoji/panel_emoji.json"));

    QList<EmojiCategory> categories() const override;
    QStringList panelEmojis() const override;
    QFont emojiFont(int pixelSize) const override;
    bool hasColourFont() const override;

private:
    const QList<EmojiCategory>& table() const;

    QString _jsonPath;
    mutable std::optional<QList<EmojiCategory>> _categories;
};

} // namespace nelvik::plugins
