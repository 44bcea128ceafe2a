/*
 * Publishes the secure store and the preferences store to the registrar, both in one per-user data
 * directory, and then marks the plugin registered.
 */
#include "secure_store_service.h"
#include "settings_preferences_store.h"

#include "nelvik/core/app_paths.h"
#include "nelvik/engine/plugin_registrar.h"
#include "nelvik/plugins/internal/publish.h"
#include "nelvik/plugins/registrations.h"

#include <QDir>

namespace nelvik::plugins {

void SecureStorePluginRegister(engine::PluginRegistrar* registrar)
{
    // Without a registrar nothing is published and the plugin is never marked registered.
    if (!registrar)
        return;
    const QString dir = userDataDirectory();
    SecureStoreService::Options options;
    options.directory = dir;
    internal::publish<SecureStore>(registrar, std::make_unique<SecureStoreService>(options));
    internal::publish<PreferencesStore>(
        registrar, std::make_unique<SettingsPreferencesStore>(QDir(dir).filePath(QStringLiteral("preferences.ini"))));
    registrar->MarkRegistered();
}

} // namespace nelvik::plugins
