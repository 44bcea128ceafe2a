#include "nelvik/core/suspension.h"

#include <QCoreApplication>
#include <QVariant>

#include <utility>

namespace nelvik {

namespace {

using Slot = std::shared_ptr<SuspensionWatcher>;

// The watcher of the running code. The app library and the plugin modules each hold a copy of
// this core, and a coroutine of one resumes coroutines of the other; so the slot is one per
// process, found through the application object by whichever copy asks first, and kept for
// the life of the process. Before there is an application object, each copy keeps its own.
Slot& currentSlot()
{
    static Slot* shared = nullptr;
    if (shared)
        return *shared;
    static Slot local;
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return local;
    constexpr const char* kProperty = "_nelvik_suspension_slot";
    const QVariant held = app->property(kProperty);
    if (held.isValid()) {
        shared = static_cast<Slot*>(held.value<void*>());
    } else {
        shared = new Slot(); // never freed: every copy of the core may hold it until exit
        app->setProperty(kProperty, QVariant::fromValue(static_cast<void*>(shared)));
    }
    return *shared;
}

} // namespace

SuspensionScope::SuspensionScope(std::shared_ptr<SuspensionWatcher> watcher)
    : _previous(std::exchange(currentSlot(), std::move(watcher)))
{
}

SuspensionScope::~SuspensionScope()
{
    currentSlot() = std::move(_previous);
}

const std::shared_ptr<SuspensionWatcher>& SuspensionScope::current() noexcept
{
    return currentSlot();
}

Resumer Resumer::suspending()
{
    Resumer resumer;
    resumer._watcher = currentSlot();
    if (resumer._watcher)
        resumer._watcher->suspended();
    return resumer;
}

void Resumer::resume(std::coroutine_handle<> handle) const
{
    // Also without a watcher: a coroutine resumed from inside a scope must not join it.
    SuspensionScope scope(_watcher);
    if (_watcher)
        _watcher->resumed();
    handle.resume();
}

} // namespace nelvik
