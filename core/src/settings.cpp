/*
 * Collects installation settings from layered sources, where each later source overrides earlier
 * values key by key: a config file beside the executable, one in the user config directory, an
 * optional file named by NELVIK_CONFIG_FILE, and then NELVIK_ environment variables. Problems with
 * unreadable or malformed files are gathered and logged once at the end of load. A process-wide
 * copy is built lazily on the first instance() call and can be replaced through setInstance().
 * require() and requireUrl() then read single values, throwing Error when one is missing or not an
 * http(s) URL.
 */
#include "nelvik/core/settings.h"

#include "nelvik/core/app_paths.h"
#include "nelvik/core/errors.h"
#include "nelvik/core/logging.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSettings>

#include <optional>

namespace nelvik {

QStringList InstallationSettings::allKeys()
{
    return {kBackendUrl, kLegacyBaseUrl, kPublishableKey, kGifHost, kGifApiKey, kDefaultGifUrl, kCipherKey, kMailDomain};
}

void InstallationSettings::mergeFile(const QString& path)
{
    QFileInfo info(path);
    // A missing file is skipped silently; only unreadable or malformed files are recorded as
    // problems.
    if (!info.exists())
        return;
    if (!info.isReadable()) {
        _problems << QStringLiteral("cannot read %1").arg(path);
        return;
    }
    QSettings file(path, QSettings::IniFormat);
    if (file.status() != QSettings::NoError) {
        _problems << QStringLiteral("malformed config file %1").arg(path);
        return;
    }
    // Only known keys are copied, so unknown entries in the file are ignored.
    for (const QString& key : allKeys()) {
        if (file.contains(key))
            _values.insert(key, file.value(key).toString().trimmed());
    }
}

InstallationSettings InstallationSettings::load()
{
    InstallationSettings s;
    // The executable-relative file needs an application object for applicationDirPath(), so it is
    // skipped without one.
    if (QCoreApplication::instance())
        s.mergeFile(QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("data/nelvik.conf")));
    s.mergeFile(QDir(userConfigDirectory()).filePath(QStringLiteral("nelvik.conf")));
    const QByteArray explicitFile = qgetenv("NELVIK_CONFIG_FILE");
    if (!explicitFile.isEmpty())
        s.mergeFile(QString::fromLocal8Bit(explicitFile));
    for (const QString& key : allKeys()) {
        // A key "abc" is read from NELVIK_ABC; a variable that is set but empty still overrides,
        // and require() then treats it as missing.
        const QByteArray env = "NELVIK_" + key.toUpper().toLatin1();
        if (qEnvironmentVariableIsSet(env.constData()))
            s._values.insert(key, qEnvironmentVariable(env.constData()).trimmed());
    }
    for (const QString& problem : s._problems)
        qCWarning(lcSettings).noquote() << "⚠️ Настройки:" << problem;
    return s;
}

namespace {
std::optional<InstallationSettings>& current()
{
    static std::optional<InstallationSettings> settings;
    return settings;
}
} // namespace

const InstallationSettings& InstallationSettings::instance()
{
    if (!current())
        current() = load();
    return *current();
}

void InstallationSettings::setInstance(const InstallationSettings& settings)
{
    current() = settings;
}

QString InstallationSettings::require(const QString& key) const
{
    const QString v = _values.value(key);
    // An absent key and an empty value are treated the same.
    if (v.isEmpty())
        throw Error(QStringLiteral("setting \"%1\" is missing (config file nelvik.conf or NELVIK_%2)")
                        .arg(key, key.toUpper()));
    return v;
}

QUrl InstallationSettings::requireUrl(const QString& key) const
{
    const QUrl url(require(key), QUrl::StrictMode);
    if (!url.isValid() || (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https"))
        || url.host().isEmpty())
        throw Error(QStringLiteral("setting \"%1\" is not an http(s) URL").arg(key));
    return url;
}

} // namespace nelvik
