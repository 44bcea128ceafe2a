#pragma once
// Settings of the installation: where the backend is and the keys the client needs.
// Nothing is compiled in. Sources, later ones winning:
//   1. data/nelvik.conf beside the program,
//   2. nelvik.conf in the per-user config directory (~/.config/com.quillmoor/nelvik/),
//   3. the file named by NELVIK_CONFIG_FILE,
//   4. environment variables NELVIK_<KEY IN UPPER CASE> (for example NELVIK_BACKEND_URL).
// The files are INI files with the keys below at the top level.

#include <QHash>
#include <QString>
#include <QStringList>
#include <QUrl>

namespace nelvik {

class InstallationSettings {
public:
    // Keys, as written in the config file.
    static constexpr const char* kBackendUrl = "backend_url";         // http(s) base URL of the backend
    static constexpr const char* kLegacyBaseUrl = "legacy_base_url";  // old base URL that previews replace
    static constexpr const char* kPublishableKey = "publishable_key"; // the backend's publishable key
    static constexpr const char* kGifHost = "gif_host";               // host, or origin with scheme
    static constexpr const char* kGifApiKey = "gif_api_key";
    static constexpr const char* kDefaultGifUrl = "default_gif_url";
    static constexpr const char* kCipherKey = "cipher_key";           // 32-byte message cipher key
    static constexpr const char* kMailDomain = "mail_domain";         // private mail domain for tags

    static QStringList allKeys();

    // Reads every source in order. Malformed files are reported, not fatal.
    static InstallationSettings load();
    // The process-wide settings, loaded on first use.
    static const InstallationSettings& instance();
    // Replaces the process-wide settings (tests, the engine's start-up).
    static void setInstance(const InstallationSettings& settings);

    void set(const QString& key, const QString& value) { _values.insert(key, value); }
    bool has(const QString& key) const { return !_values.value(key).isEmpty(); }
    // The value, or throws Error naming the missing setting.
    QString require(const QString& key) const;
    QString value(const QString& key, const QString& fallback = {}) const { return _values.value(key, fallback); }
    // An http or https URL, or throws Error naming the setting.
    QUrl requireUrl(const QString& key) const;

    // Problems met while loading (unreadable or malformed files), for diagnostics.
    const QStringList& problems() const { return _problems; }

private:
    void mergeFile(const QString& path);
    QHash<QString, QString> _values;
    QStringList _problems;
};

} // namespace nelvik
