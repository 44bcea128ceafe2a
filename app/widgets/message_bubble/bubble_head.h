#pragma once
// The top of text, picture and file bubbles: the author's name (other people's messages in a
// group, on the bubble with the avatar) and the quote box of a reply.

#include "widgets/message_bubble/bubble_message.h"
#include "widgets/message_bubble/bubble_palette.h"

#include <QPoint>
#include <QRect>
#include <QString>
#include <QStringList>

class QPainter;

namespace nelvik::app {

class BubbleHead {
public:
    // Lays the name and, when `withQuote` and the message is a reply, the quote box out from
    // `y` down, `padding + inset` from the bubble's left and at most `innerWidth - 2 * inset`
    // wide; widens `contentWidth` to what they need and returns the y below them.
    int layout(const BubbleMessage& subject, int padding, int inset, int innerWidth, int y, bool withQuote,
               int& contentWidth);
    // Own bubbles right-align their column.
    void alignRight(int bubbleWidth, int padding, int inset);
    // In bubble coordinates.
    // `onAmber`: how far the bubble's ground has turned to the highlight's amber.
    void paint(QPainter& painter, bool mine, const BubblePalette& palette, double onAmber) const;
    bool quoteContains(QPoint point) const { return !_quote.isNull() && _quote.contains(point); }
    // The y below the author's name: where layout() began when the name is not shown.
    int belowName() const { return _belowName; }

private:
    QString _nameText;
    int _belowName = 0;
    QPoint _namePos;
    QRect _quote;
    QString _quoteAuthor;
    QStringList _quoteLines;
};

} // namespace nelvik::app
