/*
 * Steps a value between 0 and 1 on frames scheduled through Clock, each frame moving it by the
 * elapsed share of the duration in the current direction. run starts a direction, and tick
 * advances, reschedules or finishes. stop and setValue cancel the pending frame.
 */
#include "toolkit/animation_controller.h"

#include "nelvik/core/clock.h"

#include <algorithm>

namespace nelvik::app {

// A duration below 1 ms becomes 1, which keeps the division in tick away from zero.
AnimationController::AnimationController(int durationMs, QObject* parent)
    : QObject(parent), _durationMs(std::max(1, durationMs))
{
}

AnimationController::~AnimationController()
{
    stop();
}

void AnimationController::forward()
{
    run(Status::Forward);
}

void AnimationController::reverse()
{
    run(Status::Reverse);
}

void AnimationController::stop()
{
    if (_timer != 0)
        Clock::instance().cancel(_timer);
    _timer = 0;
    if (isAnimating())
        _status = _value >= 1.0 ? Status::Completed : Status::Dismissed;
}

void AnimationController::setValue(double value)
{
    stop();
    _value = std::clamp(value, 0.0, 1.0);
    _status = _value >= 1.0 ? Status::Completed : Status::Dismissed;
    emit valueChanged(_value);
}

void AnimationController::run(Status direction)
{
    if (_timer != 0)
        Clock::instance().cancel(_timer);
    _timer = 0;
    _status = direction;
    _lastMicros = Clock::instance().nowMicrosSinceEpoch();
    _timer = Clock::instance().singleShot(kFrameMs, this, [this] { tick(); });
}

void AnimationController::tick()
{
    _timer = 0;
    const std::int64_t now = Clock::instance().nowMicrosSinceEpoch();
    // Example: with 300 ms, a frame 16 ms after the last one adds 16000 / 300000 ≈ 0.053; late
    // frames take bigger steps, so the total time stays near the duration.
    const double step = double(now - _lastMicros) / (double(_durationMs) * 1000.0);
    _lastMicros = now;
    const bool ahead = _status == Status::Forward;
    _value = std::clamp(_value + (ahead ? step : -step), 0.0, 1.0);
    const bool done = ahead ? _value >= 1.0 : _value <= 0.0;
    if (done)
        _status = ahead ? Status::Completed : Status::Dismissed;
    else
        _timer = Clock::instance().singleShot(kFrameMs, this, [this] { tick(); });
    emit valueChanged(_value);
    if (done) {
        if (ahead)
            emit completed();
        else
            emit dismissed();
    }
}

} // namespace nelvik::app
