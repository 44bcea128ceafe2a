/*
 * Draws a turning arc: while the widget is shown, a timer moves the angle on by 12 degrees every
 * 33 ms and repaints, and hiding the widget stops the timer.
 */
#include "screens/chat/timeline/list_spinner.h"

#include "screens/chat/chat_palette.h"

#include <QPainter>

namespace nelvik::app {

ListSpinner::ListSpinner(QWidget* parent) : QWidget(parent), _timer(this)
{
    setObjectName(QStringLiteral("chatSpinner"));
}

void ListSpinner::showEvent(QShowEvent*)
{
    _timer.start(33, [this] {
        _angle = (_angle + 12) % 360;
        update();
    });
}

void ListSpinner::hideEvent(QHideEvent*)
{
    _timer.stop();
}

void ListSpinner::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(chat_palette::kAccentBlue, 3, Qt::SolidLine, Qt::RoundCap));
    // Angles are in sixteenths of a degree, so this is a 270-degree arc starting at _angle, in a
    // 32-pixel square at the widget's centre.
    painter.drawArc(QRectF(width() / 2.0 - 16, height() / 2.0 - 16, 32, 32), _angle * 16, 270 * 16);
}

} // namespace nelvik::app
