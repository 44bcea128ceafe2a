/*
 * Paints the empty conversation as a vertically centred column of fixed bands: badge, title,
 * invitation, GIF square and tap hint. The GIF is looked up in the shared BubbleImageStore under a
 * URL read once from installation settings. Store changes for that URL, showing and hiding all go
 * through followLoading, which runs the spinner only while the view is visible and the entry is
 * Loading. offerRect alone derives where the GIF sits, so painting, the spinner's partial repaints
 * and the tap test agree.
 */
#include "screens/chat/timeline/empty_chat_view.h"

#include "nelvik/core/settings.h"
#include "toolkit/theme_styles.h"
#include "widgets/message_bubble/bubble_icons.h"
#include "widgets/message_bubble/bubble_image_store.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace nelvik::app {

namespace {
constexpr int kBadge = 72;
constexpr int kGif = 200;
// Sum of every band painted from top to bottom, 72+16+24+8+40+24+200+8+20 = 412; paintEvent and
// offerRect both centre on it, so a band changed in one place must change here too.
constexpr int kContentHeight = kBadge + 16 + 24 + 8 + 40 + 24 + kGif + 8 + 20;
} // namespace

EmptyChatView::EmptyChatView(QWidget* parent) : QWidget(parent), _spinner(this)
{
    setObjectName(QStringLiteral("emptyChat"));
    _gifUrl = InstallationSettings::instance().value(QStringLiteral("default_gif_url"));
    connect(&BubbleImageStore::instance(), &BubbleImageStore::changed, this, [this](const QString& url) {
        if (url != _gifUrl)
            return;
        followLoading();
        update();
    });
    ThemeStyles::follow(this, [this](const AppTheme&) { update(); });
}

void EmptyChatView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    followLoading();
}

void EmptyChatView::hideEvent(QHideEvent* event)
{
    // Keeps the timer still while hidden; showEvent starts it again through followLoading if the
    // GIF still loads.
    _spinner.stop();
    QWidget::hideEvent(event);
}

void EmptyChatView::followLoading()
{
    const bool loading = isVisible() && BubbleImageStore::instance().request(_gifUrl).state == BubbleImageStore::State::Loading;
    if (!loading) {
        _spinner.stop();
    } else if (!_spinner.isActive()) {
        // Each 33 ms step turns the arc 12°, a full turn in 30 steps (about one second), and
        // repaints only the offer's rectangle.
        _spinner.start(kSpinnerStepMs, [this] {
            _angle = (_angle + 12) % 360;
            update(offerRect());
        });
    }
}

QRect EmptyChatView::offerRect() const
{
    // Example: a view 612 px tall gives a content top of (612-412)/2 = 100, so the offer starts at
    // 100+184 = 284; a view shorter than 412 px pins the content to the top.
    const int top = std::max(0, (height() - kContentHeight) / 2) + kBadge + 16 + 24 + 8 + 40 + 24;
    // Spans the GIF square plus the 8 px gap and 20 px hint below it, so a tap on the hint also
    // counts.
    return QRect(width() / 2 - kGif / 2, top, kGif, kGif + 8 + 20);
}

void EmptyChatView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const int cx = width() / 2;
    int y = std::max(0, (height() - kContentHeight) / 2);
    QPainterPath badge;
    badge.addEllipse(QRectF(cx - kBadge / 2.0, y, kBadge, kBadge));
    const AppTheme& theme = ThemeStyles::current();
    // The badge and the GIF's place: the theme's ink, faint; texts and icons on them in the
    // theme's secondary ink, which reads on the page in both modes.
    QColor tint = theme.onSurface;
    tint.setAlpha(18);
    const QColor hint = theme.secondaryText;
    painter.fillPath(badge, tint);
    BubbleIcons::paint(painter, BubbleIcons::Shape::ChatBubble, QRectF(cx - 18, y + kBadge / 2.0 - 18, 36, 36), hint);
    y += kBadge + 16;
    QFont title;
    title.setPixelSize(20);
    title.setBold(true);
    painter.setFont(title);
    painter.setPen(theme.onSurface);
    painter.drawText(QRect(0, y, width(), 24), Qt::AlignHCenter | Qt::AlignVCenter, QStringLiteral("Нет сообщений"));
    y += 24 + 8;
    QFont text;
    text.setPixelSize(14);
    painter.setFont(text);
    painter.setPen(hint);
    painter.drawText(QRect(0, y, width(), 40), Qt::AlignHCenter | Qt::AlignVCenter,
                     QStringLiteral("Напишите первое сообщение,\nчтобы начать общение"));
    const QRect offer = offerRect();
    const QRect square(offer.left(), offer.top(), kGif, kGif);
    QPainterPath clip;
    clip.addRoundedRect(square, 12, 12);
    const auto& entry = BubbleImageStore::instance().request(_gifUrl);
    if (entry.state == BubbleImageStore::State::Loaded) {
        painter.save();
        painter.setClipPath(clip);
        // Cover fit: a 400×300 image in the 200×200 square scales to about 267×200, is centred and
        // overflows by 33 px on each side, which the rounded clip cuts away.
        const QSizeF scaled = QSizeF(entry.image.size()).scaled(square.size(), Qt::KeepAspectRatioByExpanding);
        painter.drawImage(QRectF(square.center().x() - scaled.width() / 2, square.center().y() - scaled.height() / 2,
                                 scaled.width(), scaled.height()), entry.image);
        painter.restore();
    } else {
        // Any state other than Loaded shows the faint square; Failed adds an icon and a message,
        // every other state the turning arc.
        painter.fillPath(clip, tint);
        if (entry.state == BubbleImageStore::State::Failed) {
            BubbleIcons::paint(painter, BubbleIcons::Shape::Gif, QRectF(square.center().x() - 20, square.center().y() - 34, 40, 40),
                               hint);
            painter.setFont(text);
            painter.setPen(hint);
            painter.drawText(QRect(square.left(), square.center().y() + 10, kGif, 24), Qt::AlignCenter,
                             QStringLiteral("Не удалось загрузить GIF"));
        } else {
            painter.setPen(QPen(hint, 2.5, Qt::SolidLine, Qt::RoundCap));
            // QPainter angles are in sixteenths of a degree: a 270° arc from the spinner's angle.
            painter.drawArc(QRectF(square.center().x() - 10, square.center().y() - 10, 20, 20), _angle * 16, 270 * 16);
        }
    }
    const QRect tapHint(offer.left() - 40, square.bottom() + 8, kGif + 80, 20);
    QFont small;
    small.setPixelSize(13);
    painter.setFont(small);
    const QString label = QStringLiteral("Нажмите, чтобы отправить");
    const int labelWidth = QFontMetrics(small).horizontalAdvance(label);
    // Centres the 18 px icon, a 4 px gap and the label as one group of labelWidth+22 px within the
    // 280 px hint row.
    const int start = tapHint.center().x() - (labelWidth + 22) / 2;
    BubbleIcons::paint(painter, BubbleIcons::Shape::Touch, QRectF(start, tapHint.top() + 1, 18, 18), hint);
    painter.setPen(hint);
    painter.drawText(QRect(start + 22, tapHint.top(), labelWidth + 4, 20), Qt::AlignLeft | Qt::AlignVCenter, label);
}

void EmptyChatView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && offerRect().contains(event->position().toPoint()))
        emit gifTapped();
}

} // namespace nelvik::app
