/*
 * Keeps all secure entries as one JSON object in a single blob, held by a keyring or file back end
 * chosen on first use. Each public operation first takes its turn in _queue. ensureLoaded then
 * runs choose if no back end is set and loads the blob once into _entries. Changes are made on a
 * copy and go through store. The choice and the keyring entry name are remembered in an INI file
 * beside the store file.
 */
#include "secure_store_service.h"

#include "file_backend.h"

#include "nelvik/core/logging.h"
#include "nelvik/plugins/internal/plugin_module.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QSettings>
#include <QUuid>

namespace nelvik::plugins {

namespace {
constexpr auto kChoiceFile = "secure_store.choice";
constexpr auto kStoreFile = "secure_store.json";

// The keyring's library and its D-Bus client live in a module, loaded when the keyring is first
// tried. Throws nelvik::Error when the module cannot be loaded.
std::unique_ptr<StoreBackend> keyringBackend(const QString& service, const QString& key, int timeoutMs)
{
    using Make = StoreBackend* (*)(const QString&, const QString&, int);
    auto make = internal::moduleEntry<Make>(QStringLiteral("libnelvik_secure_store.so"), "nelvik_keyring_backend_make");
    return std::unique_ptr<StoreBackend>(make(service, key, timeoutMs));
}

} // namespace

SecureStoreService::SecureStoreService(Options options) : _options(std::move(options)) {}
SecureStoreService::~SecureStoreService() = default;

QString SecureStoreService::backendName() const
{
    return _backend ? _backend->name() : QString();
}

Task<void> SecureStoreService::choose()
{
    QDir dir(_options.directory);
    if (!dir.mkpath(QStringLiteral(".")))
        throw Error(QStringLiteral("Ошибка защищённого хранилища: не удалось создать папку ") + _options.directory);
    const QString filePath = dir.filePath(QString::fromLatin1(kStoreFile));
    QSettings choice(dir.filePath(QString::fromLatin1(kChoiceFile)), QSettings::IniFormat);
    const QString chosen = choice.value(QStringLiteral("backend")).toString();
    QString entry = choice.value(QStringLiteral("entry")).toString();

    // A remembered keyring is used without a probe, so a locked or missing keyring fails the
    // operation instead of falling back to the file. Failing to load the module throws out of
    // choose.
    if (chosen == QLatin1String("keyring") && !entry.isEmpty()) {
        _backend = keyringBackend(_options.keyringService, QStringLiteral("secure-store/") + entry,
                                  _options.keyringTimeoutMs);
        co_return;
    }
    // An existing store file wins even when no choice is recorded, so entries already in a file
    // are not left behind. In that case entry keeps whatever was recorded, possibly empty.
    if (chosen == QLatin1String("file") || QFile::exists(filePath)) {
        _backend = std::make_unique<FileBackend>(filePath);
    } else {
        // First use: the keyring when it takes a write, else the file. The entry name is new
        // per installation, so two installations of one user never share their entries.
        entry = QUuid::createUuid().toString(QUuid::WithoutBraces);
        std::unique_ptr<StoreBackend> keyring;
        bool usable = true;
        try {
            keyring = keyringBackend(_options.keyringService, QStringLiteral("secure-store/") + entry,
                                     _options.keyringTimeoutMs);
            // Probed with a write: a keyring without a usable collection answers reads but
            // leaves writes waiting on a prompt.
            auto probe = keyringBackend(_options.keyringService, QStringLiteral("secure-store/") + entry,
                                        _options.keyringProbeTimeoutMs);
            // The probe has the short time-out but writes the same entry the kept back end uses. A
            // successful probe therefore leaves "{}" there, which parse reads as no entries.
            co_await probe->save(QByteArrayLiteral("{}"));
        } catch (const Error& error) {
            usable = false;
            qCInfo(lcPlugins) << "secure store: no usable keyring, keeping entries in a file:" << error.message();
        }
        if (usable)
            _backend = std::move(keyring);
        else
            _backend = std::make_unique<FileBackend>(filePath);
    }
    choice.setValue(QStringLiteral("backend"), _backend->name());
    choice.setValue(QStringLiteral("entry"), entry);
    choice.sync();
    if (choice.status() != QSettings::NoError) {
        // Dropping the back end makes the next operation choose again instead of running on a
        // choice that was not saved.
        _backend.reset();
        throw Error(QStringLiteral("Ошибка защищённого хранилища: не удалось запомнить выбор хранилища"));
    }
    qCInfo(lcPlugins) << "secure store: entries kept in the" << _backend->name();
}

QJsonObject SecureStoreService::parse(const std::optional<QByteArray>& blob)
{
    if (!blob || blob->isEmpty())
        return {};
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(*blob, &error);
    if (error.error == QJsonParseError::NoError && doc.isObject())
        return doc.object();
    // Unreadable contents would block every later sign-in: keep a copy aside and start empty.
    qCWarning(lcPlugins) << "secure store: stored entries are unreadable, starting empty";
    if (auto* file = dynamic_cast<FileBackend*>(_backend.get())) {
        const QString aside = file->path() + QStringLiteral(".unreadable");
        // QFile::rename does not overwrite, so an earlier copy set aside is removed first. A
        // keyring blob is not copied; the next store overwrites it.
        QFile::remove(aside);
        QFile::rename(file->path(), aside);
    }
    return {};
}

Task<void> SecureStoreService::ensureLoaded()
{
    if (!_backend)
        co_await choose();
    if (!_entries)
        _entries = parse(co_await _backend->load());
}

Task<void> SecureStoreService::store(QJsonObject entries)
{
    // An empty set of entries erases the blob instead of saving an empty object.
    if (entries.isEmpty())
        co_await _backend->erase();
    else
        co_await _backend->save(QJsonDocument(entries).toJson(QJsonDocument::Compact));
    // _entries is updated only after the back end succeeded, so a failed save leaves the cache
    // matching what is stored.
    _entries = std::move(entries);
}

Task<std::optional<QString>> SecureStoreService::read(QString key)
{
    // The ticket holds this operation's turn until the coroutine ends, so operations never
    // interleave across their awaits.
    auto ticket = co_await _queue.enter();
    co_await ensureLoaded();
    const auto it = _entries->constFind(key);
    // A key holding a value that is not a string reads as absent.
    if (it == _entries->constEnd() || !it->isString())
        co_return std::nullopt;
    co_return it->toString();
}

Task<void> SecureStoreService::write(QString key, QString value)
{
    auto ticket = co_await _queue.enter();
    co_await ensureLoaded();
    QJsonObject next = *_entries;
    next.insert(key, value);
    co_await store(std::move(next));
}

Task<void> SecureStoreService::remove(QString key)
{
    auto ticket = co_await _queue.enter();
    co_await ensureLoaded();
    if (!_entries->contains(key))
        co_return;
    QJsonObject next = *_entries;
    next.remove(key);
    co_await store(std::move(next));
}

Task<void> SecureStoreService::removeAll()
{
    auto ticket = co_await _queue.enter();
    // Erases without loading first, so unreadable contents are cleared as well; afterwards
    // _entries is known to be empty.
    if (!_backend)
        co_await choose();
    co_await _backend->erase();
    _entries = QJsonObject();
}

} // namespace nelvik::plugins
