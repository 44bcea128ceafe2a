/*
 * Downloads images over http or https, decodes them and keeps them in an in-memory cache keyed by
 * the fully encoded URL. load() first checks the cache, then either joins a download already
 * pending for the same key or starts one. The reply's finished handler decodes the bytes, stores
 * the image and wakes every waiter through the shared ImageLoadJob's done signal. store() and
 * setCacheBudget() keep _cache, _order and _bytes in step, evicting from the front of _order until
 * the byte total fits the budget.
 */
#include "toolkit/image_loader.h"

#include "nelvik/core/awaitables.h"
#include "nelvik/core/errors.h"

#include <QBuffer>
#include <QImageReader>
#include <QLoggingCategory>
#include <QNetworkReply>
#include <QNetworkRequest>

Q_LOGGING_CATEGORY(lcImages, "nelvik.app.images", QtWarningMsg)

namespace nelvik::app {

namespace detail {
// One download that every caller of the same URL waits for.
class ImageLoadJob : public QObject {
    Q_OBJECT
public:
    // Set only when the download and decode succeed; a null image after done() means error holds
    // the message.
    std::shared_ptr<const LoadedImage> image;
    QString error;
signals:
    // Emitted once by the reply's finished handler, after image or error is set; every waiter of
    // the URL resumes on it.
    void done();
};
} // namespace detail

ImageLoader::ImageLoader()
{
    // Redirects are followed unless they go from https to http.
    _network.setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
}

ImageLoader& ImageLoader::instance()
{
    // Never deleted, so no destructor runs for the loader or its network manager at exit.
    static ImageLoader* loader = new ImageLoader; // lives until the process ends
    return *loader;
}

std::shared_ptr<const LoadedImage> ImageLoader::decode(const QByteArray& data)
{
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // The format is read from the bytes themselves, since the buffer carries no file name.
    reader.setDecideFormatFromContent(true);
    auto image = std::make_shared<LoadedImage>();
    image->format = reader.format();
    // imageCount() can be 0 when the reader cannot tell, so at least one frame is recorded.
    image->frameCount = std::max(1, reader.imageCount());
    // An animating format with a count other than exactly 1 counts as animated, an unknown count
    // (0) included.
    image->animated = reader.supportsAnimation() && reader.imageCount() != 1;
    image->firstFrame = reader.read();
    if (image->firstFrame.isNull())
        throw Error(QStringLiteral("Не удалось декодировать изображение: ") + reader.errorString());
    // The encoded bytes are kept so a view can play animated images, and their size is what the
    // cache budget counts.
    image->data = data;
    return image;
}

std::shared_ptr<const LoadedImage> ImageLoader::cached(const QUrl& url) const
{
    // Reads without moving the key in _order, unlike a hit in load().
    return _cache.value(url.toString(QUrl::FullyEncoded));
}

void ImageLoader::clear()
{
    _cache.clear();
    _order.clear();
    _bytes = 0;
}

void ImageLoader::setCacheBudget(qint64 bytes)
{
    _budget = bytes;
    // Evicts oldest first until the total fits; a budget of 0 empties the cache. Example: budget
    // 10 MB with 6 MB (oldest) and 5 MB stored drops the 6 MB entry and leaves 5 MB.
    while (_bytes > _budget && !_order.isEmpty()) {
        const QString oldest = _order.takeFirst();
        if (auto gone = _cache.take(oldest))
            _bytes -= gone->data.size();
    }
}

void ImageLoader::store(const QString& key, std::shared_ptr<const LoadedImage> image)
{
    // A key stored again is first taken out, so its bytes are not counted twice and it moves to
    // the most recently used end.
    if (auto old = _cache.take(key)) {
        _bytes -= old->data.size();
        _order.removeAll(key);
    }
    _bytes += image->data.size();
    _cache.insert(key, std::move(image));
    _order.append(key);
    // Re-applies the budget, so an image bigger than the whole budget is evicted at once, though
    // the caller still gets it.
    setCacheBudget(_budget);
}

Task<std::shared_ptr<const LoadedImage>> ImageLoader::load(QUrl url)
{
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")) || url.host().isEmpty())
        throw Error(QStringLiteral("Неподдерживаемый адрес изображения"));
    const QString key = url.toString(QUrl::FullyEncoded);
    // A hit moves the key to the most recently used end.
    if (auto hit = _cache.value(key)) {
        _order.removeAll(key);
        _order.append(key);
        co_return hit;
    }

    // Callers of a URL that is already downloading share its job instead of sending another
    // request.
    std::shared_ptr<detail::ImageLoadJob> pending = _pending.value(key);
    if (!pending) {
        pending = std::make_shared<detail::ImageLoadJob>();
        _pending.insert(key, pending);
        ++_requests;
        QNetworkRequest request(url);
        request.setTransferTimeout(kTimeoutMs);
        QNetworkReply* reply = _network.get(request);
        // A body past the limit is refused before it is all in memory.
        connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64 total) {
            // total is -1 when the length is unknown, so for such a body only the received count
            // can stop it.
            if (received > kMaxImageBytes || total > kMaxImageBytes)
                reply->abort();
        });
        // The job is captured by shared pointer, so it outlives its removal from _pending until
        // every waiter has read it.
        connect(reply, &QNetworkReply::finished, this, [this, reply, key, pending] {
            reply->deleteLater();
            // Removed before the result is published; a later load() of this key that misses the
            // cache sends a new request.
            _pending.remove(key);
            try {
                // The abort() from the size check ends the reply with this error.
                if (reply->error() == QNetworkReply::OperationCanceledError)
                    throw Error(QStringLiteral("Изображение слишком большое"));
                if (reply->error() != QNetworkReply::NoError)
                    throw Error(QStringLiteral("Ошибка загрузки изображения: ") + reply->errorString());
                auto image = decode(reply->readAll());
                store(key, image);
                pending->image = std::move(image);
            } catch (const std::exception& e) {
                pending->error = errorText(e);
                qCDebug(lcImages).noquote() << pending->error;
            }
            emit pending->done();
        });
    }
    // Every waiter, the one that started the download or one that joined it, resumes here when
    // done is emitted.
    co_await nelvik::signal(pending.get(), &detail::ImageLoadJob::done);
    if (!pending->image)
        throw Error(pending->error.startsWith(QLatin1String("Exception: ")) ? pending->error.mid(11) : pending->error);
    co_return pending->image;
}

} // namespace nelvik::app

#include "image_loader.moc"
