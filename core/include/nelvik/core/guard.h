#pragma once
// The screen guard: a coroutine of a screen takes one first and, after each co_await,
// returns when the screen is no longer shown. Backend work already started runs to its end,
// but nothing touches a destroyed object, and nothing changes a screen on its way out.
//
//   Task<void> ChatScreen::load() {
//       Guard guard(this);
//       auto rows = co_await service.page();
//       if (!guard) co_return;
//       ...
//   }
//
// "Shown" ends before the object goes: a page sliding out of the navigator or a dialog being
// removed is retired at once (Guard::retire), and every object inside it counts as gone from
// then on, though it lives until its animation or deferred deletion is over.

#include <QObject>
#include <QPointer>

namespace nelvik {

class Guard {
public:
    explicit Guard(const QObject* object) : _object(object) {}
    explicit operator bool() const { return isShown(_object.data()); }

    // Whether `object` is alive and neither it nor anything holding it has been retired.
    static bool isShown(const QObject* object);
    // Marks `object` as leaving; restore() takes it back (a page put on the stack again).
    static void retire(QObject* object);
    static void restore(QObject* object);

private:
    QPointer<const QObject> _object;
};

} // namespace nelvik
