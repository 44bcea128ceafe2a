/*
 * Drives the Qt event loop until a coroutine task finishes, then hands back its value or rethrows
 * its exception. Every overload funnels into one helper that detaches a wrapper coroutine writing
 * into shared state, while spinUntil polls that state against a deadline.
 */
#pragma once
// Runs the event loop until a task ends and returns its result (or rethrows its error).
// Tests only: the app never blocks on a task.

#include "nelvik/core/errors.h"
#include "nelvik/core/task.h"

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <functional>
#include <memory>
#include <optional>

namespace nelvik::test {

namespace detail {
template <typename T>
struct AwaitState {
    std::optional<T> value;
    std::exception_ptr error;
    bool done = false;
};
struct VoidTag {};
} // namespace detail

// Each pass waits at most 20 ms for events, so the condition is rechecked at least that often
// until it holds or the deadline passes.
inline void spinUntil(const std::function<bool()>& condition, int timeoutMs = 20'000)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!condition() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
}

template <typename T>
T await(Task<T> task, int timeoutMs = 20'000)
{
    // The state is shared with the detached wrapper, so it stays valid if the timeout throws while
    // the task is still pending.
    auto state = std::make_shared<detail::AwaitState<T>>();
    [](Task<T> t, std::shared_ptr<detail::AwaitState<T>> s) -> Task<void> {
        try {
            s->value.emplace(co_await t);
        } catch (...) {
            s->error = std::current_exception();
        }
        s->done = true;
    }(std::move(task), state)
        .detach();
    spinUntil([&] { return state->done; }, timeoutMs);
    if (!state->done)
        throw Error(QStringLiteral("task did not finish in time"));
    if (state->error)
        std::rethrow_exception(state->error);
    return std::move(*state->value);
}

// A void task is wrapped into one yielding an empty tag, since the state cannot hold an optional
// of void.
inline void await(Task<void> task, int timeoutMs = 20'000)
{
    await([](Task<void> t) -> Task<detail::VoidTag> {
        co_await t;
        co_return detail::VoidTag{};
    }(std::move(task)),
          timeoutMs);
}

} // namespace nelvik::test
