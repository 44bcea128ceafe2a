#pragma once
// Runs the event loop until a task has finished, then gives its result (or rethrows).

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTest>

#include "nelvik/core/errors.h"
#include "nelvik/core/task.h"

namespace nelvik::test {

template <typename T>
T wait(Task<T> task, int timeoutMs = 20000)
{
    QElapsedTimer timer;
    timer.start();
    while (!task.isReady()) {
        if (timer.elapsed() > timeoutMs)
            throw Error(QStringLiteral("task did not finish in time"));
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    }
    return task.await_resume();
}

// Debug lines of one logging category, caught while the object lives.
class LogCapture {
public:
    explicit LogCapture(const char* category);
    ~LogCapture();
    QStringList lines() const;
    bool contains(const QString& text) const;
    void clear();
};

} // namespace nelvik::test
