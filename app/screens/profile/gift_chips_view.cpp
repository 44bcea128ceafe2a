/*
 * Lays out and paints the gift chips. setGifts turns each row into its text through chipText.
 * layoutChips packs those texts into rows for a given width, and both heightForWidth and
 * paintEvent use it, so the measured height and the drawn chips always agree.
 */
#include "screens/profile/gift_chips_view.h"

#include "toolkit/theme_styles.h"

#include <QPainter>

namespace nelvik::app {

namespace {
constexpr int kGap = 8;
constexpr int kChipHeight = 36;
constexpr int kPadding = 14;
} // namespace

GiftChipsView::GiftChipsView(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("giftChips"));
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    // Repaints on a theme change, since the colours are read from the current theme at paint time.
    ThemeStyles::follow(this, [this](const AppTheme&) { update(); });
}

QString GiftChipsView::chipText(const QJsonObject& row)
{
    const QJsonObject gift = row.value(QLatin1String("gift")).toObject();
    const QJsonValue emoji = gift.value(QLatin1String("emoji"));
    const QString mark = emoji.isString() && !emoji.toString().isEmpty() ? emoji.toString() : QStringLiteral("🎁");
    const QString name = gift.value(QLatin1String("name")).toString();
    return name.isEmpty() ? mark : mark + QLatin1Char(' ') + name;
}

void GiftChipsView::setGifts(const QList<QJsonObject>& rows)
{
    _texts.clear();
    for (const QJsonObject& row : rows)
        _texts << chipText(row);
    // Makes the layout query heightForWidth again, as the number of rows may change.
    updateGeometry();
    update();
}

QList<QRect> GiftChipsView::layoutChips(int width) const
{
    QList<QRect> rects;
    int x = 0;
    int y = 0;
    const QFontMetrics metrics = fontMetrics();
    for (const QString& text : _texts) {
        // A little slack: emoji from a fallback font measure a few pixels short.
        const int w = std::min(width, metrics.horizontalAdvance(text) + 2 * kPadding + 8);
        // A chip wraps only when it is not first on its row: with width 320 and chips 136 wide,
        // two sit at x 0 and 144, and the third moves to y 44.
        if (x > 0 && x + w > width) {
            x = 0;
            y += kChipHeight + kGap;
        }
        rects << QRect(x, y, w, kChipHeight);
        x += w + kGap;
    }
    return rects;
}

int GiftChipsView::heightForWidth(int width) const
{
    const QList<QRect> rects = layoutChips(width);
    // bottom() is inclusive, so one row gives 36 and two rows give 80.
    return rects.isEmpty() ? 0 : rects.last().bottom() + 1;
}

QSize GiftChipsView::sizeHint() const
{
    return {320, heightForWidth(320)};
}

void GiftChipsView::paintEvent(QPaintEvent*)
{
    const AppTheme& theme = ThemeStyles::current();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QList<QRect> rects = layoutChips(width());
    QColor ground = theme.primary;
    ground.setAlphaF(0.12);
    QColor edge = theme.primary;
    edge.setAlphaF(0.35);
    for (int i = 0; i < rects.size(); ++i) {
        p.setPen(QPen(edge, 1));
        p.setBrush(ground);
        p.drawRoundedRect(QRectF(rects[i]).adjusted(0.5, 0.5, -0.5, -0.5), kChipHeight / 2.0, kChipHeight / 2.0);
        p.setPen(theme.onSurface);
        // Elided to fit inside the padding on both sides.
        const QString text = fontMetrics().elidedText(_texts[i], Qt::ElideRight, rects[i].width() - 2 * kPadding);
        p.drawText(rects[i], Qt::AlignCenter, text);
    }
}

} // namespace nelvik::app
