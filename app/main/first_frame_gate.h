#pragma once
// Holds back start-up work that would weigh on the first frame (the secure store, whose first
// use loads the keyring's libraries) until that frame is on screen. The gate is open unless
// the app's entry closes it, so services and screens made without a window never wait.

// A Qt header first: moc cannot parse the standard headers that task.h opens with.
#include <QObject>

#include "nelvik/core/task.h"

#include <QPointer>
#include <QWidget>
#include <QWindow>

#include <cstdint>

namespace nelvik::app {

class FirstFrameGate : public QObject {
    Q_OBJECT
public:
    // Opens this long after holdUntilPainted() at the latest, should the view never be painted.
    static constexpr int kLatestMs = 2000;

    static FirstFrameGate& instance();

    // Closes the gate until `view` has been painted on screen, or its window first exposed there
    // (a frame drawn while the window is hidden does not count), and that frame has gone out, or
    // until kLatestMs have passed.
    void holdUntilPainted(QWidget* view);
    bool isOpen() const { return _open; }
    // Returns once the gate is open (at once when it is).
    Task<void> passed();

signals:
    void opened();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void watchWindow();
    void framePainted();
    void stopWatching();
    void open();

    bool _open = true;
    bool _painted = false;
    QPointer<QWidget> _view;
    QPointer<QWindow> _window; // the view's top-level window, once it has one
    std::uint64_t _latest = 0;
};

} // namespace nelvik::app
