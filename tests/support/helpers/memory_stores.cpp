/*
 * Keeps the secure store and the preferences in plain maps, and a test can make either one fail
 * through its failing flag. MemoryPlatform hands both stores to its registry together with
 * deleters, so the registry owns and frees them, and then makes that registry current.
 */
#include "nelvik/test/memory_stores.h"

#include "nelvik/core/errors.h"

namespace nelvik::test {

namespace {
Error storeError()
{
    return Error(QStringLiteral("хранилище недоступно"));
}
} // namespace

Task<std::optional<QString>> MemorySecureStore::read(QString key)
{
    // The count goes up before the failure check, so a read against a failing store still counts.
    ++reads;
    if (failing)
        throw storeError();
    if (!entries.contains(key))
        co_return std::nullopt;
    co_return entries.value(key);
}

Task<void> MemorySecureStore::write(QString key, QString value)
{
    if (failing)
        throw storeError();
    entries.insert(key, value);
    co_return;
}

Task<void> MemorySecureStore::remove(QString key)
{
    if (failing)
        throw storeError();
    entries.remove(key);
    co_return;
}

Task<void> MemorySecureStore::removeAll()
{
    if (failing)
        throw storeError();
    entries.clear();
    co_return;
}

std::optional<QString> MemoryPreferences::getString(const QString& key) const
{
    if (failing)
        throw storeError();
    if (!values.contains(key))
        return std::nullopt;
    return values.value(key);
}

bool MemoryPreferences::setString(const QString& key, const QString& value)
{
    // Unlike the other methods, setString on a failing store returns false instead of throwing.
    if (failing)
        return false;
    values.insert(key, value);
    return true;
}

MemoryPlatform::MemoryPlatform() : secure(new MemorySecureStore), preferences(new MemoryPreferences)
{
    registry.publish(plugins::SecureStore::kInterfaceId, secure,
                     [](void* p) { delete static_cast<MemorySecureStore*>(p); });
    registry.publish(plugins::PreferencesStore::kInterfaceId, preferences,
                     [](void* p) { delete static_cast<MemoryPreferences*>(p); });
    engine::ServiceRegistry::setCurrent(&registry);
}

MemoryPlatform::~MemoryPlatform()
{
    // Only resets the current registry if it is still this one, so a registry made current later
    // is left alone.
    if (engine::ServiceRegistry::current() == &registry)
        engine::ServiceRegistry::setCurrent(nullptr);
}

} // namespace nelvik::test
