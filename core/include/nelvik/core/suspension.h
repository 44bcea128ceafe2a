#pragma once
// Where coroutines suspend: a seam for tests that stop a screen at each suspension of an
// operation in turn.
//
// Code that runs inside a SuspensionScope carries its watcher into every coroutine it starts,
// and across every co_await of those: each awaitable that really suspends takes the watcher of
// the code that awaits it (a Resumer) and brings it back when it resumes the coroutine. So a
// watcher hears of the suspensions of exactly the work started in its scope, whatever else
// runs on the event loop meanwhile. Without a watcher (the app itself) a suspension costs the
// copy of an empty pointer. Single-threaded, like the coroutines.
//
//   auto watcher = std::make_shared<Counter>();
//   { SuspensionScope scope(watcher); state->composer()._sendMessage().detach(); }

#include <coroutine>
#include <memory>

namespace nelvik {

class SuspensionWatcher {
public:
    virtual ~SuspensionWatcher() = default;
    // A coroutine of the scope has suspended (it has not resumed yet).
    virtual void suspended() = 0;
    // That coroutine resumes now.
    virtual void resumed() = 0;
};

// Makes `watcher` the watcher of the code that runs until the scope ends.
class SuspensionScope {
public:
    explicit SuspensionScope(std::shared_ptr<SuspensionWatcher> watcher);
    ~SuspensionScope();
    SuspensionScope(const SuspensionScope&) = delete;
    SuspensionScope& operator=(const SuspensionScope&) = delete;

    // The watcher of the code running now, or null.
    static const std::shared_ptr<SuspensionWatcher>& current() noexcept;

private:
    std::shared_ptr<SuspensionWatcher> _previous;
};

// Taken by an awaitable in await_suspend, once it is sure to suspend (suspending()); resume()
// resumes the coroutine inside the scope it suspended in. A default one resumes outside any.
class Resumer {
public:
    static Resumer suspending();
    void resume(std::coroutine_handle<> handle) const;

private:
    std::shared_ptr<SuspensionWatcher> _watcher;
};

} // namespace nelvik
