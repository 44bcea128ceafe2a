#pragma once
// Runs asynchronous operations strictly one after the other, in the order they were called:
//   auto ticket = co_await queue.enter();   // held until the operation's frame ends

#include "nelvik/core/task.h"
#include "nelvik/plugins/internal/completion.h"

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

    Task<Ticket> enter()
    {
        auto previous = _tail;
        auto mine = std::make_shared<Completion<bool>>();
        _tail = mine;
        if (previous && !previous->isDone())
            co_await *previous;
        co_return Ticket(mine);
    }

private:
    std::shared_ptr<Completion<bool>> _tail;
};

} // namespace nelvik::plugins::internal
