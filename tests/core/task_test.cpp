// The async core: exceptions through awaits, detached tasks, the screen guard, the clock seam.

#include "nelvik/core/awaitables.h"
#include "nelvik/core/clock.h"
#include "nelvik/core/errors.h"
#include "nelvik/core/guard.h"
#include "nelvik/core/suspension.h"
#include "nelvik/core/task.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

using namespace nelvik;

namespace {

// Gives the tests a two-argument signal; signal() awaits it and hands its arguments back as a
// tuple.
class Emitter : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
signals:
    void fired(int value, QString text);
};

// Always throws after the delay, so no int is ever produced; the callers use it to send an
// exception up through their awaits.
Task<int> failAfter(int ms, QString message)
{
    co_await delay(ms);
    throw Error(message);
}

Task<int> middle(int ms)
{
    // The exception from failAfter comes out at this co_await, so v + 1 is never reached and
    // middle passes the exception on to its own awaiter.
    const int v = co_await failAfter(ms, QStringLiteral("глубокая ошибка"));
    co_return v + 1;
}

Task<QString> outer(int ms)
{
    try {
        co_await middle(ms);
    } catch (const Error& e) {
        // e.text() yields the message prefixed with "Exception: ", as the test below expects.
        co_return e.text();
    }
    co_return QStringLiteral("no error");
}

// Finishes without suspending, so a task that awaits it should carry on without yielding.
Task<int> immediate(int v)
{
    co_return v * 2;
}

// Suspends on a delay, then on a signal, inside a task that awaits another.
Task<void> twoSteps(Emitter* emitter)
{
    co_await delay(10);
    co_await nelvik::signal(emitter, &Emitter::fired);
}

// immediate does not suspend, twoSteps suspends twice (on its delay, then on the signal) and the
// final delay suspends once more: three suspensions in all.
Task<void> chain(Emitter* emitter)
{
    co_await immediate(1);
    co_await twoSteps(emitter);
    co_await delay(10);
}

// Counts the notifications that SuspensionScope sends for the work it follows.
struct CountingWatcher : SuspensionWatcher {
    int suspended_ = 0;
    int resumed_ = 0;
    void suspended() override { ++suspended_; }
    void resumed() override { ++resumed_; }
};

} // namespace

class TaskTest : public QObject {
    Q_OBJECT
private slots:
    // Each test gets a fresh ManualClock, so delays and timers move only when the test calls
    // advance. cleanup uninstalls it by passing nullptr.
    void init()
    {
        _clock = std::make_shared<ManualClock>();
        Clock::install(_clock);
    }
    void cleanup() { Clock::install(nullptr); }

    void exceptionTravelsThroughSeveralAwaits()
    {
        auto task = outer(1000);
        // The delay is 1000 ms. At 999 ms nothing has fired; the next millisecond resumes
        // failAfter, which throws, and the error passes through middle into outer's catch, so
        // outer finishes.
        QVERIFY(!task.isReady());
        _clock->advance(999);
        QVERIFY(!task.isReady());
        _clock->advance(1);
        QVERIFY(task.isReady());
        QString result;
        // task is already ready, so the await inside collect completes without suspending and
        // detach runs collect through to its end before the comparison.
        auto collect = [&]() -> Task<void> { result = co_await std::move(task); };
        collect().detach();
        QCOMPARE(result, QStringLiteral("Exception: глубокая ошибка"));
    }

    void readyTaskIsAwaitedWithoutSuspending()
    {
        int result = 0;
        auto run = [&]() -> Task<void> { result = co_await immediate(21); };
        auto t = run();
        // The whole chain runs when run() is called, so both the task and result are settled
        // without any clock advance.
        QVERIFY(t.isReady());
        QCOMPARE(result, 42);
    }

    void failingDetachedTaskIsLoggedNotThrown()
    {
        // Declares the warning as expected output, so the logged failure of the detached task does
        // not show up as an unexpected message.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Exception: отказ"));
        failAfter(10, QStringLiteral("отказ")).detach();
        _clock->advance(10); // must not throw into the caller or the event loop
    }

    void droppedTaskStillRunsToItsEnd()
    {
        bool done = false;
        // A coroutine lambda's captures live in the closure, not in the frame: the closure
        // must outlive the suspended coroutine.
        auto body = [&]() -> Task<void> {
            co_await delay(50);
            done = true;
        };
        {
            // t is destroyed while its coroutine is suspended on the delay; the timer still
            // resumes the frame, and pendingTimers being 0 afterwards shows that nothing was left
            // scheduled.
            auto t = body();
        } // dropped: the coroutine frame now owns itself
        _clock->advance(50);
        QVERIFY(done);
        QCOMPARE(_clock->pendingTimers(), 0);
    }

    void guardStopsWorkForADestroyedObject()
    {
        auto* screen = new QObject;
        bool touched = false;
        bool returnedEarly = false;
        auto run = [&](QObject* self) -> Task<void> {
            // The guard is taken before the suspension; after the resume it reads false once self
            // has been deleted.
            Guard guard(self);
            co_await delay(100);
            if (!guard) {
                returnedEarly = true;
                co_return;
            }
            touched = true;
        };
        run(screen).detach();
        // The screen is deleted while run is suspended, before its 100 ms delay fires.
        delete screen;
        _clock->advance(100);
        QVERIFY(returnedEarly);
        QVERIFY(!touched);
    }


