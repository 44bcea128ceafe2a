#include "main/first_frame_gate.h"

#include "nelvik/core/awaitables.h"
#include "nelvik/core/clock.h"

#include <QEvent>
#include <QTimer>

namespace nelvik::app {

FirstFrameGate& FirstFrameGate::instance()
{
    static FirstFrameGate gate;
    return gate;
}

void FirstFrameGate::holdUntilPainted(QWidget* view)
{
    if (_view)
        _view->removeEventFilter(this);
    if (_latest)
        Clock::instance().cancel(_latest);
    _open = false;
    _painted = false;
    _view = view;
    if (view)
        view->installEventFilter(this);
    _latest = Clock::instance().singleShot(kLatestMs, this, [this] {
        _latest = 0;
        open();
    });
}

bool FirstFrameGate::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == _view && event->type() == QEvent::Paint && !_painted && _view->isVisible()) {
        _painted = true;
        // Opened on the next turn of the loop, once the painted frame has been flushed.
        QTimer::singleShot(0, this, [this] {
            if (_painted)
                open();
        });
    }
    return QObject::eventFilter(watched, event);
}

void FirstFrameGate::open()
{
    if (_open)
        return;
    if (_view)
        _view->removeEventFilter(this);
    _view = nullptr;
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
