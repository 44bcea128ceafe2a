#pragma once
// Preferences in an INI file of QSettings in the per-user directory.

#include "nelvik/plugins/preferences_store.h"

#include <QSettings>

namespace nelvik::plugins {

class SettingsPreferencesStore final : public PreferencesStore {
public:
    explicit SettingsPreferencesStore(const QString& filePath);

    std::optional<QString> getString(const QString& key) const override;
    bool setString(const QString& key, const QString& value) override;
    void remove(const QString& key) override;

private:
    mutable QSettings _settings;
};

} // namespace nelvik::plugins
