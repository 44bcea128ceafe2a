#pragma once
// A 0..1 animation value driven by the clock seam (frames every 16 ms), so tests step it with
// the manual clock. forward() runs towards 1, reverse() back towards 0 from wherever it is.

#include <QEasingCurve>
#include <QObject>

#include <cstdint>

namespace nelvik::app {

class AnimationController : public QObject {
    Q_OBJECT
public:
    enum class Status { Dismissed, Forward, Reverse, Completed };

    explicit AnimationController(int durationMs, QObject* parent = nullptr);
    ~AnimationController() override;

    int duration() const { return _durationMs; }
    double value() const { return _value; }
    // The value through a curve, e.g. transformed(QEasingCurve::OutCubic).
    double transformed(const QEasingCurve& curve) const { return curve.valueForProgress(_value); }
    Status status() const { return _status; }
    bool isAnimating() const { return _status == Status::Forward || _status == Status::Reverse; }

    void forward();
    void reverse();
    void stop();
    void setValue(double value);

    static constexpr int kFrameMs = 16;

signals:
    void valueChanged(double value);
    void completed(); // reached 1 going forward
    void dismissed(); // reached 0 going backwards

private:
    void run(Status direction);
    void tick();

    int _durationMs;
    double _value = 0.0;
    Status _status = Status::Dismissed;
    std::int64_t _lastMicros = 0;
    std::uint64_t _timer = 0;
};

} // namespace nelvik::app
