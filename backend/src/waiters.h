#pragma once
// Coroutines parked until an event (the stored session has loaded, a refresh has ended).
// Single-threaded like the rest; release() resumes them in the order they parked.

#include "nelvik/core/suspension.h"

#include <coroutine>
#include <utility>
#include <vector>

namespace nelvik::backend {

class Waiters {
public:
    struct Awaiter {
        Waiters* owner;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> h) { owner->_parked.emplace_back(h, Resumer::suspending()); }
        void await_resume() const noexcept {}
    };
    Awaiter wait() { return Awaiter{this}; }
    void release()
    {
        std::vector<std::pair<std::coroutine_handle<>, Resumer>> parked;
        parked.swap(_parked);
        for (const auto& [h, resumer] : parked)
            resumer.resume(h);
    }
    bool empty() const { return _parked.empty(); }

private:
    std::vector<std::pair<std::coroutine_handle<>, Resumer>> _parked;
};

} // namespace nelvik::backend
