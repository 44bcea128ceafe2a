#pragma once
// A page pushed on the navigation stack that closes itself with a result, so the page that
// opened it can wait for that result:
//
//   QVariant saved = co_await RoutePage::push(this, new ThemeSettingsScreen);
//   ...inside the page: closeWith(true);   // the back arrow: closeWith({})
//
// A page that goes away without closing itself (the stack replaced beneath it) gives an
// invalid result.

#include <QVariant>
#include <QWidget>

#ifndef Q_MOC_RUN // moc cannot parse the coroutine headers
#include "nelvik/core/task.h"
#endif

namespace nelvik::app {

class RoutePage : public QWidget {
    Q_OBJECT
public:
    explicit RoutePage(QWidget* parent = nullptr) : QWidget(parent) {}

    // Pushes `page` on the navigator of `context` and waits until it closes.
    static Task<QVariant> push(QWidget* context, RoutePage* page);
    // Reports `result` and pops the page (once; later calls do nothing).
    void closeWith(const QVariant& result);
    bool isClosed() const { return _closed; }

signals:
    void closed(QVariant result);

private:
    bool _closed = false;
};

} // namespace nelvik::app
