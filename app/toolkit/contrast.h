#pragma once
// Contrast of an ink on its ground by the WCAG 2 formula, and the mend for an ink that a
// ground leaves unreadable. Translucent inks are judged as painted: blended over the ground.

#include <QColor>

namespace nelvik::app::contrast {

// What the eye needs: body text 4.5:1, icons and large text 3:1. A colour that a design fixes
// is kept down to kLegible; below that it cannot be read and is mended.
inline constexpr double kText = 4.5;
inline constexpr double kIcon = 3.0;
inline constexpr double kLegible = 3.0;

// `top` painted over the opaque `ground`.
QColor over(const QColor& top, const QColor& ground);
// Relative luminance 0..1 of an opaque colour.
double luminance(const QColor& color);
// The ratio (1..21) of `ink`, blended over the opaque `ground`, to that ground.
double ratio(const QColor& ink, const QColor& ground);
// `ink` when it reaches `minimum` on `ground`; otherwise the least change of it, mixed towards
// black or white (whichever gets there sooner), that does. The result is opaque when mended.
QColor readable(const QColor& ink, const QColor& ground, double minimum);
// A colour that a design fixes: `ink` while it can be read on `ground` (kLegible), else
// readable() at `minimum`.
QColor keptOrMended(const QColor& ink, const QColor& ground, double minimum);
// `ink` at the least opacity from `alpha` up that reaches `minimum` on `ground` (full `ink`
// when even that does not): the faint ink of a design kept where it reads.
QColor faintest(const QColor& ink, double alpha, const QColor& ground, double minimum);

} // namespace nelvik::app::contrast
