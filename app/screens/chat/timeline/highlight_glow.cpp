/*
 * Keeps two clocks per row: the glow run, restarted when a highlight begins or its sequence
 * changes, and the bubble's turn toward or away from its highlighted form, restarted whenever the
 * target flips. update must be called at each rebuild with the current time; strength,
 * bubbleAmount and isRunning only read the clocks at a given time, and paint draws a glow of the
 * strength they yield.
 */
#include "screens/chat/timeline/highlight_glow.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace nelvik::app {

void HighlightGlow::update(bool isHighlighted, int highlightSequence, std::int64_t nowMicros)
{
    // Re-highlighting the same message with a new sequence restarts the glow; an unchanged state
    // leaves the run where it is.
    if (isHighlighted && (!_highlighted || highlightSequence != _sequence))
        _startMicros = nowMicros;
    const double target = isHighlighted ? 1.0 : 0.0;
    if (target != _amountTo) {
        // Starts from the current amount, so a flip mid-transition continues: highlighted at 0 and
        // cleared at 200 ms gives progress 0.5, eased 1-0.5³ = 0.875, which now eases down to 0.
        _amountFrom = bubbleAmount(nowMicros);
        _amountTo = target;
        _amountStartMicros = nowMicros;
    }
    _highlighted = isHighlighted;
    _sequence = highlightSequence;
}

double HighlightGlow::easeInOut(double t)
{
    t = std::clamp(t, 0.0, 1.0);
    // Solve x(s) = t for the curve parameter s, then return y(s).
    const double x1 = 0.42, x2 = 0.58;
    auto bezier = [](double s, double p1, double p2) {
        const double u = 1 - s;
        return 3 * u * u * s * p1 + 3 * u * s * s * p2 + s * s * s;
    };
    double lo = 0, hi = 1, s = t;
    // Thirty bisection steps narrow s to within 2⁻³⁰; x(s) rises steadily for these control
    // points, so there is one s to find.
    for (int i = 0; i < 30; ++i) {
        s = (lo + hi) / 2;
        if (bezier(s, x1, x2) < t)
            lo = s;
        else
            hi = s;
    }
    return bezier(s, 0.0, 1.0);
}

double HighlightGlow::strengthAt(double controllerValue)
{
    const double v = easeInOut(controllerValue);
    if (v < 0.15)
        return v / 0.15;
    if (v < 0.45)
        return 1.0;
    // Example: v = 0.725 lies 0.275 into the fade, giving 1 - 0.275/0.55 = 0.5.
    return std::max(0.0, 1.0 - (v - 0.45) / 0.55);
}

double HighlightGlow::strength(std::int64_t nowMicros) const
{
    if (!_highlighted)
        return 0.0;
    const double elapsedMs = double(nowMicros - _startMicros) / 1000.0;
    if (elapsedMs >= kDurationMs)
        return 0.0;
    return strengthAt(std::max(0.0, elapsedMs) / kDurationMs);
}

double HighlightGlow::bubbleAmount(std::int64_t nowMicros) const
{
    const double progress = std::clamp(double(nowMicros - _amountStartMicros) / 1000.0 / kBubbleTransitionMs, 0.0, 1.0);
    const double eased = 1.0 - std::pow(1.0 - progress, 3); // ease-out cubic
    return _amountFrom + (_amountTo - _amountFrom) * eased;
}

bool HighlightGlow::isRunning(std::int64_t nowMicros) const
{
    const bool glowing = _highlighted && double(nowMicros - _startMicros) / 1000.0 < kDurationMs;
    return glowing || double(nowMicros - _amountStartMicros) / 1000.0 < kBubbleTransitionMs;
}

void HighlightGlow::paint(QPainter& painter, const QRectF& box, double t)
{
    if (t <= 0)
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QColor blue = QColor::fromRgba(0xFF1A73E8);
    // Shadow: blur 18, spread 1, drawn as rings of falling strength.
    const int steps = 6;
    for (int i = steps; i >= 1; --i) {
        // Rings go from outermost (grow 10 px at i=6) to innermost (2.5 px), each with a higher
        // alpha toward the box; they overlap and add up near the edge into a fading halo.
        const double grow = 1 + 18.0 * i / steps / 2;
        QColor ring = blue;
        ring.setAlphaF(0.35 * t / steps * (1.0 - double(i - 1) / steps) * 1.6);
        QPainterPath path;
        path.addRoundedRect(box.adjusted(-grow, -grow, grow, grow), 18 + grow, 18 + grow);
        painter.fillPath(path, ring);
    }
    QColor fill = blue;
    fill.setAlphaF(0.16 * t);
    QPainterPath path;
    path.addRoundedRect(box, 18, 18);
    painter.fillPath(path, fill);
    painter.restore();
}

} // namespace nelvik::app
