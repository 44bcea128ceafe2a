/*
 * Drives the Qt event loop until a Task finishes, then returns its value or rethrows its
 * exception. spinUntil polls a condition between rounds of event processing until a deadline.
 * await starts a detached wrapper coroutine that records the outcome in shared state, and spins
 * until that state says done. failureOf turns an Error into its message.
 */
#pragma once
// Runs the event loop until a task ends; gives its result or rethrows its error. Tests only.

#include "nelvik/core/errors.h"
#include "nelvik/core/task.h"

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <functional>
#include <memory>
#include <optional>

namespace nelvik::test {

inline bool spinUntil(const std::function<bool()>& condition, int timeoutMs = 20'000)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!condition() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    // Checked once more after the loop, so a condition met just as the deadline passed still
    // counts.
    return condition();
}

template <typename T>
T await(Task<T> task, int timeoutMs = 20'000)
{
    struct State {
        std::optional<T> value;
        std::exception_ptr error;
        bool done = false;
    };
    // Shared, so that the state outlives this call when the timeout throws while the detached
    // coroutine still runs.
    auto state = std::make_shared<State>();
    [](Task<T> t, std::shared_ptr<State> s) -> Task<void> {
        try {
            s->value.emplace(co_await t);
        } catch (...) {
            s->error = std::current_exception();
        }
        s->done = true;
    }(std::move(task), state).detach();
    if (!spinUntil([&] { return state->done; }, timeoutMs))
        throw Error(QStringLiteral("task did not finish in time"));
    if (state->error)
        std::rethrow_exception(state->error);
    return std::move(*state->value);
}

inline void await(Task<void> task, int timeoutMs = 20'000)
{
    // Wrapped in a Task<bool> because std::optional cannot hold void; the bool is discarded.
    await([](Task<void> t) -> Task<bool> {
        co_await t;
        co_return true;
    }(std::move(task)), timeoutMs);
}

// The message of the nelvik::Error that `task` fails with; empty when it succeeds.
template <typename T>
QString failureOf(Task<T> task)
{
    try {
        await(std::move(task));
    } catch (const Error& error) {
        return error.message();
    }
    return {};
}

} // namespace nelvik::test
