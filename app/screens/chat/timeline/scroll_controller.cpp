/*
 * Forwards position queries and jumps to the attached list view, and reports 0 while no view is
 * attached. Animated scrolls run on a 16 ms repeating timer that moves from the start offset to
 * the target by the eased fraction of elapsed clock time. A jump, a new animation or detaching the
 * view stops any running animation.
 */
#include "screens/chat/timeline/scroll_controller.h"

#include <algorithm>
#include <cmath>

namespace nelvik::app {

ScrollController::ScrollController(QObject* parent) : QObject(parent), _animation(this) {}

ScrollController::~ScrollController() = default;

void ScrollController::attach(Client* client)
{
    _client = client;
}

void ScrollController::detach(Client* client)
{
    // Only the view that is attached now can detach, so a stale view leaving after another one
    // attached keeps the new one in place.
    if (_client == client) {
        _animation.stop();
        _client = nullptr;
    }
}

double ScrollController::offset() const
{
    return _client ? _client->scrollOffset() : 0.0;
}

double ScrollController::maxScrollExtent() const
{
    return _client ? _client->maxScrollExtent() : 0.0;
}

double ScrollController::viewportHeight() const
{
    return _client ? _client->viewportHeight() : 0.0;
}

void ScrollController::jumpTo(double offset)
{
    _animation.stop();
    if (_client)
        _client->setScrollOffset(offset);
}

double ScrollController::transform(Curve curve, double t)
{
    t = std::clamp(t, 0.0, 1.0);
    switch (curve) {
    case Curve::EaseOut:
        return 1.0 - (1.0 - t) * (1.0 - t);
    case Curve::EaseOutCubic:
        return 1.0 - std::pow(1.0 - t, 3);
    case Curve::EaseInOutCubic:
        // For example t = 0.25 gives 4·0.015625 = 0.0625, and t = 0.75 gives 1 − 0.125/2 = 0.9375,
        // symmetric around the midpoint.
        return t < 0.5 ? 4 * t * t * t : 1.0 - std::pow(-2 * t + 2, 3) / 2;
    }
    return t;
}

void ScrollController::animateTo(double offset, int durationMs, Curve curve)
{
    if (!_client)
        return;
    _animation.stop();
    _from = _client->scrollOffset();
    _to = offset;
    // Held to at least 1 ms so the fraction below never divides by zero.
    _durationMs = std::max(durationMs, 1);
    _curve = curve;
    _startMicros = Clock::instance().nowMicrosSinceEpoch();
    _animation.start(16, [this] {
        if (!_client) {
            _animation.stop();
            return;
        }
        // Clock microseconds become milliseconds: with 300 ms and 150 ms elapsed, t = 0.5 and
        // EaseOut moves 0.75 of the way; past the end transform clamps t, so the last tick lands
        // exactly on _to.
        const double elapsed = double(Clock::instance().nowMicrosSinceEpoch() - _startMicros) / 1000.0;
        const double t = elapsed / _durationMs;
        _client->setScrollOffset(_from + (_to - _from) * transform(_curve, t));
        if (t >= 1.0)
            _animation.stop();
    });
}

} // namespace nelvik::app
