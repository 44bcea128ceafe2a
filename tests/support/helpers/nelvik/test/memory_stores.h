#pragma once
// In-memory secure store and preferences for tests of the app's logic. removeAll() really
// empties the map, and a store can be told to fail, so the callers' handling of store errors
// shows. MemoryPlatform publishes both in a registry of the test's own.

// A Qt header first: moc cannot parse the standard headers that task.h opens with.
#include <QMap>

#include "nelvik/engine/service_registry.h"
#include "nelvik/plugins/preferences_store.h"
#include "nelvik/plugins/secure_store.h"

namespace nelvik::test {

class MemorySecureStore final : public plugins::SecureStore {
public:
    Task<std::optional<QString>> read(QString key) override;
    Task<void> write(QString key, QString value) override;
    Task<void> remove(QString key) override;
    Task<void> removeAll() override;

    QMap<QString, QString> entries;
    bool failing = false;
    // read() calls so far: a test sees whether a caller looked at the store at all.
    int reads = 0;
};

class MemoryPreferences final : public plugins::PreferencesStore {
public:
    std::optional<QString> getString(const QString& key) const override;
    bool setString(const QString& key, const QString& value) override;
    void remove(const QString& key) override { values.remove(key); }

    QMap<QString, QString> values;
    bool failing = false;
};

// A registry with the two stores, made current while it lives.
struct MemoryPlatform {
    MemoryPlatform();
    ~MemoryPlatform();
    engine::ServiceRegistry registry;
    MemorySecureStore* secure;
    MemoryPreferences* preferences;
};

} // namespace nelvik::test
