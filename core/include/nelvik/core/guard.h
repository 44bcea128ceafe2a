#pragma once
// The screen guard: a coroutine of a screen takes one first and, after each co_await,
// returns when the screen is gone. Backend work already started runs to its end, but
// nothing touches a destroyed object.
//
//   Task<void> ChatScreen::load() {
//       Guard guard(this);
//       auto rows = co_await service.page();
//       if (!guard) co_return;
//       ...
//   }

#include <QObject>
#include <QPointer>

namespace nelvik {

class Guard {
public:
    explicit Guard(const QObject* object) : _object(object) {}
    explicit operator bool() const { return !_object.isNull(); }
    bool alive() const { return !_object.isNull(); }

private:
    QPointer<const QObject> _object;
};

} // namespace nelvik
