#pragma once
// Key-value preferences (the theme choice). Synchronous; values are texts.

#include <QString>

#include <optional>

namespace nelvik::plugins {

class PreferencesStore {
public:
    static constexpr const char* kInterfaceId = "nelvik.PreferencesStore/1";
    virtual ~PreferencesStore() = default;

    virtual std::optional<QString> getString(const QString& key) const = 0;
    // Gives false when the value could not be stored.
    virtual bool setString(const QString& key, const QString& value) = 0;
    virtual void remove(const QString& key) = 0;
};

} // namespace nelvik::plugins
