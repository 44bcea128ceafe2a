#pragma once
// SIGTERM, SIGINT and SIGHUP (a desktop logout ends programs so) as an event of the main loop.
// The handler only writes the signal's number into a socket pair; the loop reads it there and
// emits received(), so no Qt code runs inside a signal handler. A second signal of the same
// kind ends the program at once, as if nothing were installed.

#include <QObject>

class QSocketNotifier;

namespace nelvik::runner {

class TerminationSignals : public QObject {
    Q_OBJECT
public:
    explicit TerminationSignals(QObject* parent = nullptr);
    ~TerminationSignals() override;

    // False when the socket pair or a handler could not be set up (the signals then keep
    // their default action).
    bool isInstalled() const { return _installed; }

signals:
    void received(int signalNumber);

private:
    void readPending();

    QSocketNotifier* _notifier = nullptr;
    bool _installed = false;
};

} // namespace nelvik::runner
