#include "toolkit/app_lifecycle.h"

#include "nelvik/core/clock.h"
#include "nelvik/core/guard.h"

#include <QCloseEvent>
#include <QEvent>
#include <QWindowStateChangeEvent>

namespace nelvik::app {

AppLifecycle::AppLifecycle(QObject* parent) : QObject(parent) {}

AppLifecycle::~AppLifecycle()
{
    if (_graceTimer != 0)
        Clock::instance().cancel(_graceTimer);
}

void AppLifecycle::watch(QWidget* window)
{
    if (_window)
        _window->removeEventFilter(this);
    _window = window;
    if (window)
        window->installEventFilter(this);
}

void AppLifecycle::setState(State state)
{
    if (_hasState && state == _state)
        return;
    _hasState = true;
    _state = state;
    emit stateChanged(state);
}

void AppLifecycle::evaluate()
{
    if (!_window || _closing)
        return;
    if (_window->isMinimized() || !_window->isVisible())
        setState(State::Hidden);
    else if (_window->isActiveWindow())
        setState(State::Resumed);
    else
        setState(State::Inactive);
}

bool AppLifecycle::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != _window)
        return QObject::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::ActivationChange:
    case QEvent::WindowStateChange:
    case QEvent::Show:
    case QEvent::Hide:
        evaluate();
        break;
    case QEvent::Close:
        if (_mayClose)
            break;
        // Hold the close until the detach work is done (or its grace time is up).
        event->ignore();
        if (!_closing) {
            _closing = true;
            setState(State::Detached);
            closeAfterDetach().detach();
        }
        return true;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

Task<void> AppLifecycle::closeAfterDetach()
{
    Guard guard(this);
    _graceTimer = Clock::instance().singleShot(kDetachGraceMs, this, [this] {
        _graceTimer = 0;
        closeNow();
    });
    if (_detach) {
        try {
            co_await _detach();
        } catch (...) {
            // The work reports its own failures; the window closes all the same.
        }
    }
    // Queued: work that ends at once ends inside the close event that started it, and a close
    // asked for during that event is dropped by Qt.
    if (guard)
        QMetaObject::invokeMethod(this, &AppLifecycle::closeNow, Qt::QueuedConnection);
}

void AppLifecycle::closeNow()
{
    if (_mayClose)
        return;
    _mayClose = true;
    if (_graceTimer != 0)
        Clock::instance().cancel(_graceTimer);
    _graceTimer = 0;
    if (_window)
        _window->close();
}

} // namespace nelvik::app
