/*
 * Paints the pinned-message banner from a Banner value. On the left are position marks or a pin
 * icon, then the title and an elided preview; two icon buttons sit at the right, placed by hand in
 * resizeEvent. setBanner stores the value and shows or hides the widget. When only the active mark
 * changes among the same number of marks, it starts an animation, and at paint time barActivity
 * blends the old and new marks by its eased value. Each animation step and each theme change
 * triggers a repaint.
 */
#include "screens/chat/pins/pinned_banner_widget.h"

#include "toolkit/animation_controller.h"
#include "toolkit/theme_styles.h"
#include "widgets/message_bubble/bubble_icons.h"

#include <QMouseEvent>
#include <QPainter>
#include <QToolButton>

namespace nelvik::app {

namespace {
QToolButton* iconButton(QWidget* parent, BubbleIcons::Shape shape, const QString& tooltip, const char* name)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(QLatin1String(name));
    // The icon is rendered again on each theme change so it follows the bar icon colour.
    ThemeStyles::follow(button, [button, shape](const AppTheme& theme) {
        button->setIcon(BubbleIcons::icon(shape, theme.barIcon, 20));
    });
    button->setIconSize(QSize(20, 20));
    button->setToolTip(tooltip);
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; padding: 6px; }"));
    return button;
}
} // namespace

PinnedBannerWidget::PinnedBannerWidget(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("pinnedBanner"));
    setFixedHeight(56);
    setCursor(Qt::PointingHandCursor);
    _next = iconButton(this, BubbleIcons::Shape::ArrowDown, QStringLiteral("Следующее закреплённое"), "pinnedNext");
    _unpin = iconButton(this, BubbleIcons::Shape::Close, QStringLiteral("Открепить"), "pinnedUnpin");
    connect(_next, &QToolButton::clicked, this, &PinnedBannerWidget::nextClicked);
    connect(_unpin, &QToolButton::clicked, this, &PinnedBannerWidget::unpinClicked);
    // Starting at 1.0 makes the banner first appear with its marks already settled.
    _barMotion = new AnimationController(kBarMotionMs, this);
    _barMotion->setValue(1.0);
    connect(_barMotion, &AnimationController::valueChanged, this, qOverload<>(&QWidget::update));
    ThemeStyles::follow(this, [this](const AppTheme&) { update(); });
    setVisible(false);
}

// Mark i gets the eased progress t if it is the new active mark, 1 - t if it was the previous one,
// and 0 otherwise. At eased t = 0.25 the new mark draws at 0.25 and the old one at 0.75.
// Out-of-range indices and a missing banner give 0.
double PinnedBannerWidget::barActivity(int i) const
{
    if (!_banner || i < 0 || i >= _banner->bars)
        return 0.0;
    const double t = _barMotion->transformed(QEasingCurve::OutCubic);
    return (i == _banner->activeBar ? t : 0.0) + (i == _fromBar ? 1.0 - t : 0.0);
}

void PinnedBannerWidget::setBanner(const std::optional<PinnedMessages::Banner>& banner)
{
    // A new active mark among the same marks moves there; anything else is drawn at once.
    const bool moves = _banner && banner && _banner->bars == banner->bars && _banner->activeBar != banner->activeBar;
    // The animation is rewound to 0 and played forward from the old mark.
    if (moves) {
        _fromBar = _banner->activeBar;
        _barMotion->setValue(0.0);
        _barMotion->forward();
    } else if (!(_banner && banner && _banner->activeBar == banner->activeBar)) {
        _barMotion->stop();
        _barMotion->setValue(1.0);
        _fromBar = -1;
    }
    _banner = banner;
    setVisible(banner.has_value());
    if (banner)
        _next->setVisible(banner->count > 1);
    update();
}

void PinnedBannerWidget::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Both 32 px buttons are vertically centred, with an 8 px right margin and 4 px between them.
    // At width 400, unpin starts at x 360 and next at x 324.
    const int y = (height() - 32) / 2;
    _unpin->setGeometry(width() - 8 - 32, y, 32, 32);
    _next->setGeometry(width() - 8 - 32 - 4 - 32, y, 32, 32);
}

void PinnedBannerWidget::paintEvent(QPaintEvent*)
{
    if (!_banner)
        return;
    const auto& b = *_banner;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const AppTheme& theme = ThemeStyles::current();
    painter.fillRect(rect(), theme.bar);
    QColor line = theme.pinnedMark;
    line.setAlphaF(0.3);
    painter.fillRect(QRect(0, height() - 1, width(), 1), line);
    int x = 14;
    if (b.count > 1) {
        // One short bar per pinned message, at most five; the current one longer and bright.
        const int total = b.bars * 8 - 3;
        int y = (height() - total) / 2;
        for (int i = 0; i < b.bars; ++i) {
            const double active = barActivity(i);
            QColor color = theme.pinnedMark;
            // Activity 0 draws a 5 px mark at 30 % opacity and activity 1 a 7 px mark fully
            // opaque; values in between blend the two. Each mark stays centred in its 7 px slot.
            color.setAlphaF(float(0.3 + 0.7 * active));
            const double length = 5 + 2 * active;
            painter.setPen(Qt::NoPen);
            painter.setBrush(color);
            painter.drawRoundedRect(QRectF(x, y + (7 - length) / 2.0, 3, length), 1.5, 1.5);
            y += 8;
        }
        x += 3 + 12;
    } else {
        BubbleIcons::paint(painter, BubbleIcons::Shape::Pin, QRectF(x - 2, height() / 2.0 - 10, 20, 20), theme.pinnedMark);
        x += 18 + 10;
    }
    // The text area ends before the button block: 72 px is reserved when "next" is shown and 36 px
    // when only "unpin" is.
    const int right = width() - 8 - (b.count > 1 ? 72 : 36) - 8;
    QFont title;
    title.setPixelSize(13);
    title.setWeight(QFont::DemiBold);
    painter.setFont(title);
    painter.setPen(theme.pinnedTitle);
    painter.drawText(QRect(x, 9, right - x, 18), Qt::AlignLeft | Qt::AlignVCenter, b.title);
    QFont preview;
    preview.setPixelSize(13);
    painter.setFont(preview);
    painter.setPen(theme.onSurface);
    // The preview is elided to the text width, on top of the 50-character cut the state already
    // applied.
    painter.drawText(QRect(x, 28, right - x, 18), Qt::AlignLeft | Qt::AlignVCenter,
                     QFontMetrics(preview).elidedText(b.preview, Qt::ElideRight, right - x));
}

void PinnedBannerWidget::mouseReleaseEvent(QMouseEvent* event)
{
    // A release outside the widget, after the press was dragged off it, emits nothing.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit tapped();
}

} // namespace nelvik::app
