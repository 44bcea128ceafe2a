#include "main/first_frame_gate.h"

#include "nelvik/core/awaitables.h"
#include "nelvik/core/clock.h"

#include <QEvent>
#include <QTimer>
#include <QWindow>

namespace nelvik::app {

FirstFrameGate& FirstFrameGate::instance()
{
    static FirstFrameGate gate;
    return gate;
}

void FirstFrameGate::holdUntilPainted(QWidget* view)
{
    stopWatching();
    if (_latest)
        Clock::instance().cancel(_latest);
    _open = false;
    _painted = false;
    _view = view;
    if (view) {
        view->installEventFilter(this);
        watchWindow();
    }
    _latest = Clock::instance().singleShot(kLatestMs, this, [this] {
        _latest = 0;
        open();
    });
}

bool FirstFrameGate::eventFilter(QObject* watched, QEvent* event)
{
    if (_painted)
        return QObject::eventFilter(watched, event);
    if (watched == _view) {
        // Pages that fill the view paint over it, and Qt then sends the view itself no paint
        // at all: the window's first expose on screen tells the first frame instead.
        if (event->type() == QEvent::Show || event->type() == QEvent::Paint)
            watchWindow();
        if (event->type() == QEvent::Paint && _view->isVisible())
            framePainted();
    } else if (watched == _window && event->type() == QEvent::Expose && _window->isExposed()) {
        framePainted();
    }
    return QObject::eventFilter(watched, event);
}

void FirstFrameGate::watchWindow()
{
    QWindow* window = _view ? _view->window()->windowHandle() : nullptr;
    if (!window || window == _window)
        return;
    if (_window)
        _window->removeEventFilter(this);
    _window = window;
    _window->installEventFilter(this);
}

void FirstFrameGate::framePainted()
{
    _painted = true;
    // Opened on the next turn of the loop: by then the expose (or the paint) has drawn the
    // window and the frame has been flushed.
    QTimer::singleShot(0, this, [this] {
        if (_painted)
            open();
    });
}

void FirstFrameGate::stopWatching()
{
    if (_view)
        _view->removeEventFilter(this);
    if (_window)
        _window->removeEventFilter(this);
    _view = nullptr;
    _window = nullptr;
}

void FirstFrameGate::open()
{
    if (_open)
        return;
    stopWatching();
    if (_latest)
        Clock::instance().cancel(_latest);
    _latest = 0;
    _open = true;
    emit opened();
}

Task<void> FirstFrameGate::passed()
{
    if (!_open)
        co_await signal(this, &FirstFrameGate::opened);
}

} // namespace nelvik::app
