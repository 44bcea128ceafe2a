#pragma once
// The application's lifecycle, taken from the main window: active is resumed, inactive is
// inactive, minimised is hidden, closing is detached. On close the window waits (without a
// nested event loop) for the detach handler's work, at most kDetachGraceMs, and then closes,
// so that the "offline" write is sent before the process ends.

// A Qt header first: moc cannot parse the standard headers that task.h opens with.
#include <QObject>

#include "nelvik/core/task.h"

#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <functional>

namespace nelvik::app {

class AppLifecycle : public QObject {
    Q_OBJECT
public:
    enum class State { Resumed, Inactive, Hidden, Paused, Detached };
    Q_ENUM(State)

    static constexpr int kDetachGraceMs = 2000;

    explicit AppLifecycle(QObject* parent = nullptr);
    ~AppLifecycle() override;

    // Follows `window` (the top-level window).
    void watch(QWidget* window);
    QWidget* window() const { return _window; }
    State state() const { return _state; }

    // Work to finish before the window may close; started at the detached state.
    void setDetachHandler(std::function<Task<void>()> handler) { _detach = std::move(handler); }
    // Whether a close is waiting for the detach work.
    bool isClosing() const { return _closing; }

signals:
    void stateChanged(nelvik::app::AppLifecycle::State state);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setState(State state);
    void evaluate();
    Task<void> closeAfterDetach();
    void closeNow();

    QPointer<QWidget> _window;
    State _state = State::Resumed;
    bool _hasState = false;
    bool _closing = false;
    bool _mayClose = false;
    std::uint64_t _graceTimer = 0;
    std::function<Task<void>()> _detach;
};

} // namespace nelvik::app
