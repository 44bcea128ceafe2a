/*
 * Uploads objects into one named bucket of the backend's storage and builds their public URLs.
 * Both upload overloads go through runUpload, which checks the path, percent-encodes the bucket
 * and each path segment, posts a body held in memory or read from a device, and returns the object
 * key from the answer. StorageBucket holds only a guarded pointer to the client, so uploads and
 * getPublicUrl throw BackendError once that client is gone.
 */
#include "nelvik/backend/storage_client.h"

#include "http_transport.h"
#include "nelvik/backend/backend_client.h"

#include <QIODevice>
#include <QJsonDocument>
#include <QJsonObject>

namespace nelvik::backend {

namespace {

QStringList segmentsOf(const QString& path)
{
    // Empty segments are dropped, so "/a//b/" and "a/b" both give the segments a and b.
    return path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
}

QString encodeSegments(const QStringList& segments)
{
    QStringList encoded;
    encoded.reserve(segments.size());
    for (const QString& s : segments)
        encoded.append(QString::fromLatin1(QUrl::toPercentEncoding(s)));
    return encoded.join(QLatin1Char('/'));
}

// Exactly one of `bytes` and `device` carries the body.
Task<QString> runUpload(QPointer<BackendClient> client, QString bucket, QString path, QByteArray bytes,
                        std::shared_ptr<QIODevice> device, FileOptions options)
{
    if (!client)
        throw BackendError(QStringLiteral("Backend client is not initialized"));
    const QStringList segments = segmentsOf(path);
    if (segments.isEmpty() || bucket.isEmpty())
        throw BackendError(QStringLiteral("Invalid object path: \"%1\"").arg(path), 0, QStringLiteral("invalid_path"));
    for (const QString& s : segments) {
        // A dot segment would climb out of the bucket once any layer normalises the URL.
        if (s == QLatin1String(".") || s == QLatin1String(".."))
            throw BackendError(QStringLiteral("Invalid object path: \"%1\"").arg(path), 0, QStringLiteral("invalid_path"));
    }
    // A sequential device has no length to announce.
    if (device && (!device->isReadable() || device->isSequential()))
        throw BackendError(QStringLiteral("Upload body is not a readable file"), 0, QStringLiteral("invalid_body"));
    HttpRequest request;
    request.method = "POST";
    QUrl url = client->storageUrl();
    // StrictMode reads the text as already encoded, so the escapes made here are kept as they are
    // and not encoded a second time.
    url.setPath(url.path() + QStringLiteral("/object/") + QString::fromLatin1(QUrl::toPercentEncoding(bucket)) +
                    QLatin1Char('/') + encodeSegments(segments),
                QUrl::StrictMode);
    request.url = url;
    request.body = std::move(bytes);
    request.bodyDevice = std::move(device);
    request.timeoutMs = client->options().uploadTimeoutMs;
    request.addHeader("Content-Type", options.contentType.toUtf8());
    if (!options.cacheControl.isEmpty())
        request.addHeader("Cache-Control", "max-age=" + options.cacheControl.toUtf8());
    request.addHeader("x-upsert", options.upsert ? "true" : "false");
    const HttpResponse response = co_await client->transport().send(request);
    if (!response.ok())
        throw HttpTransport::errorFrom(response);
    // A body that is not a JSON object reads as an empty object, so Key is empty and the fallback
    // below applies.
    const QJsonObject answer = QJsonDocument::fromJson(response.body).object();
    const QString key = answer.value(QStringLiteral("Key")).toString();
    // The fallback joins the bucket and the cleaned segments: bucket avatars with path
    // "/u1//a.png" gives avatars/u1/a.png.
    co_return key.isEmpty() ? bucket + QLatin1Char('/') + segments.join(QLatin1Char('/')) : key;
}

} // namespace

StorageBucket::StorageBucket(QPointer<BackendClient> client, QString bucket) : _client(std::move(client)), _bucket(std::move(bucket))
{
}

QString StorageBucket::encodePath(const QString& path)
{
    return encodeSegments(segmentsOf(path));
}

Task<QString> StorageBucket::upload(QString path, QByteArray bytes, FileOptions options) const
{
    return runUpload(_client, _bucket, std::move(path), std::move(bytes), nullptr, std::move(options));
}

Task<QString> StorageBucket::upload(QString path, std::shared_ptr<QIODevice> body, FileOptions options) const
{
    return runUpload(_client, _bucket, std::move(path), {}, std::move(body), std::move(options));
}

QString StorageBucket::getPublicUrl(const QString& path) const
{
    if (!_client)
        throw BackendError(QStringLiteral("Backend client is not initialized"));
    // The base URL is turned into fully encoded text, so it matches the escaping of the appended
    // parts, which go under object/public/ instead of the upload path object/.
    return _client->storageUrl().toString(QUrl::FullyEncoded) + QStringLiteral("/object/public/") +
           QString::fromLatin1(QUrl::toPercentEncoding(_bucket)) + QLatin1Char('/') + encodePath(path);
}

} // namespace nelvik::backend
