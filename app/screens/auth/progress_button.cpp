/*
 * A push button that paints itself. It draws a rounded fill in the highlight colour with a centred
 * label and an optional forward arrow, or, while busy, a turning arc driven by the _spin
 * animation. setBusy starts and stops that animation and disables the button. Each animation value
 * only triggers a repaint.
 */
#include "screens/auth/progress_button.h"

#include "screens/auth/account_icons.h"

#include <QPainter>
#include <QPainterPath>

namespace nelvik::app {

ProgressButton::ProgressButton(const QString& text, bool forwardArrow, QWidget* parent)
    : QPushButton(text, parent), _arrow(forwardArrow), _label(text)
{
    setCursor(Qt::PointingHandCursor);
    setMinimumHeight(52);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    _spin.setStartValue(0);
    _spin.setEndValue(360);
    _spin.setDuration(900);
    // A loop count of -1 repeats until stop, making one full turn every 900 ms.
    _spin.setLoopCount(-1);
    connect(&_spin, &QVariantAnimation::valueChanged, this, [this] { update(); });
}

void ProgressButton::setBusy(bool busy)
{
    // Setting the same state again returns early, so a running spin is not restarted.
    if (_busy == busy)
        return;
    _busy = busy;
    // Disabled while busy, so clicks, including Enter routed through click(), do nothing.
    setEnabled(!busy);
    if (busy)
        _spin.start();
    else
        _spin.stop();
    update();
}

void ProgressButton::setLabel(const QString& text)
{
    // Both are set: painting draws _label, while the button's own text still feeds its size hint.
    _label = text;
    setText(text);
    update();
}

void ProgressButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Inset by half a pixel so the antialiased edge of the shape is not cut off at the widget
    // border.
    const QRectF area = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QColor fill = palette().color(QPalette::Highlight);
    if (_busy)
        fill.setAlphaF(0.6);
    else if (underMouse())
        fill = fill.lighter(112);
    QPainterPath shape;
    shape.addRoundedRect(area, 14, 14);
    painter.fillPath(shape, fill);

    const QColor ink = palette().color(QPalette::HighlightedText);
    if (_busy) {
        const QRectF circle(area.center().x() - 10, area.center().y() - 10, 20, 20);
        QPen pen(ink, 2.4);
        pen.setCapStyle(Qt::RoundCap);
        painter.setPen(pen);
        // Angles are in sixteenths of a degree. The start grows more negative as the value rises,
        // so the 270° arc turns clockwise.
        painter.drawArc(circle, -_spin.currentValue().toInt() * 16, 270 * 16);
        return;
    }
    QFont font = painter.font();
    font.setPixelSize(16);
    font.setWeight(QFont::DemiBold);
    painter.setFont(font);
    painter.setPen(ink);
    const int textWidth = QFontMetrics(font).horizontalAdvance(_label);
    const int arrowWidth = _arrow ? 28 : 0;
    // The text and the arrow are centred as one group. A 100 px label gives a 128 px group, so
    // left lies 64 px before the centre and the arrow starts 8 px after the text.
    const qreal left = area.center().x() - (textWidth + arrowWidth) / 2.0;
    painter.drawText(QRectF(left, area.top(), textWidth + 1, area.height()), Qt::AlignVCenter | Qt::AlignLeft,
                     _label);
    if (_arrow) {
        const QPixmap arrow = AccountIcons::pixmap(AccountIcons::Glyph::ArrowForward, 20, ink, devicePixelRatioF());
        painter.drawPixmap(QPointF(left + textWidth + 8, area.center().y() - 10), arrow);
    }
}

} // namespace nelvik::app
