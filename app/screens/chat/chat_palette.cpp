#include "screens/chat/chat_palette.h"

#include <QToolButton>

namespace nelvik::app::chat_palette {

QToolButton* toolButton(QWidget* parent, BubbleIcons::Shape shape, const QColor& color, const char* name, int size)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(QLatin1String(name));
    button->setIcon(BubbleIcons::icon(shape, color, size));
    button->setIconSize(QSize(size, size));
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; padding: 6px; }"
                                         "QToolButton:hover { background: rgba(255,255,255,0.08); border-radius: 18px; }"));
    return button;
}

} // namespace nelvik::app::chat_palette
