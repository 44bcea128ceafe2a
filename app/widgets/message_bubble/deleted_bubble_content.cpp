/*
 * Draws a deleted message's bubble: a delete icon and an italic notice on the side's deleted
 * ground, in one row of fixed layout. Nothing is kept between layout and paint, so dropping the
 * layout has nothing to free.
 */
#include "widgets/message_bubble/deleted_bubble_content.h"

#include "widgets/message_bubble/bubble_icons.h"
#include "widgets/message_bubble/bubble_painting.h"

#include <QFontMetrics>
#include <QPainter>

#include <algorithm>

namespace nelvik::app {

using namespace bubble_painting;

namespace {
QString deletedText()
{
    return QStringLiteral("Сообщение удалено");
}
} // namespace

QSize DeletedBubbleContent::layout(int maxWidth)
{
    const QFontMetrics fm(fontOf(14, QFont::Normal, true));
    // Padding 12, icon 16 and a gap of 6 before the text, then padding 12, capped at maxWidth.
    const int width = std::min(maxWidth, 12 + 16 + 6 + fm.horizontalAdvance(deletedText()) + 12);
    return {width, 12 + std::max(16, fm.height()) + 12};
}

void DeletedBubbleContent::paint(QPainter& painter, const QRect& bubble, const BubblePalette& palette) const
{
    const bool mine = _subject.isMine;
    const BubblePalette::Side& side = palette.side(mine);
    fillBubble(painter, bubble, mine, side.deletedGround);
    const QColor ink = side.deletedInk;
    const QFont font = fontOf(14, QFont::Normal, true);
    const QFontMetrics fm(font);
    const int middle = bubble.top() + bubble.height() / 2;
    BubbleIcons::paint(painter, BubbleIcons::Shape::Delete, QRectF(bubble.left() + 12, middle - 8, 16, 16), ink);
    painter.setFont(font);
    painter.setPen(ink);
    // The baseline is placed so that the line's full height is centred on the bubble's middle, as
    // the icon is.
    painter.drawText(QPoint(bubble.left() + 12 + 16 + 6, middle - fm.height() / 2 + fm.ascent()), deletedText());
}

} // namespace nelvik::app
