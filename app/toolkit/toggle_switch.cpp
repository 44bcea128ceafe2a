/*
 * Paints a check box as a switch in the current theme's colours: a rounded track with a round
 * thumb, left when off and right when checked. A theme change only schedules a repaint, and a
 * click anywhere inside the widget toggles it.
 */
#include "toolkit/toggle_switch.h"

#include "toolkit/theme_styles.h"

#include <QPainter>

namespace nelvik::app {

ToggleSwitch::ToggleSwitch(QWidget* parent) : QCheckBox(parent)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    ThemeStyles::follow(this, [this](const AppTheme&) { update(); });
}

QSize ToggleSwitch::sizeHint() const
{
    return {44, 28};
}

bool ToggleSwitch::hitButton(const QPoint& pos) const
{
    return rect().contains(pos);
}

void ToggleSwitch::paintEvent(QPaintEvent*)
{
    const AppTheme& theme = ThemeStyles::current();
    const bool on = isChecked();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const QRectF track(4, height() / 2.0 - 7, width() - 8, 14);
    painter.setBrush(on ? theme.switchTrackOn : theme.switchTrackOff);
    painter.drawRoundedRect(track, 7, 7);
    const double d = 20;
    // At the 44 by 28 size hint, the thumb's left edge is 22 when on and 2 when off, which leaves
    // 2 px at either end.
    const double x = on ? width() - d - 2 : 2;
    painter.setBrush(on ? theme.switchThumbOn : theme.switchThumbOff);
    painter.drawEllipse(QRectF(x, height() / 2.0 - d / 2, d, d));
    if (hasFocus()) {
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(theme.primary, 1.5));
        painter.drawEllipse(QRectF(x - 2, height() / 2.0 - d / 2 - 2, d + 4, d + 4));
    }
}

} // namespace nelvik::app
