#pragma once
// Object storage: upload into a bucket and the public URL of an object.
//
//   const FileOptions pdf{.contentType = "application/pdf", .cacheControl = "3600", .upsert = false};
//   co_await client.storage().from("chat_files").upload(path, bytes, pdf);
//   QString url = client.storage().from("chat_files").getPublicUrl(path);

#include "nelvik/core/task.h"

#include <QByteArray>
#include <QPointer>
#include <QString>

#include <memory>

class QIODevice;

namespace nelvik::backend {

class BackendClient;

struct FileOptions {
    QString contentType = QStringLiteral("text/plain;charset=UTF-8");
    // Seconds for the "max-age" of the stored object; empty sends no cache-control.
    QString cacheControl = QStringLiteral("3600");
    // Overwrite an existing object; without it an existing path fails with status 409 ("Duplicate").
    bool upsert = false;
};

class StorageBucket {
public:
    StorageBucket(QPointer<BackendClient> client, QString bucket);

    // Uploads `bytes` to `path` (leading, trailing and doubled "/" dropped). Returns the
    // object's key as the server names it ("bucket/path"). Throws BackendError; a path with
    // an empty, "." or ".." segment is refused before sending.
    Task<QString> upload(QString path, QByteArray bytes, FileOptions options = {}) const;
    // The same, streaming the body from an open, seekable device (a file) as it is sent, so that
    // a large file is never held in memory. The device is kept until the request has ended.
    Task<QString> upload(QString path, std::shared_ptr<QIODevice> body, FileOptions options = {}) const;
    // base URL + "/storage/v1/object/public/" + bucket + "/" + path, each segment percent-encoded.
    QString getPublicUrl(const QString& path) const;

    const QString& bucket() const { return _bucket; }
    // `path` cleaned as upload() does, each segment percent-encoded.
    static QString encodePath(const QString& path);

private:
    QPointer<BackendClient> _client;
    QString _bucket;
};

class StorageClient {
public:
    explicit StorageClient(QPointer<BackendClient> client) : _client(std::move(client)) {}
    StorageBucket from(const QString& bucket) const { return StorageBucket(_client, bucket); }

private:
    QPointer<BackendClient> _client;
};

} // namespace nelvik::backend
