/*
 * Computes the WCAG 2 contrast ratio and searches over it. over() first composites translucent
 * inks onto the ground, so every ratio compares opaque colours. readable() mends an ink by mixing
 * it towards black or white in 1% steps, and keptOrMended() adds a lower threshold for keeping it.
 * faintest() raises alpha in 1% steps instead of changing the colour.
 */
#include "toolkit/contrast.h"

#include <algorithm>
#include <cmath>

namespace nelvik::app::contrast {

namespace {
double linearChannel(double c)
{
    return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

QColor mixOpaque(const QColor& from, const QColor& to, double t)
{
    return QColor::fromRgbF(float(from.redF() + (to.redF() - from.redF()) * t),
                            float(from.greenF() + (to.greenF() - from.greenF()) * t),
                            float(from.blueF() + (to.blueF() - from.blueF()) * t));
}
} // namespace

QColor over(const QColor& top, const QColor& ground)
{
    const double a = top.alphaF();
    return QColor::fromRgbF(float(top.redF() * a + ground.redF() * (1 - a)), float(top.greenF() * a + ground.greenF() * (1 - a)),
                            float(top.blueF() * a + ground.blueF() * (1 - a)));
}

double luminance(const QColor& color)
{
    return 0.2126 * linearChannel(color.redF()) + 0.7152 * linearChannel(color.greenF()) + 0.0722 * linearChannel(color.blueF());
}

double ratio(const QColor& ink, const QColor& ground)
{
    const double a = luminance(over(ink, ground));
    const double b = luminance(ground);
    // White on black gives (1 + 0.05) / (0 + 0.05) = 21; equal colours give 1.
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

QColor readable(const QColor& ink, const QColor& ground, double minimum)
{
    if (ratio(ink, ground) >= minimum)
        return ink;
    const QColor painted = over(ink, ground);
    // Steps of 1 %: the first mix that reads, on the side of the ground that allows it.
    for (int step = 1; step <= 100; ++step) {
        const double t = step / 100.0;
        // Black is tried before white at each step, so when both read at the same step the darker
        // mix wins.
        for (const QColor& end : {QColor(Qt::black), QColor(Qt::white)}) {
            const QColor candidate = mixOpaque(painted, end, t);
            if (ratio(candidate, ground) >= minimum)
                return candidate;
        }
    }
    // Reached only when neither pure black nor pure white gets there; grounds above that luminance
    // get black.
    return luminance(ground) > 0.18 ? QColor(Qt::black) : QColor(Qt::white);
}

QColor keptOrMended(const QColor& ink, const QColor& ground, double minimum)
{
    return ratio(ink, ground) >= kLegible ? ink : readable(ink, ground, minimum);
}

QColor faintest(const QColor& ink, double alpha, const QColor& ground, double minimum)
{
    // Alpha 1.0 itself is not tried in the loop; the full-opacity fallback below covers it.
    for (double a = alpha; a < 1.0; a += 0.01) {
        QColor candidate = ink;
        candidate.setAlphaF(float(a));
        if (ratio(candidate, ground) >= minimum)
            return candidate;
    }
    QColor full = ink;
    full.setAlphaF(1.0f);
    return full;
}

} // namespace nelvik::app::contrast
