#pragma once
// The blob as a file of mode 0600, replaced atomically (temporary file, fsync, rename), so a
// crash leaves either the old or the new contents, never half of one.

#include "store_backend.h"

namespace nelvik::plugins {

class FileBackend final : public StoreBackend {
public:
    explicit FileBackend(QString path);
    QString name() const override { return QStringLiteral("file"); }
    Task<std::optional<QByteArray>> load() override;
    Task<void> save(QByteArray blob) override;
    Task<void> erase() override;

    QString path() const { return _path; }

private:
    QString _path;
};

} // namespace nelvik::plugins
