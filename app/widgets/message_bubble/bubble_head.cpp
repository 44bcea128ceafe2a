/*
 * Lays out and paints the head of a bubble: an optional author name line and, below it, an
 * optional reply quote box. layout() measures both from a starting y, stores their text and
 * positions in members and widens the caller's content width. alignRight() can then shift them to
 * the right edge once the bubble's width is known, and paint() draws from the stored members
 * alone. An empty name or a null quote rectangle marks that part as absent for the later calls.
 */
#include "widgets/message_bubble/bubble_head.h"

#include "widgets/message_bubble/bubble_icons.h"
#include "widgets/message_bubble/bubble_painting.h"
#include "widgets/message_bubble/message_bubble.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace nelvik::app {

using namespace bubble_painting;

int BubbleHead::layout(const BubbleMessage& subject, int padding, int inset, int innerWidth, int y, bool withQuote,
                       int& contentWidth)
{
    const int p = padding;
    if (subject.authorNameShown()) {
        const QFont font = fontOf(12, QFont::Medium);
        const QFontMetrics fm(font);
        const QString& name = subject.sender->name;
        const int room = innerWidth - 2 * inset;
        // Most names fit: only a long one is cut (and shaped again).
        _nameText = advanceOf(name, font) < room ? name : fm.elidedText(name, Qt::ElideRight, room);
        // The stored point is the baseline, y plus the ascent, because drawLabel places text by
        // its baseline.
        _namePos = QPoint(p + inset, y + fm.ascent());
        contentWidth = std::max(contentWidth, advanceOf(_nameText, font) + 2 * inset);
        // Four pixels of gap separate the name from whatever follows it.
        y += fm.height() + 4;
    }
    _belowName = y;
    const Message& message = subject.message;
    if (withQuote && message.replyToContent) {
        const QFont authorFont = fontOf(12, QFont::DemiBold);
        const QFont quoteFont = fontOf(13);
        _quoteAuthor = QStringLiteral("@") + message.replyToSender.value_or(QStringLiteral("Пользователь"));
        const int boxMax = innerWidth - 2 * inset;
        // Taking sixteen off the box leaves eight pixels of padding on each side of the quote
        // text, which matches paint's x = left + 8.
        const int textMax = boxMax - 16;
        const QString quote = MessageBubble::cutWithEllipsis(*message.replyToContent, 70);
        _quoteLines = elidedLines(quote, quoteFont, textMax, 3);
        // The extra twenty covers the reply icon and its gap: paint puts the icon at x and the
        // author at x + 18.
        int widest = QFontMetrics(authorFont).horizontalAdvance(_quoteAuthor) + 20;
        for (const auto& line : _quoteLines)
            widest = std::max(widest, QFontMetrics(quoteFont).horizontalAdvance(line));
        const int boxWidth = std::min(boxMax, widest + 16);
        // The height is eight of top padding, the author line, two of gap, the quote lines and
        // eight of bottom padding. For example, a 16 px author line and two 17 px lines give 8 +
        // 16 + 2 + 34 + 8 = 68.
        const int boxHeight = 8 + QFontMetrics(authorFont).height() + 2
            + int(_quoteLines.size()) * QFontMetrics(quoteFont).height() + 8;
        _quote = QRect(p + inset, y, boxWidth, boxHeight);
        contentWidth = std::max(contentWidth, boxWidth + 2 * inset);
        y += boxHeight + 6;
    }
    return y;
}

void BubbleHead::alignRight(int bubbleWidth, int padding, int inset)
{
    // Call this after layout() with the final bubble width; the name's right edge then lands
    // padding + inset in from the bubble's right.
    if (!_nameText.isEmpty())
        _namePos.setX(bubbleWidth - padding - inset - advanceOf(_nameText, fontOf(12, QFont::Medium)));
    if (!_quote.isNull())
        _quote.moveLeft(bubbleWidth - padding - inset - _quote.width());
}

void BubbleHead::paint(QPainter& painter, bool mine, const BubblePalette& palette, double onAmber) const
{
    const BubblePalette::Side& side = palette.side(mine);
    if (!_nameText.isEmpty()) {
        painter.setFont(fontOf(12, QFont::Medium));
        // The name's ink blends toward the side's highlight colour as the ground turns amber; the
        // quote's colours stay fixed.
        painter.setPen(mix(palette.authorName, side.highlightMeta, onAmber));
        drawLabel(painter, _namePos, _nameText);
    }
    if (_quote.isNull())
        return;
    QPainterPath box;
    box.addRoundedRect(_quote, 12, 12);
    painter.fillPath(box, side.quoteGround);
    painter.setPen(QPen(side.quoteBorder, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(box);
    const QFont authorFont = fontOf(12, QFont::DemiBold);
    const QFont quoteFont = fontOf(13);
    const QColor authorColor = side.quoteAuthor;
    const QColor quoteColor = side.quoteText;
    const int x = _quote.left() + 8;
    int y = _quote.top() + 8;
    BubbleIcons::paint(painter, BubbleIcons::Shape::Reply, QRectF(x, y + 1, 14, 14), authorColor);
    painter.setFont(authorFont);
    painter.setPen(authorColor);
    painter.drawText(QPoint(x + 18, y + QFontMetrics(authorFont).ascent()), _quoteAuthor);
    y += QFontMetrics(authorFont).height() + 2;
    painter.setFont(quoteFont);
    painter.setPen(quoteColor);
    for (const auto& line : _quoteLines) {
        painter.drawText(QPoint(x, y + QFontMetrics(quoteFont).ascent()), line);
        y += QFontMetrics(quoteFont).height();
    }
}

} // namespace nelvik::app
