/*
 * Reads and writes string preferences in one INI file through QSettings, syncing after every
 * change.
 */
#include "settings_preferences_store.h"

#include "nelvik/core/logging.h"

namespace nelvik::plugins {

SettingsPreferencesStore::SettingsPreferencesStore(const QString& filePath)
    : _settings(filePath, QSettings::IniFormat)
{
}

std::optional<QString> SettingsPreferencesStore::getString(const QString& key) const
{
    const QVariant value = _settings.value(key);
    // An invalid variant means the key is absent, which is different from a stored empty string.
    if (!value.isValid())
        return std::nullopt;
    return value.toString();
}

bool SettingsPreferencesStore::setString(const QString& key, const QString& value)
{
    _settings.setValue(key, value);
    // Syncing at once lets status report a failed write back to the caller.
    _settings.sync();
    if (_settings.status() != QSettings::NoError) {
        qCWarning(lcPlugins) << "preferences: could not store" << key;
        return false;
    }
    return true;
}

void SettingsPreferencesStore::remove(const QString& key)
{
    _settings.remove(key);
    _settings.sync();
}

} // namespace nelvik::plugins
