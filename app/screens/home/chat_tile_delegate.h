#pragma once
// Paints one row of the chat list: the avatar circle, name and preview cut with an ellipsis,
// the time, the "more" button, and for the selected row a light highlight with a white bar
// along its left edge. Rows are painted, not built of widgets, so long lists stay cheap.

#include <QImage>
#include <QStyledItemDelegate>

namespace nelvik::app {

class ChatTileDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int kRowHeight = 72;
    static constexpr int kMoreButtonSize = 28;

    explicit ChatTileDelegate(QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // Where the "more" button of a row lies.
    static QRect moreButtonRect(const QRect& rowRect);
    // A circle with `image`, or with the first character of `name` in upper case ("?" for none).
    static void paintAvatar(QPainter* painter, const QRect& circle, const QString& name, const QImage& image,
                            const QColor& ground);
    static QString avatarLetter(const QString& name);
};

} // namespace nelvik::app
