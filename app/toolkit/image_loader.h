#pragma once
// The network image loader shared by every screen: http and https only, an in-memory cache by
// URL (least recently used out past a byte budget), one request per URL however many ask.
// Animated GIF and WebP keep their bytes, so a view can play them.

// A Qt header first: moc cannot parse the standard headers that task.h opens with.
#include <QObject>

#include "nelvik/core/task.h"

#include <QByteArray>
#include <QHash>
#include <QImage>
#include <QList>
#include <QNetworkAccessManager>
#include <QUrl>

#include <memory>

namespace nelvik::app {

namespace detail {
class ImageLoadJob;
}

struct LoadedImage {
    QByteArray data;   // the encoded bytes as downloaded
    QByteArray format; // "gif", "webp", "png", "jpeg" ...
    QImage firstFrame;
    bool animated = false;
    int frameCount = 1;
};

class ImageLoader : public QObject {
    Q_OBJECT
public:
    static ImageLoader& instance();

    // The image at `url`, from the cache or downloaded. Throws nelvik::Error for a URL that
    // is not http(s), a failed download, a body past the size limit or bytes that are no image.
    Task<std::shared_ptr<const LoadedImage>> load(QUrl url);
    std::shared_ptr<const LoadedImage> cached(const QUrl& url) const;
    // Decodes bytes as load() does (throws for bytes that are no image).
    static std::shared_ptr<const LoadedImage> decode(const QByteArray& data);

    void clear();
    qint64 cachedBytes() const { return _bytes; }
    int cachedCount() const { return int(_cache.size()); }
    // Downloads started since the process began (tests: one request per URL).
    int requestCount() const { return _requests; }
    // Downloads on their way now (tests wait for the pictures on screen to arrive).
    int pendingCount() const { return int(_pending.size()); }

    void setCacheBudget(qint64 bytes);
    static constexpr qint64 kDefaultCacheBudget = 64LL * 1024 * 1024;
    static constexpr qint64 kMaxImageBytes = 25LL * 1024 * 1024;
    static constexpr int kTimeoutMs = 30'000;

private:
    ImageLoader();
    void store(const QString& key, std::shared_ptr<const LoadedImage> image);

    QNetworkAccessManager _network;
    QHash<QString, std::shared_ptr<const LoadedImage>> _cache;
    QList<QString> _order; // least recently used first
    QHash<QString, std::shared_ptr<detail::ImageLoadJob>> _pending;
    qint64 _bytes = 0;
    qint64 _budget = kDefaultCacheBudget;
    int _requests = 0;
};

} // namespace nelvik::app
