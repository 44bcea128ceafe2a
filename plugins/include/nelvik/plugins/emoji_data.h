#pragma once
// The emoji of the emoji panel, grouped by category, and the colour emoji font to draw them.

#include <QFont>
#include <QList>
#include <QString>
#include <QStringList>

namespace nelvik::plugins {

struct EmojiCategory {
    QString id; // "faces", "hands", "hearts", "symbols"
    QStringList emojis;
};

class EmojiData {
public:
    static constexpr const char* kInterfaceId = "nelvik.EmojiData/1";
    virtual ~EmojiData() = default;

    virtual QList<EmojiCategory> categories() const = 0;
    // Every emoji of the panel in panel order (the categories joined).
    virtual QStringList panelEmojis() const = 0;
    // A font that draws the emoji in colour at the given pixel size; falls back to the
    // application font when no colour emoji font is installed.
    virtual QFont emojiFont(int pixelSize) const = 0;
    virtual bool hasColourFont() const = 0;
};

} // namespace nelvik::plugins
