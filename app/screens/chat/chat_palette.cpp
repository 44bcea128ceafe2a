#include "screens/chat/chat_palette.h"

#include "toolkit/theme_styles.h"

#include <QToolButton>

namespace nelvik::app::chat_palette {

QToolButton* toolButton(QWidget* parent, BubbleIcons::Shape shape, const QColor& color, const char* name, int size)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(QLatin1String(name));
    // White ink on the dark ground stands for the theme's ink, grey for its secondary ink and
    // the ground's own colour for its ground, so the bars' icons stay visible in a light theme too.
    if (color == QColor(Qt::white) || color == kBackground || color == kGrey)
        ThemeStyles::follow(button, [button, shape, size, color](const AppTheme& theme) {
            const QColor ink = color == kGrey ? theme.secondaryText : color == kBackground ? theme.pageBackground : theme.onSurface;
            button->setIcon(BubbleIcons::icon(shape, ink, size));
        });
    else
        button->setIcon(BubbleIcons::icon(shape, color, size));
    button->setIconSize(QSize(size, size));
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    ThemeStyles::setStyleSheet(button, QStringLiteral("QToolButton { border: none; background: transparent; padding: 6px; }"
                                                      "QToolButton:hover { background: {hover}; border-radius: 18px; }"));
    return button;
}

} // namespace nelvik::app::chat_palette
