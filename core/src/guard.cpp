#include "nelvik/core/guard.h"

#include <QHash>

#include <atomic>
#include <mutex>

namespace nelvik {

namespace {

// The objects retired and not yet restored or destroyed. It is empty nearly all the time (a
// page is retired only through its slide-out), so a guard asked after every await and every
// realtime change then looks nothing up.
struct Retired {
    std::mutex mutex;
    QHash<const QObject*, QMetaObject::Connection> objects;
    std::atomic<qsizetype> count{0};
};

Retired& retired()
{
    static Retired r;
    return r;
}

// Takes `object` off the list; its address may be reused by an object that was never retired.
void forget(const QObject* object)
{
    Retired& r = retired();
    QMetaObject::Connection connection;
    {
        std::lock_guard lock(r.mutex);
        const auto it = r.objects.constFind(object);
        if (it == r.objects.cend())
            return;
        connection = *it;
        r.objects.erase(it);
        r.count.store(r.objects.size(), std::memory_order_release);
    }
    QObject::disconnect(connection);
}

} // namespace

bool Guard::isShown(const QObject* object)
{
    if (!object)
        return false;
    Retired& r = retired();
    if (r.count.load(std::memory_order_acquire) == 0)
        return true;
    std::lock_guard lock(r.mutex);
    for (const QObject* o = object; o; o = o->parent())
        if (r.objects.contains(o))
            return false;
    return true;
}

void Guard::retire(QObject* object)
{
    if (!object)
        return;
    Retired& r = retired();
    {
        std::lock_guard lock(r.mutex);
        if (r.objects.contains(object))
            return;
    }
    // Connected outside the lock: a destruction on its way may take the lock from the slot.
    QMetaObject::Connection connection = QObject::connect(object, &QObject::destroyed, [object] { forget(object); });
    std::lock_guard lock(r.mutex);
    if (r.objects.contains(object)) {
        QObject::disconnect(connection);
        return;
    }
    r.objects.insert(object, connection);
    r.count.store(r.objects.size(), std::memory_order_release);
}

void Guard::restore(QObject* object)
{
    forget(object);
}

} // namespace nelvik
