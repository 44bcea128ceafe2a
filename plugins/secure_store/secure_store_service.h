#pragma once
// The secure store: all entries in one blob, kept either in the desktop keyring or in a 0600
// file. The place is chosen on first use and remembered in the per-user directory, so a
// keyring that is locked or gone for a while fails with a clear error instead of splitting
// the entries between two places. Operations run one after the other.

#include "nelvik/plugins/secure_store.h"
#include "nelvik/plugins/internal/serial_queue.h"
#include "store_backend.h"

#include <QJsonObject>

#include <memory>
#include <optional>

namespace nelvik::plugins {

class SecureStoreService final : public SecureStore {
public:
    struct Options {
        QString directory;          // per-user directory of the choice and of the file
        QString keyringService = QStringLiteral("com.quillmoor/nelvik");
        int keyringTimeoutMs = 20000;
        int keyringProbeTimeoutMs = 5000; // the first use, when the file is still an option
    };
    explicit SecureStoreService(Options options);
    ~SecureStoreService() override;

    Task<std::optional<QString>> read(QString key) override;
    Task<void> write(QString key, QString value) override;
    Task<void> remove(QString key) override;
    Task<void> removeAll() override;

    // "keyring" or "file" once chosen, else empty.
    QString backendName() const;

private:
    Task<void> ensureLoaded();
    Task<void> choose();
    QJsonObject parse(const std::optional<QByteArray>& blob);
    Task<void> store(QJsonObject entries);

    Options _options;
    std::unique_ptr<StoreBackend> _backend;
    std::optional<QJsonObject> _entries;
    internal::SerialQueue _queue;
};

} // namespace nelvik::plugins
