#pragma once
// Paints one member row of the group information dialog: a grey circle with the name's
// initial, the name with "@tag" under it, and the purple "Вы" badge on the user's own row.
// Rows are painted, not built from widgets, so a group of hundreds stays light.

#include <QStyledItemDelegate>

namespace nelvik::app {

class MemberRowDelegate : public QStyledItemDelegate {
public:
    enum Role { Initial = Qt::UserRole + 1, Name, Tag, IsMe, ProfileId };
    static constexpr int kRowHeight = 60;

    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

} // namespace nelvik::app
