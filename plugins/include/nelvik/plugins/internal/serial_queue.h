#pragma once
// Runs asynchronous operations strictly one after the other, in the order they were called:
//   auto ticket = co_await queue.enter();   // held until the operation's frame ends

#include "nelvik/plugins/internal/completion.h"

#include <coroutine>
#include <memory>
#include <utility>

namespace nelvik::plugins::internal {

class SerialQueue {
public:
    class Ticket {
    public:
        explicit Ticket(std::shared_ptr<Completion<bool>> mine) : _mine(std::move(mine)) {}
        Ticket(Ticket&& other) noexcept : _mine(std::exchange(other._mine, {})) {}
        Ticket& operator=(Ticket&&) = delete;
        Ticket(const Ticket&) = delete;
        ~Ticket()
        {
            if (_mine)
                _mine->settle(true);
        }

    private:
        std::shared_ptr<Completion<bool>> _mine;
    };

    // Awaiting it waits for the operations entered before, then gives this one's ticket.
    class Entry {
    public:
        Entry(std::shared_ptr<Completion<bool>> previous, std::shared_ptr<Completion<bool>> mine)
            : _previous(std::move(previous)), _mine(std::move(mine))
        {
        }
        bool await_ready() const noexcept { return !_previous || _previous->isDone(); }
        void await_suspend(std::coroutine_handle<> h) { _previous->await_suspend(h); }
        Ticket await_resume() { return Ticket(std::move(_mine)); }

    private:
        std::shared_ptr<Completion<bool>> _previous;
        std::shared_ptr<Completion<bool>> _mine;
    };

    Entry enter()
    {
        auto mine = std::make_shared<Completion<bool>>();
        return Entry(std::exchange(_tail, mine), mine);
    }

private:
    std::shared_ptr<Completion<bool>> _tail;
};

} // namespace nelvik::plugins::internal
