#pragma once
// What the profile and settings tests share: the account screens' harness (a dev server of
// the test's own, the real platform services, the backend client and a main window), a
// signed-in user, and a way to run a task to its end.

#include "account_harness.h"

#include "nelvik/core/task.h"

#include <QEventLoop>
#include <QTimer>

#include <exception>
#include <optional>
#include <stdexcept>

namespace nelvik::test {

// Runs `task` on the event loop until it ends; its exception comes out here.
template <typename T>
T await(Task<T> task, int timeoutMs = 20000)
{
    QEventLoop loop;
    std::optional<T> value;
    std::exception_ptr error;
    bool done = false;
    [](Task<T> t, std::optional<T>* out, std::exception_ptr* err, bool* flag, QEventLoop* l) -> Task<void> {
        try {
            out->emplace(co_await std::move(t));
        } catch (...) {
            *err = std::current_exception();
        }
        *flag = true;
        l->quit();
    }(std::move(task), &value, &error, &done, &loop).detach();
    if (!done) {
        QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
        loop.exec();
    }
    if (!done)
        throw std::runtime_error("task did not end in time");
    if (error)
        std::rethrow_exception(error);
    return std::move(*value);
}

void await(Task<void> task, int timeoutMs = 20000);

// Signs in on the backend with `email` and `password` and stores the identity as the
// sign-in screen does.
void signIn(const QString& tag, const QString& userId, const QString& email, const QString& password);

} // namespace nelvik::test
