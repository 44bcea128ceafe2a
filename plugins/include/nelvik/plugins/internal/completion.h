#pragma once
// A one-shot result that a Qt callback settles and a coroutine awaits. The first settle wins;
// later ones are ignored. The awaiter is resumed from the event loop, never from inside the
// callback, so a player or recorder emitting the signal is not destroyed under its own feet.

#include "nelvik/core/errors.h"
#include "nelvik/core/suspension.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <coroutine>
#include <exception>
#include <memory>
#include <optional>
#include <utility>

namespace nelvik::plugins::internal {

template <typename T>
class Completion {
public:
    void settle(T value)
    {
        if (_state->done)
            return;
        _state->value.emplace(std::move(value));
        finish();
    }
    void fail(const QString& message)
    {
        if (_state->done)
            return;
        _state->error = std::make_exception_ptr(Error(message));
        finish();
    }
    bool isDone() const { return _state->done; }

    bool await_ready() const noexcept { return _state->done; }
    void await_suspend(std::coroutine_handle<> h)
    {
        _state->waiter = h;
        _state->resumer = Resumer::suspending();
    }
    T await_resume()
    {
        if (_state->error)
            std::rethrow_exception(_state->error);
        return std::move(*_state->value);
    }

private:
    struct State {
        bool done = false;
        std::optional<T> value;
        std::exception_ptr error;
        std::coroutine_handle<> waiter;
        Resumer resumer;
    };
    void finish()
    {
        _state->done = true;
        auto state = _state;
        if (!state->waiter)
            return;
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [state] {
                if (auto h = std::exchange(state->waiter, {}))
                    state->resumer.resume(h);
            },
            Qt::QueuedConnection);
    }
    std::shared_ptr<State> _state = std::make_shared<State>();
};

} // namespace nelvik::plugins::internal
