#pragma once
// EmojiData from the panel's emoji table (a resource of this plugin) and the installed
// colour emoji font.

#include "nelvik/plugins/emoji_data.h"

namespace nelvik::plugins {

class PanelEmojiData final : public EmojiData {
public:
    // Reads the table from `jsonPath`; a missing or broken table leaves the panel empty.
    explicit PanelEmojiData(const QString& jsonPath = QStringLiteral(":/nelvik/emoji/panel_emoji.json"));

    QList<EmojiCategory> categories() const override { return _categories; }
    QStringList panelEmojis() const override;
    QFont emojiFont(int pixelSize) const override;
    bool hasColourFont() const override;

private:
    QList<EmojiCategory> _categories;
};

} // namespace nelvik::plugins
