/*
 * Measures and paints a bubble's footer. When they apply, an "(изменено)" marker and a "ответил"
 * marker come first in fontOf(10) fonts, then the time in fontOf(11). width() adds up the same
 * pieces with the same 4-pixel gaps that paint() leaves, leaving out the gap after the time, so
 * the two must change together.
 */
#include "widgets/message_bubble/bubble_footer.h"

#include "widgets/message_bubble/bubble_painting.h"

#include <QFontMetrics>
#include <QPainter>

namespace nelvik::app {

using namespace bubble_painting;

QString BubbleFooter::_formatTime(const Message& message)
{
    const QTime time = message.createdAt.toLocalDateAndTime().time;
    // Local time as zero-padded hours and minutes, e.g. 9:05 becomes "09:05".
    return QStringLiteral("%1:%2").arg(time.hour(), 2, 10, QLatin1Char('0')).arg(time.minute(), 2, 10, QLatin1Char('0'));
}

int BubbleFooter::width(const BubbleMessage& subject)
{
    const Message& message = subject.message;
    int width = advanceOf(subject.time, fontOf(11));
    if (message.isEdited)
        width += advanceOf(QStringLiteral("(изменено)"), fontOf(10)) + 4;
    if (message.replyToId)
        width += advanceOf(QStringLiteral("ответил"), fontOf(10, QFont::Normal, true)) + 4;
    return width;
}

int BubbleFooter::height()
{
    return lineHeightOf(fontOf(11));
}

void BubbleFooter::paint(QPainter& painter, QPoint at, const BubbleMessage& subject, const BubblePalette& palette,
                         double onAmber, bool onPage)
{
    const Message& message = subject.message;
    const BubblePalette::Side& side = palette.side(subject.isMine);
    // On the page both colours are pageMeta; inside the bubble they blend from the side's colours
    // toward highlightMeta by onAmber.
    const QColor meta = onPage ? palette.pageMeta : mix(side.meta, side.highlightMeta, onAmber);
    const QColor time = onPage ? palette.pageMeta : mix(side.time, side.highlightMeta, onAmber);
    const QFont timeFont = fontOf(11);
    // Every piece shares the time font's baseline, so the markers in their fontOf(10) fonts line
    // up with the time.
    const int baseline = at.y() + QFontMetrics(timeFont).ascent();
    int x = at.x();
    auto piece = [&](const QString& text, const QFont& font, const QColor& color) {
        painter.setFont(font);
        painter.setPen(color);
        drawLabel(painter, QPointF(x, baseline), text);
        // The 4-pixel gap after each piece matches the + 4 in width().
        x += advanceOf(text, font) + 4;
    };
    if (message.isEdited)
        piece(QStringLiteral("(изменено)"), fontOf(10), meta);
    if (message.replyToId)
        piece(QStringLiteral("ответил"), fontOf(10, QFont::Normal, true), meta);
    piece(subject.time, timeFont, time);
}

} // namespace nelvik::app
