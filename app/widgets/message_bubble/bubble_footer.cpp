#include "widgets/message_bubble/bubble_footer.h"

#include "widgets/message_bubble/bubble_painting.h"

#include <QFontMetrics>
#include <QPainter>

namespace nelvik::app {

using namespace bubble_painting;

QString BubbleFooter::_formatTime(const Message& message)
{
    const QTime time = message.createdAt.toDateTime().time();
    return QStringLiteral("%1:%2").arg(time.hour(), 2, 10, QLatin1Char('0')).arg(time.minute(), 2, 10, QLatin1Char('0'));
}

int BubbleFooter::width(const BubbleMessage& subject)
{
    const Message& message = subject.message;
    int width = QFontMetrics(fontOf(11)).horizontalAdvance(subject.time);
    if (message.isEdited)
        width += QFontMetrics(fontOf(10)).horizontalAdvance(QStringLiteral("(изменено)")) + 4;
    if (message.replyToId)
        width += QFontMetrics(fontOf(10, QFont::Normal, true)).horizontalAdvance(QStringLiteral("ответил")) + 4;
    return width;
}

int BubbleFooter::height()
{
    return QFontMetrics(fontOf(11)).height();
}

void BubbleFooter::paint(QPainter& painter, QPoint at, const BubbleMessage& subject)
{
    const Message& message = subject.message;
    const bool mine = subject.isMine;
    const QColor mineColor = withAlpha(Qt::white, 0.5);
    const QColor light = QColor::fromRgba(0xFFBDBDBD);
    const QColor grey = QColor::fromRgba(0xFF9E9E9E);
    const QFont timeFont = fontOf(11);
    const int baseline = at.y() + QFontMetrics(timeFont).ascent();
    int x = at.x();
    auto piece = [&](const QString& text, const QFont& font, const QColor& color) {
        painter.setFont(font);
        painter.setPen(color);
        painter.drawText(QPoint(x, baseline), text);
        x += QFontMetrics(font).horizontalAdvance(text) + 4;
    };
    if (message.isEdited)
        piece(QStringLiteral("(изменено)"), fontOf(10), mine ? mineColor : light);
    if (message.replyToId)
        piece(QStringLiteral("ответил"), fontOf(10, QFont::Normal, true), mine ? mineColor : light);
    piece(subject.time, timeFont, mine ? mineColor : grey);
}

} // namespace nelvik::app
