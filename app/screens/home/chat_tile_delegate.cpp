/*
 * Paints chat rows from the ChatListModel behind the index, so it draws nothing for any other
 * model. Left to right, a row holds the avatar circle 14 px in, the name and preview column, the
 * time, and the "more" button 8 px from the right edge. The text column shrinks to leave room for
 * the time. moreButtonRect and paintAvatar are static so the home screen can hit-test the button
 * and draw its header avatar with the same geometry and look.
 */
#include "screens/home/chat_tile_delegate.h"

#include "screens/auth/account_icons.h"
#include "screens/home/chat_list_model.h"
#include "toolkit/theme_styles.h"

#include <QPainter>
#include <QPainterPath>

namespace nelvik::app {

ChatTileDelegate::ChatTileDelegate(QObject* parent) : QStyledItemDelegate(parent) {}

QSize ChatTileDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const
{
    // Every row gets the same height, which lets the list use uniform item sizes.
    return {option.rect.width(), kRowHeight};
}

QRect ChatTileDelegate::moreButtonRect(const QRect& rowRect)
{
    // For a row at x 0 that is 320 wide, right() is 319, so the 28 px button spans x 283 to 310,
    // centred vertically on the row.
    return {rowRect.right() - 8 - kMoreButtonSize, rowRect.center().y() - kMoreButtonSize / 2, kMoreButtonSize,
            kMoreButtonSize};
}

QString ChatTileDelegate::avatarLetter(const QString& name)
{
    if (name.isEmpty())
        return QStringLiteral("?");
    // A whole character, also when it lies outside the basic plane.
    const int length = name.at(0).isHighSurrogate() && name.size() > 1 ? 2 : 1;
    return name.left(length).toUpper();
}

void ChatTileDelegate::paintAvatar(QPainter* painter, const QRect& circle, const QString& name, const QImage& image,
                                   const QColor& ground)
{
    // save/restore keeps the clip, hints, font and pen from leaking into the caller's painting.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    clip.addEllipse(QRectF(circle));
    if (!image.isNull()) {
        painter->setClipPath(clip);
        // Expanding scale covers the whole circle. For example, 200×100 into 48×48 becomes 96×48,
        // and the clip cuts off the sides.
        const QSize scaled = image.size().scaled(circle.size(), Qt::KeepAspectRatioByExpanding);
        // The +1 offsets QRect::center rounding down on even sizes. A circle at x 14, 48 wide, has
        // centre 37, and 37 - 24 + 1 = 14, so a 48 px picture starts exactly at the circle's left
        // edge.
        const QRect target(circle.center().x() - scaled.width() / 2 + 1, circle.center().y() - scaled.height() / 2 + 1,
                           scaled.width(), scaled.height());
        painter->setRenderHint(QPainter::SmoothPixmapTransform);
        painter->drawImage(target, image);
    } else {
        painter->fillPath(clip, ground);
        QFont font = painter->font();
        // The letter is two fifths of the circle's height: 96/5 gives 19 px in a 48 px circle.
        font.setPixelSize(circle.height() * 2 / 5);
        font.setBold(true);
        painter->setFont(font);
        // White on the accent, dark where the accent is too light for it.
        painter->setPen(AppTheme::onAccent(ground));
        painter->drawText(circle, Qt::AlignCenter, avatarLetter(name));
    }
    painter->restore();
}

void ChatTileDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // A different model, or a row beyond the chats, draws nothing at all.
    const auto* model = qobject_cast<const ChatListModel*>(index.model());
    const Chat* chat = model ? model->chatAt(index.row()) : nullptr;
    if (!chat)
        return;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QRect row = option.rect;
    // Selection comes from the model role, not from the view's selection model, since the list is
    // given no selection.
    const bool selected = index.data(ChatListModel::SelectedRole).toBool();
    // The theme in force, not the view's palette: a view with a style sheet of its own keeps
    // the palette it was polished with, so rows would stay in the colours of an earlier theme.
    const AppTheme& theme = ThemeStyles::current();
    const QColor ink = theme.onBackground;
    // White marks the selection on a dark ground; on a light one white would vanish, so the
    // row takes the ink and the accent instead.
    const bool dark = theme.isDark;
    const QColor selectedInk = dark ? QColor(Qt::white) : ink;
    if (selected) {
        QColor highlight = dark ? QColor(Qt::white) : ink;
        // A faint wash: 8% white on dark, 6% ink on light.
        highlight.setAlphaF(dark ? 0.08 : 0.06);
        painter->fillRect(row, highlight);
        // A 3 px bar along the row's left edge, in white on dark or in the accent on light.
        painter->fillRect(QRect(row.left(), row.top(), 3, row.height()),
                          dark ? QColor(Qt::white) : theme.primary);
    } else if (option.state & QStyle::State_MouseOver) {
        QColor hover = ink;
        hover.setAlphaF(0.04);
        painter->fillRect(row, hover);
    }