    // Retiring reaches everything the object holds, restoring undoes it however often it was
    // retired, and an object made where a retired one was destroyed starts out shown.
    void retiredObjectsAndWhatTheyHoldAreNotShown()
    {
        QObject page;
        // inner is two levels below page, and other is unrelated to it, so retiring page should
        // reach inner but leave other shown.
        auto* inner = new QObject(new QObject(&page));
        QObject other;
        QVERIFY(Guard::isShown(inner));
        Guard::retire(&page);
        Guard::retire(&page);
        QVERIFY(!Guard::isShown(&page));
        QVERIFY(!Guard::isShown(inner));
        QVERIFY(Guard::isShown(&other));
        Guard::restore(&page);
        QVERIFY(Guard::isShown(inner));
        // A null pointer counts as not shown.
        QVERIFY(!Guard::isShown(nullptr));

        // Placement new builds the next object at the very address of the destroyed retired one,
        // so isShown must not rely on the address alone once an object has been destroyed.
        alignas(QObject) unsigned char place[sizeof(QObject)];
        auto* leaving = new (place) QObject;
        Guard::retire(leaving);
        QVERIFY(!Guard::isShown(leaving));
        leaving->~QObject();
        auto* next = new (place) QObject;
        QVERIFY(Guard::isShown(next));
        next->~QObject();
    }
    // The scope follows the work it started through every co_await, and only that work: a
    // coroutine started outside it and resumed by code inside it is not counted.
    void suspensionsAreCountedForTheWorkOfTheScope()
    {
        Emitter emitter;
        auto watcher = std::make_shared<CountingWatcher>();
        // The lambda is called at once, before the scope opens, so its suspension on the signal is
        // not counted.
        auto outside = [](Emitter* e) -> Task<void> { co_await nelvik::signal(e, &Emitter::fired); }(&emitter);
        Task<void> inside;
        {
            SuspensionScope scope(watcher);
            inside = chain(&emitter);
        }
        QVERIFY(!SuspensionScope::current());
        // Inside the scope chain runs until twoSteps' delay: the first suspension, because
        // immediate did not suspend.
        QCOMPARE(watcher->suspended_, 1);
        _clock->advance(10);
        // After 10 ms twoSteps resumes and suspends on the signal: the second suspension.
        QCOMPARE(watcher->suspended_, 2);
        {
            SuspensionScope scope(watcher);
            // The emission resumes both outside and twoSteps. twoSteps returns into chain, which
            // suspends on its last delay and counts as the third suspension; outside finishes
            // without any further count.
            emit emitter.fired(1, QString()); // resumes both; only the scope's own counts
        }
        QVERIFY(outside.isReady());
        QCOMPARE(watcher->suspended_, 3);
        _clock->advance(10);
        QVERIFY(inside.isReady());
        // The last resume finishes chain without suspending again, so the counts stay at 3 each.
        QCOMPARE(watcher->suspended_, 3);
        QCOMPARE(watcher->resumed_, 3);
        QVERIFY(!SuspensionScope::current());
    }

    void signalDeliversItsArguments()
    {
        Emitter emitter;
        std::tuple<int, QString> got;
        auto run = [&]() -> Task<void> { got = co_await signal(&emitter, &Emitter::fired); };
        auto t = run();
        QVERIFY(!t.isReady());
        emit emitter.fired(7, QStringLiteral("семь"));
        QVERIFY(t.isReady());
        QCOMPARE(std::get<0>(got), 7);
        QCOMPARE(std::get<1>(got), QStringLiteral("семь"));
        // The coroutine has already finished, so this emission must not reach it.
        emit emitter.fired(8, QStringLiteral("again")); // a second emission resumes nothing
    }

    void signalOfDestroyedObjectThrows()
    {
        auto* emitter = new Emitter;
        QString error;
        auto run = [&]() -> Task<void> {
            try {
                co_await signal(emitter, &Emitter::fired);
            } catch (const Error& e) {
                error = e.message();
            }
        };
        auto t = run();
        // Deleting the emitter resumes the waiting coroutine with an Error at once, so t is ready
        // with no clock advance.
        delete emitter;
        QVERIFY(t.isReady());
        QCOMPARE(error, QStringLiteral("object destroyed"));
    }

    void manualClockFiresTimersInDueOrder()
    {
        QStringList order;
        QObject context;
        auto* gone = new QObject;
        // Fires a at 100; the 150 ms timer is cancelled; the 200 ms timer on gone is dropped
        // because gone is deleted; b fires at 200 and schedules b2 for 250; c fires at 300. The
        // single advance(300) also runs b2, which was added during that advance and falls due
        // before it ends.
        _clock->singleShot(300, &context, [&] { order << "c"; });
        _clock->singleShot(100, &context, [&] { order << "a"; });
        _clock->singleShot(200, gone, [&] { order << "never"; });
        const auto cancelled = _clock->singleShot(150, &context, [&] { order << "cancelled"; });
        _clock->singleShot(200, &context, [&] {
            order << "b";
            _clock->singleShot(50, &context, [&] { order << "b2"; });
        });
        delete gone;
        _clock->cancel(cancelled);
        _clock->advance(300);
        QCOMPARE(order, (QStringList{"a", "b", "b2", "c"}));
    }

    void repeatingTimerTicksUntilStopped()
    {
        int ticks = 0;
        RepeatingTimer timer;
        // With a 2000 ms period, 10000 ms would give five ticks; the third tick (at 6000 ms) stops
        // the timer, which leaves three.
        timer.start(2000, [&] {
            if (++ticks == 3)
                timer.stop();
        });
        _clock->advance(10000);
        QCOMPARE(ticks, 3);
        QVERIFY(!timer.isActive());
    }

private:
    std::shared_ptr<ManualClock> _clock;
};

QTEST_GUILESS_MAIN(TaskTest)
#include "task_test.moc"
