/*
 * Spins a 270-degree arc in one colour while the widget is shown: showing starts a 33 ms repeating
 * timer that turns the arc 12 degrees and repaints, and hiding stops it again.
 */
#include "widgets/media/busy_indicator.h"

#include "nelvik/core/clock.h"

#include <QPainter>

namespace nelvik::app {

BusyIndicator::BusyIndicator(const QColor& color, QWidget* parent)
    : QWidget(parent), _color(color), _timer(new RepeatingTimer(this))
{
    setObjectName(QStringLiteral("busyIndicator"));
    setFixedSize(40, 40);
}

void BusyIndicator::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    _timer->start(33, [this] {
        // Thirty ticks of 12 degrees make one turn, so the arc goes round about once a second (30
        // × 33 ms = 990 ms).
        _angle = (_angle + 12) % 360;
        update();
    });
}

void BusyIndicator::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    _timer->stop(); // nothing spins out of sight
}

void BusyIndicator::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(_color, 4, Qt::SolidLine, Qt::RoundCap));
    // Inset by the pen width so the 4-pixel round-capped stroke is not clipped at the edges; the
    // negative start angle turns the arc clockwise as _angle grows.
    p.drawArc(QRectF(rect()).adjusted(4, 4, -4, -4), -_angle * 16, 270 * 16);
}

} // namespace nelvik::app
