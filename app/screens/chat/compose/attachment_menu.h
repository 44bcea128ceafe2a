#pragma once
// The sheet behind the paper-clip: the title "Прикрепить" and one row of four tiles (photo,
// poll, audio, file). A tap closes the sheet first, then hands the tile to Attachments.

#include "screens/chat/compose/attachments.h"

#include <QColor>
#include <QIcon>
#include <QString>

#include <functional>

class QWidget;

namespace nelvik::app {

class BottomSheet;

class AttachmentMenu {
public:
    AttachmentMenu() = delete;
    static constexpr int kHeight = 280;

    static BottomSheet* open(QWidget* context, Attachments* attachments);
    // One tile: a round icon on a circle of `color` at 15 % opacity and the label under it.
    static QWidget* _buildAttachmentItem(const QColor& color, const QIcon& icon, const QString& label,
                                         std::function<void()> onTap, QWidget* parent);
};

} // namespace nelvik::app
