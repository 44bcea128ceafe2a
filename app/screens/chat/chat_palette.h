#pragma once
// The colours and the flat icon button that the conversation screen's widgets share.

#include "widgets/message_bubble/bubble_icons.h"

#include <QColor>

class QToolButton;
class QWidget;

namespace nelvik::app {

namespace chat_palette {
inline const QColor kBackground = QColor::fromRgba(0xFF0D0A0A);
inline const QColor kAccentBlue = QColor::fromRgba(0xFF1A73E8);
inline const QColor kGrey = QColor::fromRgba(0xFF9E9E9E);
// The microphone control at rest, and red: a destructive menu entry, the control recording.
inline const QColor kRecorderIdleGround = QColor::fromRgba(0xFF282828);
inline const QColor kRecorderIdleInk = QColor::fromRgba(0xFFBDBDBD);
inline const QColor kRed = QColor::fromRgba(0xFFF44336);

// A borderless round-hover icon button named `name`.
QToolButton* toolButton(QWidget* parent, BubbleIcons::Shape shape, const QColor& color, const char* name, int size = 22);
} // namespace chat_palette

} // namespace nelvik::app
