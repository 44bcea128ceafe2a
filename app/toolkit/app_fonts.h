#pragma once
// The app's text font. Emoji must come from the colour emoji font, but Qt (before its own emoji
// segmentation) takes every glyph the primary font has from the primary font, and the common
// default (DejaVu Sans) has monochrome faces, hearts and hands. So the text font is one without
// emoji glyphs, the colour emoji font is its first fallback, and the system's default font
// follows for whatever symbols neither has. Sequences (flags, skin tones, families) are shaped
// whole inside the emoji font.

#include <QStringList>

namespace nelvik::app {

class AppFonts {
public:
    AppFonts() = delete;

    static constexpr const char* kTextFamily = "Noto Sans";
    static constexpr const char* kEmojiFamily = "Noto Color Emoji";

    // Makes the application font use families(). Safe to call more than once.
    static void install();
    // The text font, the colour emoji font and the system's default font, each where installed,
    // in that order; the emoji font is never first.
    static QStringList families();
};

} // namespace nelvik::app
