#pragma once
// Drawing helpers that the bubble kinds share: fonts, wrapped and elided text, the bubble's
// shape and its highlighted ground.

#include <QColor>
#include <QFont>
#include <QPainterPath>
#include <QRect>
#include <QRectF>
#include <QSizeF>
#include <QStringList>

#include <optional>

class QPainter;
class QTextLayout;

namespace nelvik::app::bubble_painting {

QFont fontOf(int pixelSize, int weight = QFont::Normal, bool italic = false);
// The advance of a short text that repeats from bubble to bubble (a time, a label, a name),
// shaped once per font and then remembered (at most a few thousand of them).
int advanceOf(const QString& text, const QFont& font);
// QFontMetrics(font).height(), kept.
int lineHeightOf(const QFont& font);
// Draws such a text in the painter's font and pen, its baseline starting at `baseline`, from
// glyphs shaped once per font (as drawText(baseline, text) would draw it).
void drawLabel(QPainter& painter, QPointF baseline, const QString& text);
QColor withAlpha(QColor color, double alpha);
// `from` turned `t` (0..1) of the way to `to`, alpha included.
QColor mix(const QColor& from, const QColor& to, double t);
// Lays `layout` out at `width`, keeping its shaped glyphs for the draws to come; returns the
// widest line and the total height. At most `maxLines` lines are kept when it is positive.
QSizeF wrap(QTextLayout& layout, int width, int maxLines = 0);
// A text cut to `lines` lines of `width`, the last one ending in an ellipsis when cut.
QStringList elidedLines(const QString& text, const QFont& font, int width, int lines);
// A bubble's corners, and its bottom one on the author's side.
constexpr int kCornerRadius = 16;
constexpr int kTailRadius = 4;
QPainterPath bubblePath(const QRectF& rect, bool mine, double radius = kCornerRadius, double tail = kTailRadius);
// Whether `painter` puts whole logical pixels on whole device pixels (no scale, turn or part of
// a pixel), so that a picture made once stands in exactly for what it would draw again.
bool mapsWholePixels(const QPainter& painter);
// The device pixels to a logical one of such a painter.
int wholePixelRatio(const QPainter& painter);
// Fills bubblePath(rect, mine) with `color`, as fillPath would: its corners from pictures made
// once per colour, the rest as plain rectangles.
void fillBubble(QPainter& painter, const QRect& rect, bool mine, const QColor& color);
// `ground` (none: left clear) inside `shape`; a highlighted bubble adds the glow and frame in
// `frame`, at the strength `highlight` (0..1) of the highlight transition.
void paintGround(QPainter& painter, const QPainterPath& shape, const std::optional<QColor>& ground, double highlight,
                 const QColor& frame);
// The same for the bubble shape of `bubble`.
void paintGround(QPainter& painter, const QRect& bubble, bool mine, const std::optional<QColor>& ground, double highlight,
                 const QColor& frame);

} // namespace nelvik::app::bubble_painting
