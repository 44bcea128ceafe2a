/*
 * Paints a group member row directly with QPainter from the model's Initial, Name, Tag and IsMe
 * roles, with a fixed height from sizeHint. Each row is laid out left to right: the circle first,
 * then the optional badge at the right edge, then the name and tag squeezed into the width left
 * between them.
 */
#include "widgets/chat_manage/member_row_delegate.h"

#include "toolkit/theme_styles.h"

#include <QPainter>

namespace nelvik::app {

namespace {
const QColor kYouBadgePurple = QColor::fromRgba(0xFF9C27B0);
const QColor kCircleGrey = QColor::fromRgba(0xFF616161);
} // namespace

QSize MemberRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const
{
    // Every row has the same height; the width follows the view.
    return {option.rect.width(), kRowHeight};
}

void MemberRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const AppTheme& theme = ThemeStyles::current();
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QRect row = option.rect;
    if (option.state & QStyle::State_MouseOver)
        painter->fillRect(row, theme.hover);

    // The circle is 40px wide, 4px from the left and one pixel below centre. For a 60px row at top
    // 0, center().y() is 29, so the circle runs from 10 to 50.
    const QRectF circle(row.left() + 4, row.center().y() - 20 + 1, 40, 40);
    painter->setPen(Qt::NoPen);
    painter->setBrush(kCircleGrey);
    painter->drawEllipse(circle);
    QFont font = option.font;
    font.setPixelSize(16);
    font.setBold(true);
    painter->setFont(font);
    painter->setPen(Qt::white);
    painter->drawText(circle, Qt::AlignCenter, index.data(Initial).toString());

    // right tracks the free edge for the text; a drawn badge moves it to 8px left of the badge.
    int right = row.right() - 4;
    if (index.data(IsMe).toBool()) {
        QFont badgeFont = option.font;
        badgeFont.setPixelSize(12);
        badgeFont.setBold(true);
        const QString text = QStringLiteral("Вы");
        // The badge is the text width plus 8px on each side, 22px tall with radius 11, which gives
        // fully round ends.
        const int width = QFontMetrics(badgeFont).horizontalAdvance(text) + 16;
        const QRectF badge(right - width, row.center().y() - 11, width, 22);
        painter->setPen(Qt::NoPen);
        painter->setBrush(kYouBadgePurple);
        painter->drawRoundedRect(badge, 11, 11);
        painter->setFont(badgeFont);
        painter->setPen(Qt::white);
        painter->drawText(badge, Qt::AlignCenter, text);
        right = int(badge.left()) - 8;
    }

    const int textLeft = int(circle.right()) + 12;
    // The width is clamped at zero so a very narrow row elides the text to nothing instead of
    // passing a negative width.
    const int textWidth = std::max(0, right - textLeft);
    QFont nameFont = option.font;
    nameFont.setPixelSize(15);
    nameFont.setWeight(QFont::DemiBold);
    const QVariant tag = index.data(Tag);
    const bool hasTag = tag.isValid() && !tag.isNull();
    // With a tag, the name starts 10px below the top and the tag 22px lower (10 to 30, then 32 to
    // 50 in a 60px row); without one, the 20px name line is centred.
    const int nameTop = hasTag ? row.top() + 10 : row.center().y() - 10;
    painter->setFont(nameFont);
    painter->setPen(theme.onSurface);
    const QString name = QFontMetrics(nameFont).elidedText(index.data(Name).toString(), Qt::ElideRight, textWidth);
    painter->drawText(QRect(textLeft, nameTop, textWidth, 20), Qt::AlignLeft | Qt::AlignVCenter, name);
    if (hasTag) {
        QFont tagFont = option.font;
        tagFont.setPixelSize(13);
        painter->setFont(tagFont);
        painter->setPen(theme.secondaryText);
        const QString text = QFontMetrics(tagFont).elidedText(QStringLiteral("@") + tag.toString(), Qt::ElideRight, textWidth);
        painter->drawText(QRect(textLeft, nameTop + 22, textWidth, 18), Qt::AlignLeft | Qt::AlignVCenter, text);
    }
    painter->restore();
}

} // namespace nelvik::app
