#pragma once
// The one seam for time: every timer and every "now" of the app goes through Clock, so
// tests replace it with a manual clock and drive 1 s, 2 s or 3 s behaviours without sleeping.

#include <QDateTime>
#include <QObject>
#include <QPointer>

#include <cstdint>
#include <functional>
#include <memory>

namespace nelvik {

class Clock {
public:
    virtual ~Clock() = default;

    // Wall-clock time with microseconds (QDateTime only keeps milliseconds).
    virtual std::int64_t nowMicrosSinceEpoch() const = 0;
    QDateTime now() const;

    // Runs `callback` once after `ms` milliseconds, unless `context` is gone by then.
    // The returned id cancels it with cancel().
    virtual std::uint64_t singleShot(int ms, QObject* context, std::function<void()> callback) = 0;
    virtual void cancel(std::uint64_t id) = 0;

    // The process-wide clock: the system clock unless a test installed another.
    static Clock& instance();
    // Installs `clock` for the process (tests); nullptr restores the system clock.
    static void install(std::shared_ptr<Clock> clock);
};

// A clock for tests: time stands still until advance() moves it and fires due timers in order.
class ManualClock final : public Clock {
public:
    explicit ManualClock(std::int64_t startMicros = 1'700'000'000'000'000);
    ~ManualClock() override;

    std::int64_t nowMicrosSinceEpoch() const override { return _now; }
    std::uint64_t singleShot(int ms, QObject* context, std::function<void()> callback) override;
    void cancel(std::uint64_t id) override;

    void advance(int ms);
    void setNow(std::int64_t micros) { _now = micros; }
    int pendingTimers() const;

private:
    struct Pending;
    std::int64_t _now;
    std::uint64_t _nextId = 1;
    std::unique_ptr<std::vector<Pending>> _pending;
};

// A repeating timer on the clock seam (used for polling).
class RepeatingTimer : public QObject {
    Q_OBJECT
public:
    explicit RepeatingTimer(QObject* parent = nullptr) : QObject(parent) {}
    ~RepeatingTimer() override { stop(); }
    void start(int intervalMs, std::function<void()> tick);
    void stop();
    bool isActive() const { return _id != 0; }

private:
    void arm();
    int _interval = 0;
    std::uint64_t _id = 0;
    std::function<void()> _tick;
};

} // namespace nelvik
