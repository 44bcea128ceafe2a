#include "screens/chat/pins/pinned_banner_widget.h"

#include "widgets/message_bubble/bubble_icons.h"

#include <QMouseEvent>
#include <QPainter>
#include <QToolButton>

namespace nelvik::app {

namespace {
const QColor kAmber = QColor::fromRgba(0xFFFFD740);

QToolButton* iconButton(QWidget* parent, BubbleIcons::Shape shape, const QString& tooltip, const char* name)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(QLatin1String(name));
    button->setIcon(BubbleIcons::icon(shape, QColor(255, 255, 255, 180), 20));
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
    setVisible(false);
}

void PinnedBannerWidget::setBanner(const std::optional<PinnedMessages::Banner>& banner)
{
    _banner = banner;
    setVisible(banner.has_value());
    if (banner)
        _next->setVisible(banner->count > 1);
    update();
}

void PinnedBannerWidget::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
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
    painter.fillRect(rect(), QColor::fromRgba(0xFF151111));
    QColor line = kAmber;
    line.setAlphaF(0.3);
    painter.fillRect(QRect(0, height() - 1, width(), 1), line);
    int x = 14;
    if (b.count > 1) {
        // One short bar per pinned message, at most five; the current one longer and bright.
        const int total = b.bars * 8 - 3;
        int y = (height() - total) / 2;
        for (int i = 0; i < b.bars; ++i) {
            const bool active = i == b.activeBar;
            QColor color = kAmber;
            if (!active)
                color.setAlphaF(0.3);
            const int length = active ? 7 : 5;
            painter.setPen(Qt::NoPen);
            painter.setBrush(color);
            painter.drawRoundedRect(QRectF(x, y + (7 - length) / 2.0, 3, length), 1.5, 1.5);
            y += 8;
        }
        x += 3 + 12;
    } else {
        BubbleIcons::paint(painter, BubbleIcons::Shape::Pin, QRectF(x - 2, height() / 2.0 - 10, 20, 20), kAmber);
        x += 18 + 10;
    }
    const int right = width() - 8 - (b.count > 1 ? 72 : 36) - 8;
    QFont title;
    title.setPixelSize(13);
    title.setWeight(QFont::DemiBold);
    painter.setFont(title);
    painter.setPen(kAmber);
    painter.drawText(QRect(x, 9, right - x, 18), Qt::AlignLeft | Qt::AlignVCenter, b.title);
    QFont preview;
    preview.setPixelSize(13);
    painter.setFont(preview);
    painter.setPen(QColor(255, 255, 255, 200));
    painter.drawText(QRect(x, 28, right - x, 18), Qt::AlignLeft | Qt::AlignVCenter,
                     QFontMetrics(preview).elidedText(b.preview, Qt::ElideRight, right - x));
}

void PinnedBannerWidget::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit tapped();
}

} // namespace nelvik::app
