#pragma once
// Drawing helpers that the bubble kinds share: fonts, wrapped and elided text, the bubble's
// shape and its highlighted ground.

#include <QColor>
#include <QFont>
#include <QPainterPath>
#include <QRectF>
#include <QSizeF>
#include <QStringList>

#include <optional>

class QPainter;
class QTextLayout;

namespace nelvik::app::bubble_painting {

inline const QColor kLinkColor = QColor::fromRgba(0xFF1A73E8);
inline const QColor kAmber = QColor::fromRgba(0xFFFFD740);
inline const QColor kAvatarGround = QColor::fromRgba(0xFF424242);

QFont fontOf(int pixelSize, int weight = QFont::Normal, bool italic = false);
QColor withAlpha(QColor color, double alpha);
// Lays `layout` out at `width`, keeping its shaped glyphs for the draws to come; returns the
// widest line and the total height. At most `maxLines` lines are kept when it is positive.
QSizeF wrap(QTextLayout& layout, int width, int maxLines = 0);
// A text cut to `lines` lines of `width`, the last one ending in an ellipsis when cut.
QStringList elidedLines(const QString& text, const QFont& font, int width, int lines);
// Corners of 16, the bottom one on the author's side of 4.
QPainterPath bubblePath(const QRectF& rect, bool mine, double radius = 16, double tail = 4);
// `ground` (none: left clear) inside `shape`; a highlighted bubble adds the amber glow and frame.
void paintGround(QPainter& painter, const QPainterPath& shape, const std::optional<QColor>& ground, bool highlighted);
// The ink of texts on a highlighted ground: the amber grounds are light, so the bubble's white
// or light text would not be readable there, in either theme.
inline constexpr QRgb kHighlightedInk = 0xFF2B1A00;

} // namespace nelvik::app::bubble_painting
