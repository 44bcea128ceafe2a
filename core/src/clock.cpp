/*
 * Implements the time seam in three forms: a system clock backed by single-shot Qt precise timers,
 * a manual clock that keeps pending timers in a vector and fires them only from advance(), and a
 * repeating timer that re-arms one single shot per tick. A process-wide slot holds the clock that
 * tests install. Every timer takes an optional context: a destroyed non-null context skips its
 * callback, while a null context always fires.
 */
#include "nelvik/core/clock.h"

#include <QTimer>

#include <algorithm>
#include <chrono>
#include <unordered_map>
#include <vector>

namespace nelvik {

QDateTime Clock::now() const
{
    // Integer division truncates, so 1'700'000'000'123'999 µs becomes 1'700'000'000'123 ms.
    return QDateTime::fromMSecsSinceEpoch(nowMicrosSinceEpoch() / 1000);
}

namespace {

class SystemClock final : public Clock {
public:
    std::int64_t nowMicrosSinceEpoch() const override
    {
        using namespace std::chrono;
        return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
    }

    std::uint64_t singleShot(int ms, QObject* context, std::function<void()> callback) override
    {
        const std::uint64_t id = _nextId++;
        auto* timer = new QTimer;
        timer->setSingleShot(true);
        timer->setTimerType(Qt::PreciseTimer);
        QPointer<QObject> guard(context);
        const bool hasContext = context != nullptr;
        // The id is erased before the callback runs, so a cancel(id) made inside the callback
        // finds nothing. The timer is deleted later because its own signal is still being
        // delivered.
        QObject::connect(timer, &QTimer::timeout, timer, [this, id, timer, guard, hasContext, cb = std::move(callback)] {
            _timers.erase(id);
            timer->deleteLater();
            if (hasContext && !guard)
                return;
            cb();
        });
        _timers.emplace(id, timer);
        // A negative delay is clamped to zero and fires on the next timer pass.
        timer->start(std::max(0, ms));
        return id;
    }

    void cancel(std::uint64_t id) override
    {
        auto it = _timers.find(id);
        // An unknown or already fired id is ignored.
        if (it == _timers.end())
            return;
        it->second->stop();
        it->second->deleteLater();
        _timers.erase(it);
    }

private:
    std::uint64_t _nextId = 1;
    std::unordered_map<std::uint64_t, QTimer*> _timers;
};

std::shared_ptr<Clock>& installed()
{
    // Empty until a test installs a clock. While it is empty, instance() falls back to the static
    // system clock, and install(nullptr) returns to it.
    static std::shared_ptr<Clock> clock;
    return clock;
}

} // namespace

Clock& Clock::instance()
{
    if (auto& c = installed())
        return *c;
    static SystemClock system;
    return system;
}

void Clock::install(std::shared_ptr<Clock> clock)
{
    installed() = std::move(clock);
}

struct ManualClock::Pending {
    std::uint64_t id;
    std::int64_t due;
    QPointer<QObject> context;
    bool hasContext;
    std::function<void()> callback;
};

ManualClock::ManualClock(std::int64_t startMicros)
    : _now(startMicros), _pending(std::make_unique<std::vector<Pending>>())
{
}

ManualClock::~ManualClock() = default;

std::uint64_t ManualClock::singleShot(int ms, QObject* context, std::function<void()> callback)
{
    const std::uint64_t id = _nextId++;
    // The due time is in microseconds: a delay of 5 ms at _now gives _now + 5000, and a negative
    // delay is due at once.
    _pending->push_back(Pending{id, _now + std::int64_t(std::max(0, ms)) * 1000, QPointer<QObject>(context),
                                context != nullptr, std::move(callback)});
    return id;
}

void ManualClock::cancel(std::uint64_t id)
{
    std::erase_if(*_pending, [id](const Pending& p) { return p.id == id; });
}

int ManualClock::pendingTimers() const
{
    return int(_pending->size());
}

void ManualClock::advance(int ms)
{
    const std::int64_t target = _now + std::int64_t(ms) * 1000;
    // Fire due timers in due order; a callback may add new timers that are also due.
    for (;;) {
        auto it = std::min_element(_pending->begin(), _pending->end(),
                                   [](const Pending& a, const Pending& b) {
                                       // Timers with equal due times fire in id order, which is
                                       // the order they were scheduled.
                                       return a.due != b.due ? a.due < b.due : a.id < b.id;
                                   });
        // The search runs again on each pass because a callback may add or cancel timers. A timer
        // due exactly at the target still fires.
        if (it == _pending->end() || it->due > target)
            break;
        Pending next = std::move(*it);
        _pending->erase(it);
        // Time steps to each timer's due moment before its callback, so the callback reads its own
        // firing time, and it never moves backwards.
        _now = std::max(_now, next.due);
        if (next.hasContext && !next.context)
            continue;
        next.callback();
    }
    // Time ends at the target even when no timer was due.
    _now = target;
}

void RepeatingTimer::start(int intervalMs, std::function<void()> tick)
{
    stop();
    _interval = intervalMs;
    _tick = std::move(tick);
    arm();
}

void RepeatingTimer::stop()
{
    if (_id != 0)
        Clock::instance().cancel(_id);
    _id = 0;
}

void RepeatingTimer::arm()
{
    // The context is this timer, so ticks stop once it is destroyed. The next shot is armed before
    // tick runs, so tick can call stop() to cancel it.
    _id = Clock::instance().singleShot(_interval, this, [this] {
        _id = 0;
        arm();
        if (_tick)
            _tick();
    });
}

} // namespace nelvik
