#pragma once
// Coroutines parked until an event (the stored session has loaded, a refresh has ended).
// Single-threaded like the rest; release() resumes them in the order they parked.

#include <coroutine>
#include <vector>

namespace nelvik::backend {

class Waiters {
public:
    struct Awaiter {
        Waiters* owner;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> h) { owner->_parked.push_back(h); }
        void await_resume() const noexcept {}
    };
    Awaiter wait() { return Awaiter{this}; }
    void release()
    {
        std::vector<std::coroutine_handle<>> parked;
        parked.swap(_parked);
        for (auto h : parked)
            h.resume();
    }
    bool empty() const { return _parked.empty(); }

private:
    std::vector<std::coroutine_handle<>> _parked;
};

} // namespace nelvik::backend
