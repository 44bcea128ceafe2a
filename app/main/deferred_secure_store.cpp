/*
 * Wraps the platform's secure store so that each operation first awaits the first-frame gate. Only
 * then does it look up the platform store and forward the key, and the value where there is one.
 */
#include "main/deferred_secure_store.h"

#include "main/app_context.h"
#include "main/first_frame_gate.h"

#include "nelvik/core/errors.h"

namespace nelvik::app {

DeferredSecureStore* DeferredSecureStore::instance()
{
    static DeferredSecureStore store;
    // The static instance always exists, but it is handed out only while the registry offers a
    // secure store, so callers read null as "no store".
    return AppContext::service<plugins::SecureStore>() ? &store : nullptr;
}

plugins::SecureStore& DeferredSecureStore::platform()
{
    // Looked up after the gate and not cached, so a store that is missing at that moment surfaces
    // as an Error thrown into the awaiting operation.
    auto* store = AppContext::service<plugins::SecureStore>();
    if (!store)
        throw Error(QStringLiteral("Защищённое хранилище недоступно"));
    return *store;
}

Task<std::optional<QString>> DeferredSecureStore::read(QString key)
{
    co_await FirstFrameGate::instance().passed();
    co_return co_await platform().read(std::move(key));
}

Task<void> DeferredSecureStore::write(QString key, QString value)
{
    co_await FirstFrameGate::instance().passed();
    co_await platform().write(std::move(key), std::move(value));
}

Task<void> DeferredSecureStore::remove(QString key)
{
    co_await FirstFrameGate::instance().passed();
    co_await platform().remove(std::move(key));
}

Task<void> DeferredSecureStore::removeAll()
{
    co_await FirstFrameGate::instance().passed();
    co_await platform().removeAll();
}

} // namespace nelvik::app
