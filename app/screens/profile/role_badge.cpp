/*
 * Builds the settings rows out of plain Qt widgets. Colours, icons and styles come from
 * ThemeStyles and LineIcons. menuItem and switchTile share the same layout: an icon tile, a title
 * over an elided subtitle, and a chevron or a switch. sectionCard stacks the rows it gets with
 * dividers between them. setSubtitle later finds a menu item's subtitle by object name and
 * re-elides it.
 */
#include "screens/profile/role_badge.h"

#include "toolkit/animation_controller.h"
#include "toolkit/line_icons.h"

#include <QPainter>
#include <QTransform>

#include <numbers>

namespace nelvik::app {

RoleBadge::RoleBadge(QWidget* parent) : QWidget(parent), _clock(new AnimationController(1000, this))
{
    setObjectName(QStringLiteral("roleBadge"));
    // Zero-sized until setRole gives it a badge, so an unset badge takes no room beside the name.
    setFixedSize(0, 0);
    connect(_clock, &AnimationController::valueChanged, this, [this] {
        if (_badge == ProfileFormat::Badge::Rainbow)
            update();
    });
    // Restarting from 0 on each completion keeps the clock looping while the widget lives. Only
    // the rainbow badge repaints on its ticks.
    connect(_clock, &AnimationController::completed, this, [this] {
        _clock->setValue(0.0);
        _clock->forward();
    });
    _clock->forward();
}

QSize RoleBadge::sizeHint() const
{
    return _badge == ProfileFormat::Badge::None ? QSize(0, 0) : QSize(kSize, kSize);
}

void RoleBadge::setRole(const std::optional<QString>& role)
{
    _badge = ProfileFormat::roleBadge(role);
    _color = ProfileFormat::badgeColor(role);
    // sizeHint() gives 20 by 20 for any badge and 0 by 0 for None, so a badge that becomes None
    // collapses again.
    setFixedSize(sizeHint());
    update();
}

void RoleBadge::paintEvent(QPaintEvent*)
{
    if (_badge == ProfileFormat::Badge::None)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal ratio = devicePixelRatioF();
    if (_badge == ProfileFormat::Badge::Banned) {
        p.drawPixmap(0, 0, LineIcons::pixmap(LineIcons::Glyph::Block, kSize, _color, ratio));
        return;
    }
    if (_badge == ProfileFormat::Badge::Verified) {
        p.drawPixmap(0, 0, LineIcons::pixmap(LineIcons::Glyph::Verified, kSize, _color, ratio));
        return;
    }
    // The owner: the white mark tinted by a seven-colour gradient turned about its centre.
    QPixmap mark = LineIcons::pixmap(LineIcons::Glyph::Verified, kSize, Qt::white, ratio);
    QPainter tint(&mark);
    // SourceIn keeps the mark's alpha but takes the colour from the source, so the gradient shows
    // only where the white mark has pixels.
    tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
    QLinearGradient gradient(QPointF(0, 0), QPointF(kSize, kSize));
    const QRgb colors[] = {0xFFF44336, 0xFFFF9800, 0xFFFFEB3B, 0xFF4CAF50, 0xFF2196F3, 0xFF3F51B5, 0xFF9C27B0};
    for (int i = 0; i < 7; ++i)
        gradient.setColorAt(i / 6.0, QColor::fromRgba(colors[i]));
    QTransform turn;
    turn.translate(kSize / 2.0, kSize / 2.0);
    // One full turn per clock cycle. A value of 0.25 turns the gradient 90 degrees about the
    // centre (10, 10), by moving there, rotating and moving back.
    turn.rotateRadians(2 * std::numbers::pi * _clock->value());
    turn.translate(-kSize / 2.0, -kSize / 2.0);
    QBrush brush(gradient);
    brush.setTransform(turn);
    tint.fillRect(QRectF(0, 0, kSize, kSize), brush);
    // The painter on the pixmap must end before that pixmap is drawn onto the widget.
    tint.end();
    p.drawPixmap(0, 0, mark);
}

} // namespace nelvik::app
