#pragma once
// Every colour a bubble paints, made once per accent set and theme: the accent set's grounds
// and inks with the fixed colours of each kind of bubble. An ink that its ground leaves
// unreadable is mended here (see contrast.h), so the bubbles and the contrast checks read the
// same values. It also names the voice message that plays in the voice bar,
// whose bubble shows a pause sign.

#include "models/accent_theme_data.h"

#include <QColor>
#include <QUrl>

namespace nelvik::app {

struct AppTheme;

struct BubblePalette {
    // One side of the conversation: own bubbles or other people's.
    struct Side {
        QColor ground;  // text, photo and file bubbles
        QColor text;    // message text, photo captions
        QColor meta;    // "(изменено)" and "ответил" in the footer
        QColor time;    // the footer's time
        QColor link;    // links in a text (underlined)
        QColor quoteGround, quoteBorder, quoteAuthor, quoteText;
        QColor fileCard, fileName, fileSize, fileIcon;
        QColor voiceGround, voiceInk, voiceWave, voiceMeta;
        QColor deletedGround, deletedInk;
        // The amber ground of the jump target, as painted over the page, and its inks.
        QColor highlightGround, highlightText, highlightMeta, highlightLink;
    };

    Side own, other;
    QColor authorName;     // a group author's name on other people's bubbles
    QColor page;           // the page under the list, and the footer of a sticker on it
    QColor pageMeta;
    QColor avatarGround, avatarInk;
    QColor pictureGround, pictureRing, brokenPicture;
    QColor highlightFrame; // frame and glow of the jump target
    QColor accentColor;    // the accent set's own colours, for what else needs them
    QColor incomingBubbleColor;
    QColor incomingTextColor;
    QUrl playingVoiceUrl;  // empty while nothing plays

    const Side& side(bool mine) const { return mine ? own : other; }

    static BubblePalette of(const AccentThemeData& accent, const AppTheme& theme);
    // The palette of the theme in force and the theme service's accent set.
    static BubblePalette current();
};

} // namespace nelvik::app
