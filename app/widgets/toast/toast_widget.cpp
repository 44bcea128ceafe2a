/*
 * The notice card is a widget larger than the visible card by shadow margins; it paints the
 * coloured rounded card, a stepped shadow, a time bar and a thin border. An AnimationController
 * drives entry and exit: each value sets the opacity (OutQuad) and, through placeCard(), the slide
 * (OutCubic). After kDisplayMs a Clock single-shot calls dismiss(), which reverses the animation,
 * and reaching the start again calls Toast::hide(). Removal by any path stops the timers and the
 * animation.
 */
#include "widgets/toast/toast_widget.h"

#include "toolkit/animation_controller.h"

#include "nelvik/core/clock.h"

#include <QEasingCurve>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>

namespace nelvik::app {

namespace {
// Room around the card for its shadow (blur 20, spread 4, 8 px down), kept small so the entry
// covers little of the page beneath.
constexpr int kShadowSide = 12;
// Top and bottom differ because the shadow is drawn 8 px below the card.
constexpr int kShadowTop = 4;
constexpr int kShadowBottom = 20;
// The bar lies inside the card's bottom edge, and the layout's bottom margin includes it so text
// never overlaps the bar.
constexpr int kBarHeight = 3;

QPixmap iconPixmap(ToastIcon icon, qreal dpr)
{
    // Sized in device pixels with the ratio set, so the drawing below stays in 24-unit logical
    // coordinates.
    QPixmap pm(QSize(24, 24) * dpr);
    pm.setDevicePixelRatio(dpr);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    QPen pen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    const QRectF circle(2, 2, 20, 20);
    switch (icon) {
    case ToastIcon::Success:
        p.drawEllipse(circle);
        p.drawPolyline(QPolygonF({QPointF(7.5, 12.5), QPointF(10.5, 15.5), QPointF(16.5, 9)}));
        break;
    case ToastIcon::Error:
        p.drawEllipse(circle);
        p.drawLine(QPointF(12, 7), QPointF(12, 13));
        p.drawPoint(QPointF(12, 16.5));
        break;
    case ToastIcon::Warning: {
        QPainterPath tri;
        tri.moveTo(12, 3);
        tri.lineTo(22, 20.5);
        tri.lineTo(2, 20.5);
        tri.closeSubpath();
        p.drawPath(tri);
        p.drawLine(QPointF(12, 9), QPointF(12, 14));
        p.drawPoint(QPointF(12, 17.5));
        break;
    }
    case ToastIcon::Info:
        p.drawEllipse(circle);
        p.drawPoint(QPointF(12, 7.5));
        p.drawLine(QPointF(12, 11), QPointF(12, 17));
        break;
    }
    return pm;
}

QIcon closeIcon()
{
    // Drawn at a fixed 28 x 28 without a device pixel ratio; QIcon scales it down to the 14 px
    // icon size set on the button.
    QPixmap pm(28, 28);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(255, 255, 255, 179), 2, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(9, 9), QPointF(19, 19));
    p.drawLine(QPointF(19, 9), QPointF(9, 19));
    return QIcon(pm);
}
} // namespace

ToastWidget::ToastWidget(const QString& message, ToastIcon icon, const QColor& color)
    : _message(message), _icon(icon), _color(color), _controller(new AnimationController(kAnimationMs, this))
{
    setObjectName(QStringLiteral("toast"));
    setCursor(Qt::PointingHandCursor);
    auto* row = new QHBoxLayout(this);
    // Each margin is the shadow room plus inner padding; the bottom one is 20 + 14 + 3 = 37.
    row->setContentsMargins(kShadowSide + 16, kShadowTop + 14, kShadowSide + 16, kShadowBottom + 14 + kBarHeight);
    row->setSpacing(0);

    auto* iconLabel = new QLabel(this);
    iconLabel->setObjectName(QStringLiteral("toastIcon"));
    iconLabel->setPixmap(iconPixmap(icon, devicePixelRatioF()));
    iconLabel->setFixedSize(24, 24);
    row->addWidget(iconLabel, 0, Qt::AlignVCenter);
    row->addSpacing(12);

    _text = new QLabel(message, this);
    _text->setObjectName(QStringLiteral("toastMessage"));
    _text->setWordWrap(true);
    _text->setStyleSheet(QStringLiteral("color: white; font-size: 14px; font-weight: 500; background: transparent;"));
    _text->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    row->addWidget(_text, 1, Qt::AlignVCenter);
    row->addSpacing(8);

    _close = new QPushButton(this);
    _close->setObjectName(QStringLiteral("toastClose"));
    _close->setFixedSize(24, 24);
    _close->setIcon(closeIcon());
    _close->setIconSize(QSize(14, 14));
    _close->setFlat(true);
    _close->setStyleSheet(QStringLiteral("QPushButton { background: rgba(255,255,255,26); border: none;"
                                         " border-radius: 12px; padding: 0; }"));
    row->addWidget(_close, 0, Qt::AlignVCenter);
    connect(_close, &QPushButton::clicked, this, &ToastWidget::dismiss);

    auto* effect = new QGraphicsOpacityEffect(this);
    // Starts fully transparent; the first animation value makes it visible.
    effect->setOpacity(0.0);
    setGraphicsEffect(effect);

    connect(_controller, &AnimationController::valueChanged, this, [this, effect] {
        effect->setOpacity(_controller->transformed(QEasingCurve(QEasingCurve::OutQuad)));
        placeCard();
        update();
    });
    // Only an exit started by dismiss() removes the card when the animation reaches its start.
    connect(_controller, &AnimationController::dismissed, this, [this] {
        if (_leaving)
            Toast::hide();
    });
    // A card taken off for any reason stops its timer and its animation.
    connect(this, &OverlayEntry::removed, this, [this] {
        // Cancels the pending timeout so it cannot call dismiss() on a removed card.
        if (_timer != 0)
            Clock::instance().cancel(_timer);
        _timer = 0;
        _controller->stop();
        _barTimer->stop();
    });

    // Start of the time bar; remainingFraction() measures from this instant.
    _shownAtMicros = Clock::instance().nowMicrosSinceEpoch();
    // The bar shrinks between animation frames too.
    _barTimer = new RepeatingTimer(this);
    // Repaints every 50 ms and stops once the bar is empty.
    _barTimer->start(50, [this] {
        update();
        if (remainingFraction() <= 0.0)
            _barTimer->stop();
    });
    _controller->forward();
    // The id is zeroed in the callback before dismiss(), so no one cancels a timer that has
    // already fired.
    _timer = Clock::instance().singleShot(kDisplayMs, this, [this] {
        _timer = 0;
        dismiss();
    });
}