    // A 48 px circle centred vertically; in a 72 px row its top lies 12 px below the row's top.
    const QRect circle(row.left() + 14, row.center().y() - 24, 48, 48);
    const QString avatarUrl = index.data(ChatListModel::AvatarUrlRole).toString();
    // Asking for the avatar may start its download. The row repaints when the model's dataChanged
    // arrives.
    paintAvatar(painter, circle, chat->name, model->avatar(avatarUrl), theme.primary);

    const QRect more = moreButtonRect(row);
    const QString time = index.data(ChatListModel::TimeTextRole).toString();
    QFont small = option.font;
    small.setPixelSize(12);
    // The 4 px added to the measured advance keeps the time clear of the text column.
    const int timeWidth = time.isEmpty() ? 0 : QFontMetrics(small).horizontalAdvance(time) + 4;
    const int textLeft = circle.right() + 12;
    // For a 320 px row at x 0, textLeft is 61 + 12 = 73 and the button starts at 283. A time 26 px
    // wide gives timeWidth 30, so textRight is 283 - 6 - 30 - 6 = 241, which leaves 168 px for the
    // name and preview.
    const int textRight = more.left() - 6 - timeWidth - (timeWidth ? 6 : 0);
    // Clamped so a very narrow row elides to nothing instead of getting a negative width.
    const int textWidth = std::max(0, textRight - textLeft);

    QFont nameFont = option.font;
    nameFont.setPixelSize(15);
    nameFont.setWeight(selected ? QFont::Bold : QFont::DemiBold);
    painter->setFont(nameFont);
    QColor nameColor = selected ? selectedInk : ink;
    // Unselected names are slightly faded so the selected one stands out.
    if (!selected)
        nameColor.setAlphaF(0.85);
    painter->setPen(nameColor);
    const QString name = QFontMetrics(nameFont).elidedText(chat->name, Qt::ElideRight, textWidth);
    // The name line starts 14 px down and the preview 38 px down, giving two text lines inside the
    // 72 px row.
    painter->drawText(QRect(textLeft, row.top() + 14, textWidth, 22), Qt::AlignLeft | Qt::AlignVCenter, name);

    QFont previewFont = option.font;
    previewFont.setPixelSize(13);
    painter->setFont(previewFont);
    const QColor dim = theme.secondaryText;
    painter->setPen(dim);
    // One line: line breaks of a text message become spaces.
    QString previewText = index.data(ChatListModel::PreviewRole).toString();
    previewText.replace(QLatin1Char('\n'), QLatin1Char(' '));
    const QString preview = QFontMetrics(previewFont).elidedText(previewText, Qt::ElideRight, textWidth);
    painter->drawText(QRect(textLeft, row.top() + 38, textWidth, 20), Qt::AlignLeft | Qt::AlignVCenter, preview);

    if (!time.isEmpty()) {
        painter->setFont(small);
        painter->setPen(dim);
        // The time is right-aligned in its column, which ends 6 px before the button, and is
        // centred on the full row height.
        painter->drawText(QRect(more.left() - 6 - timeWidth, row.top(), timeWidth, row.height()),
                          Qt::AlignRight | Qt::AlignVCenter, time);
    }
    // The icon is inset 4 px inside the button and rendered at the device's pixel ratio so it
    // stays sharp.
    painter->drawPixmap(more.adjusted(4, 4, -4, -4),
                        AccountIcons::pixmap(AccountIcons::Glyph::MoreVertical, kMoreButtonSize - 8, dim,
                                             painter->device()->devicePixelRatioF()));
    painter->restore();
}

} // namespace nelvik::app
