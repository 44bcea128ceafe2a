#pragma once
// Awaitables for the Qt event loop: a delay on the clock seam, a Qt signal, a network reply.

#include "nelvik/core/clock.h"
#include "nelvik/core/errors.h"
#include "nelvik/core/suspension.h"

#include <QMetaObject>
#include <QNetworkReply>
#include <QObject>
#include <QPointer>

#include <coroutine>
#include <memory>
#include <optional>
#include <tuple>

namespace nelvik {

// co_await delay(ms): resumes after `ms` on the process clock.
struct DelayAwaiter {
    int ms;
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> h) const
    {
        Clock::instance().singleShot(ms, nullptr, [h, resumer = Resumer::suspending()] { resumer.resume(h); });
    }
    void await_resume() const noexcept {}
};
inline DelayAwaiter delay(int ms) { return DelayAwaiter{ms}; }

// co_await signal(obj, &Class::sig): resumes with the signal's arguments as a tuple.
// Throws Error("object destroyed") when `obj` is destroyed before it emits.
template <typename Obj, typename... Args>
class SignalAwaiter {
public:
    SignalAwaiter(Obj* obj, void (Obj::*sig)(Args...)) : _obj(obj), _sig(sig) {}

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> h)
    {
        auto state = _state;
        if (!_obj) {
            state->destroyed = true;
            h.resume();
            return;
        }
        const Resumer resumer = Resumer::suspending();
        state->emitted = QObject::connect(_obj, _sig, _obj, [state, h, resumer](Args... args) {
            if (state->done)
                return;
            state->done = true;
            QObject::disconnect(state->emitted);
            QObject::disconnect(state->gone);
            state->values.emplace(std::decay_t<Args>(args)...);
            resumer.resume(h);
        });
        state->gone = QObject::connect(_obj, &QObject::destroyed, [state, h, resumer] {
            if (state->done)
                return;
            state->done = true;
            QObject::disconnect(state->emitted);
            state->destroyed = true;
            resumer.resume(h);
        });
    }
    std::tuple<std::decay_t<Args>...> await_resume()
    {
        if (_state->destroyed)
            throw Error(QStringLiteral("object destroyed"));
        return std::move(*_state->values);
    }

private:
    struct State {
        bool done = false;
        bool destroyed = false;
        QMetaObject::Connection emitted;
        QMetaObject::Connection gone;
        std::optional<std::tuple<std::decay_t<Args>...>> values;
    };
    QPointer<Obj> _obj;
    void (Obj::*_sig)(Args...);
    std::shared_ptr<State> _state = std::make_shared<State>();
};

template <typename Obj, typename... Args>
SignalAwaiter<Obj, Args...> signal(Obj* obj, void (Obj::*sig)(Args...))
{
    return SignalAwaiter<Obj, Args...>(obj, sig);
}

// co_await finished(reply): resumes when the reply has finished (at once if it already has).
// The reply stays owned by the caller.
struct ReplyAwaiter {
    QNetworkReply* reply;
    bool await_ready() const noexcept { return reply->isFinished(); }
    void await_suspend(std::coroutine_handle<> h) const
    {
        auto connection = std::make_shared<QMetaObject::Connection>();
        *connection = QObject::connect(reply, &QNetworkReply::finished, reply, [connection, h, resumer = Resumer::suspending()] {
            QObject::disconnect(*connection);
            resumer.resume(h);
        });
    }
    void await_resume() const noexcept {}
};
inline ReplyAwaiter finished(QNetworkReply* reply) { return ReplyAwaiter{reply}; }

} // namespace nelvik