ToastWidget::~ToastWidget()
{
    // Covers a card deleted while its timeout is still pending.
    if (_timer != 0)
        Clock::instance().cancel(_timer);
}

double ToastWidget::animationValue() const
{
    return _controller->value();
}

double ToastWidget::remainingFraction() const
{
    // Microseconds to milliseconds: 1500 ms elapsed of a 3000 ms display gives 0.5, clamped to
    // 0..1.
    const double elapsed = double(Clock::instance().nowMicrosSinceEpoch() - _shownAtMicros) / 1000.0;
    return std::clamp(1.0 - elapsed / kDisplayMs, 0.0, 1.0);
}

void ToastWidget::dismiss()
{
    // Repeated clicks, a timeout after a click, or a card already taken off are ignored.
    if (_leaving || isRemoved())
        return;
    _leaving = true;
    if (_timer != 0)
        Clock::instance().cancel(_timer);
    _timer = 0;
    // Leaves from where it is: a card still entering reverses its entry.
    _controller->reverse();
}

void ToastWidget::relayout(const QRect& hostRect)
{
    _hostRect = hostRect;
    placeCard();
}

void ToastWidget::placeCard()
{
    // Nothing is placed until the overlay has given a host rectangle through relayout().
    if (_hostRect.isNull())
        return;
    // The card spans the host minus the side margins (never below 0), and the entry adds shadow
    // room on both sides.
    const int cardWidth = std::max(0, _hostRect.width() - 2 * kSideMargin);
    const int entryWidth = cardWidth + 2 * kShadowSide;
    // Height is asked for the actual width because word-wrapped text grows taller as the width
    // shrinks.
    const int entryHeight = layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(entryWidth)
                                                          : layout()->totalSizeHint().height();
    const int cardHeight = entryHeight - kShadowTop - kShadowBottom;
    _cardRect = QRect(kSideMargin, kTopMargin, cardWidth, cardHeight);
    const double t = _controller->transformed(QEasingCurve(QEasingCurve::OutCubic));
    // At t = 0 the card sits 80 % of its height above its rest place and at t = 1 exactly there: a
    // 60 px card starts 48 px up.
    const int offset = int(-0.8 * cardHeight * (1.0 - t));
    setGeometry(kSideMargin - kShadowSide, kTopMargin - kShadowTop + offset, entryWidth, entryHeight);
}

void ToastWidget::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Same card rectangle as placeCard(): the widget minus the shadow margins.
    const QRectF card(kShadowSide, kShadowTop, width() - 2 * kShadowSide, height() - kShadowTop - kShadowBottom);
    // Shadow: black at 40 %, blurred, 8 px down.
    p.setPen(Qt::NoPen);
    // Six widening translucent rounded rects, grown 4 to 11.5 px, with alphas 102 / (i + 3): 34,
    // 25, 20, 17, 14, 12.
    for (int i = 0; i < 6; ++i) {
        const qreal grow = 4 + i * 1.5;
        p.setBrush(QColor(0, 0, 0, 102 / (i + 3)));
        p.drawRoundedRect(card.translated(0, 8).adjusted(-grow / 2, -grow / 2, grow / 2, grow / 2), 16 + grow / 2,
                          16 + grow / 2);
    }
    QPainterPath shape;
    shape.addRoundedRect(card, 16, 16);
    p.fillPath(shape, _color);
    // Time bar across the bottom, its lower corners following the card's.
    p.save();
    // Clipping to the card's shape rounds the bar's lower corners with the card.
    p.setClipPath(shape);
    const QRectF track(card.left(), card.bottom() - kBarHeight, card.width(), kBarHeight);
    p.fillRect(track, QColor(255, 255, 255, 38));
    QRectF fill = track;
    // Fill width is the track width times the remaining fraction, so it shrinks to nothing at the
    // timeout.
    fill.setWidth(track.width() * remainingFraction());
    p.fillRect(fill, QColor(255, 255, 255, 204));
    p.restore();
    p.setPen(QPen(QColor(255, 255, 255, 26), 1));
    p.setBrush(Qt::NoBrush);
    // The half-pixel inset keeps the 1 px border on whole pixels.
    p.drawRoundedRect(card.adjusted(0.5, 0.5, -0.5, -0.5), 16, 16);
}

void ToastWidget::mousePressEvent(QMouseEvent* event)
{
    // Accepting keeps the press from reaching widgets beneath; a press anywhere on the card
    // dismisses it.
    event->accept();
    dismiss();
}

} // namespace nelvik::app
