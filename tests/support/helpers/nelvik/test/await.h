#pragma once
// Blocking waits for tests: run the event loop until a task ends or a condition holds.
// Tests only: the app itself never blocks on a task.

#include "nelvik/core/errors.h"
#include "nelvik/core/task.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEvent>
#include <QTimer>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace nelvik::test {

// Long enough for a loaded machine under the sanitizers; a task that takes this long is stuck.
inline constexpr int kAwaitTimeoutMs = 30'000;

// Runs the event loop until `condition` holds or the time is up; gives the last answer.
// Between events the thread sleeps in the event dispatcher (a busy loop would take a core
// from the servers and daemons the test talks to); the timer wakes it at least every `wakeMs`
// for the deadline and for conditions that change without an event. The condition is checked
// after every batch of events, so nothing waits on a fixed sleep. Objects deleted later
// (network replies, closed dialogs) go as in QTest::qWait.
inline bool spinUntil(const std::function<bool()>& condition, int timeoutMs = kAwaitTimeoutMs, int wakeMs = 20)
{
    QDeadlineTimer deadline(timeoutMs);
    QTimer wake;
    wake.start(wakeMs);
    while (!condition() && !deadline.hasExpired()) {
        // The overload without a time keeps WaitForMoreEvents; the one with a time drops it.
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return condition();
}

// Runs the event loop until `task` ends; gives its result or rethrows its error.
// Throws when the task is still running after `timeoutMs`.
template <typename T>
T await(Task<T> task, int timeoutMs = kAwaitTimeoutMs)
{
    if (!spinUntil([&] { return task.isReady(); }, timeoutMs)) {
        task.detach(); // the frame frees itself if it ever ends
        throw Error(QStringLiteral("task did not finish in time"));
    }
    return task.await_resume();
}

// The message of the nelvik::Error that `task` fails with; empty when it succeeds.
template <typename T>
QString failureOf(Task<T> task, int timeoutMs = kAwaitTimeoutMs)
{
    try {
        await(std::move(task), timeoutMs);
    } catch (const Error& error) {
        return error.message();
    }
    return {};
}

} // namespace nelvik::test
