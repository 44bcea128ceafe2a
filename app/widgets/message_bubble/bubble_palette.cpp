#include "widgets/message_bubble/bubble_palette.h"

#include "services/theme_service.h"
#include "toolkit/app_theme.h"
#include "toolkit/contrast.h"
#include "toolkit/theme_styles.h"

#include <algorithm>

namespace nelvik::app {

using namespace contrast;

namespace {
QColor fixedColor(QRgb value, double alpha = 1.0)
{
    QColor c = QColor::fromRgba(value);
    c.setAlphaF(float(alpha));
    return c;
}

// A colour the bubble's design fixes: kept while it can be read, mended to `minimum` when not.
QColor designedInk(const QColor& ink, const QColor& ground, double minimum)
{
    return keptOrMended(ink, ground, minimum);
}

// A fainter form of `ink` for details: the design's `alpha` where that still reads as well as
// the detail must (`minimum`, or what the full ink reaches when that is less).
QColor detailInk(const QColor& ink, double alpha, const QColor& ground, double minimum)
{
    return faintest(ink, alpha, ground, std::min(minimum, ratio(ink, ground)));
}

void setHighlightInks(BubblePalette::Side& side, const QColor& amber, const QColor& page)
{
    side.highlightGround = over(amber, page);
    // The amber grounds are light: the bubble's white or light inks would not read there.
    side.highlightText = readable(QColor::fromRgba(0xFF2B1A00), side.highlightGround, kText);
    side.highlightMeta = detailInk(side.highlightText, 0.7, side.highlightGround, kText);
    side.highlightLink = side.highlightText;
}
} // namespace

BubblePalette BubblePalette::of(const AccentThemeData& accent, const AppTheme& theme)
{
    BubblePalette p;
    p.accentColor = accent.accentColor;
    p.incomingBubbleColor = accent.incomingBubbleColor;
    p.incomingTextColor = accent.incomingTextColor;
    const QColor page = theme.pageBackground;
    const QColor white(Qt::white);

    Side& own = p.own;
    own.ground = accent.accentColor;
    own.text = designedInk(white, own.ground, kText);
    own.meta = own.time = detailInk(own.text, 0.5, own.ground, kText);
    // The link blue cannot be read on an accent ground: links there are the text, underlined.
    own.link = own.text;
    own.quoteGround = fixedColor(0xFFE3F2FD);
    own.quoteBorder = fixedColor(0xFF1A73E8);
    own.quoteAuthor = fixedColor(0xFF0D47A1);
    own.quoteText = fixedColor(0xFF263238);
    own.fileCard = over(fixedColor(accent.accentColor.rgba(), 0.15), own.ground);
    own.fileName = own.text;
    own.fileSize = detailInk(own.text, 0.6, own.fileCard, kText);
    own.fileIcon = detailInk(own.text, 0.6, own.fileCard, kIcon);
    own.voiceGround = own.ground;
    own.voiceInk = own.text;
    own.voiceWave = detailInk(own.text, 0.6, own.voiceGround, kIcon);
    own.voiceMeta = detailInk(own.text, 0.5, own.voiceGround, kText);
    own.deletedGround = fixedColor(0xFFE0E0E0);
    own.deletedInk = designedInk(fixedColor(0xFF757575), own.deletedGround, kText);
    setHighlightInks(own, fixedColor(0xFFFFECB3, 0.95), page);

    Side& other = p.other;
    other.ground = accent.incomingBubbleColor;
    other.text = designedInk(accent.incomingTextColor, other.ground, kText);
    other.meta = designedInk(fixedColor(0xFFBDBDBD), other.ground, kText);
    other.time = designedInk(fixedColor(0xFF9E9E9E), other.ground, kText);
    other.link = designedInk(fixedColor(0xFF1A73E8), other.ground, kText);
    other.quoteGround = fixedColor(0xFF1F1F1F);
    other.quoteBorder = fixedColor(0xFFFFFFFF, 0.12);
    other.quoteAuthor = fixedColor(0xFF90CAF9);
    other.quoteText = fixedColor(0xFFFFFFFF, 0.75);
    other.fileCard = fixedColor(0xFF1F1F1F);
    other.fileName = designedInk(accent.incomingTextColor, other.fileCard, kText);
    other.fileSize = designedInk(fixedColor(0xFFBDBDBD), other.fileCard, kText);
    other.fileIcon = designedInk(fixedColor(0xFF9E9E9E), other.fileCard, kIcon);
    other.voiceGround = fixedColor(0xFF282828);
    other.voiceInk = white;
    other.voiceWave = fixedColor(0xFFFFFFFF, 0.6);
    other.voiceMeta = designedInk(fixedColor(0xFFFFFFFF, 0.54), other.voiceGround, kText);
    other.deletedGround = fixedColor(0xFF3A3A3A);
    other.deletedInk = designedInk(fixedColor(0xFF9E9E9E), other.deletedGround, kText);
    setHighlightInks(other, fixedColor(0xFFFF6F00, 0.85), page);

    p.page = page;
    // A sticker has no ground: its footer would be white on the light page.
    p.pageMeta = readable(theme.secondaryText, page, kText);
    p.authorName = designedInk(fixedColor(0xFF9E9E9E), other.ground, kText);
    p.avatarGround = fixedColor(0xFF424242);
    p.avatarInk = white;
    p.pictureGround = fixedColor(0xFF424242);
    p.pictureRing = white;
    p.brokenPicture = fixedColor(0xFF9E9E9E);
    p.highlightFrame = fixedColor(0xFFFFD740);
    return p;
}

BubblePalette BubblePalette::current()
{
    return of(ThemeService::instance().accent(), ThemeStyles::current());
}

} // namespace nelvik::app
