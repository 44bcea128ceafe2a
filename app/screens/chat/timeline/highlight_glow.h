#pragma once
// The glow that marks a jump target for a moment: a 1600 ms run whose strength rises over
// the first 15 %, holds for 30 % and fades over the last 55 % (after an ease-in-out curve).
// A new highlight sequence restarts the run, so the same message can glow again.
// The bubble itself turns to its amber form and back in 400 ms (ease-out cubic) as the
// highlight comes and goes, from wherever it was.

#include <QColor>
#include <QString>

#include <cstdint>

class QPainter;
class QRectF;

namespace nelvik::app {

class HighlightGlow {
public:
    static constexpr int kDurationMs = 1600;
    static constexpr int kBubbleTransitionMs = 400;

    // Follows the list's highlight state at every rebuild; `nowMicros` from the clock seam.
    void update(bool isHighlighted, int highlightSequence, std::int64_t nowMicros);
    // The strength 0..1 at `nowMicros` (0 when not highlighted).
    double strength(std::int64_t nowMicros) const;
    // How far (0..1) the bubble has turned to its highlighted form at `nowMicros`.
    double bubbleAmount(std::int64_t nowMicros) const;
    // The glow or the bubble's transition still moves.
    bool isRunning(std::int64_t nowMicros) const;

    // The strength for a controller value 0..1.
    static double strengthAt(double controllerValue);
    // The standard ease-in-out curve: the cubic Bézier (0.42, 0), (0.58, 1).
    static double easeInOut(double t);
    // The box around a row: a blue fill at 16 % and a blue shadow at 35 % of `t`.
    static void paint(QPainter& painter, const QRectF& box, double t);

private:
    bool _highlighted = false;
    int _sequence = -1;
    std::int64_t _startMicros = 0;
    double _amountFrom = 0.0;
    double _amountTo = 0.0;
    std::int64_t _amountStartMicros = 0;
};

} // namespace nelvik::app
