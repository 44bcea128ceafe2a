#pragma once
// Coroutine tasks on the Qt event loop.
//
// A Task starts eagerly: calling the coroutine runs it up to its first suspension.
// "Start without waiting" is calling it and dropping (or detaching) the task: the
// coroutine frame then frees itself when it finishes, and an exception that nobody
// awaits is written to the log instead of crossing the event loop.
// Awaiting a task resumes the awaiter when the task finishes and rethrows its exception.
//
// Invariant: everything runs on the one UI thread; nothing here is locked.
//
// Await a task held in a variable as `co_await std::move(task)`: GCC 12 copies an lvalue
// awaitable, and a Task cannot be copied.

// A Qt header first: moc cannot parse <coroutine> when it comes before Qt's own headers.
#include <QtGlobal>

#include <coroutine>
#include <exception>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

namespace nelvik {

namespace detail {
// Writes an exception that escaped a detached task (defined in task.cpp).
void reportDetachedException(std::exception_ptr error) noexcept;

struct PromiseBase {
    std::coroutine_handle<> continuation;
    std::exception_ptr error;
    bool detached = false;
    bool observed = false; // the result (or exception) reached an awaiter

    std::suspend_never initial_suspend() noexcept { return {}; }

    struct FinalAwaiter {
        bool await_ready() noexcept { return false; }
        template <typename Promise>
        std::coroutine_handle<> await_suspend(std::coroutine_handle<Promise> self) noexcept
        {
            PromiseBase& p = self.promise();
            if (p.detached) {
                if (p.error)
                    reportDetachedException(p.error);
                self.destroy();
                return std::noop_coroutine();
            }
            if (p.continuation)
                return p.continuation;
            return std::noop_coroutine();
        }
        void await_resume() noexcept {}
    };
    FinalAwaiter final_suspend() noexcept { return {}; }
    void unhandled_exception() noexcept { error = std::current_exception(); }
};
} // namespace detail

template <typename T = void>
class [[nodiscard]] Task {
public:
    struct promise_type : detail::PromiseBase {
        std::optional<T> value;
        Task get_return_object() { return Task(std::coroutine_handle<promise_type>::from_promise(*this)); }
        template <typename U>
        void return_value(U&& v) { value.emplace(std::forward<U>(v)); }
    };

    Task() = default;
    Task(Task&& other) noexcept : _handle(std::exchange(other._handle, {})) {}
    Task& operator=(Task&& other) noexcept
    {
        if (this != &other) {
            release();
            _handle = std::exchange(other._handle, {});
        }
        return *this;
    }
    Task(const Task&) = delete;
    Task& operator=(const Task&) = delete;
    ~Task() { release(); }

    // Lets the coroutine run on by itself; it frees itself when it finishes.
    void detach() { release(); }
    bool isReady() const { return !_handle || _handle.done(); }

    bool await_ready() const noexcept { return _handle.done(); }
    void await_suspend(std::coroutine_handle<> awaiter) noexcept { _handle.promise().continuation = awaiter; }
    T await_resume()
    {
        auto& p = _handle.promise();
        p.observed = true;
        if (p.error)
            std::rethrow_exception(p.error);
        return std::move(*p.value);
    }

private:
    explicit Task(std::coroutine_handle<promise_type> h) : _handle(h) {}
    void release()
    {
        if (!_handle)
            return;
        if (_handle.done()) {
            if (_handle.promise().error && !_handle.promise().observed)
                detail::reportDetachedException(_handle.promise().error);
            _handle.destroy();
        } else {
            _handle.promise().detached = true;
        }
        _handle = {};
    }
    std::coroutine_handle<promise_type> _handle;
};

template <>
class [[nodiscard]] Task<void> {
public:
    struct promise_type : detail::PromiseBase {
        Task get_return_object() { return Task(std::coroutine_handle<promise_type>::from_promise(*this)); }
        void return_void() noexcept {}
    };

    Task() = default;
    Task(Task&& other) noexcept : _handle(std::exchange(other._handle, {})) {}
    Task& operator=(Task&& other) noexcept
    {
        if (this != &other) {
            release();
            _handle = std::exchange(other._handle, {});
        }
        return *this;
    }
    Task(const Task&) = delete;
    Task& operator=(const Task&) = delete;
    ~Task() { release(); }

    void detach() { release(); }
    bool isReady() const { return !_handle || _handle.done(); }

    bool await_ready() const noexcept { return _handle.done(); }
    void await_suspend(std::coroutine_handle<> awaiter) noexcept { _handle.promise().continuation = awaiter; }
    void await_resume()
    {
        _handle.promise().observed = true;
        if (_handle.promise().error)
            std::rethrow_exception(_handle.promise().error);
    }

private:
    explicit Task(std::coroutine_handle<promise_type> h) : _handle(h) {}
    void release()
    {
        if (!_handle)
            return;
        if (_handle.done()) {
            if (_handle.promise().error && !_handle.promise().observed)
                detail::reportDetachedException(_handle.promise().error);
            _handle.destroy();
        } else {
            _handle.promise().detached = true;
        }
        _handle = {};
    }
    std::coroutine_handle<promise_type> _handle;
};

} // namespace nelvik
