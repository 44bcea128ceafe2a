/*
 * Keeps one entry per picture URL, starts its load on the first request and decodes the result
 * into a size-bounded, premultiplied image. Once decoded bytes pass the budget, the least recently
 * used loaded pictures are dropped. request() creates the entry and calls start(), which reads
 * local files at once through finish() or hands http and https URLs to the shared loader. Both
 * paths end in finishDecoded(), which sets the state, counts the bytes, moves the URL to the front
 * of _recent and trims. _starting marks the URL request() is starting, so a load that ends within
 * that call fills the entry without emitting changed().
 */
#include "widgets/message_bubble/bubble_image_store.h"

#include "toolkit/image_loader.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QPointer>
#include <QUrl>

#include <algorithm>

namespace nelvik::app {

BubbleImageStore& BubbleImageStore::instance()
{
    // The store is created on first use and never deleted here.
    static auto* store = new BubbleImageStore();
    return *store;
}

BubbleImageStore::BubbleImageStore(QObject* parent) : QObject(parent) {}

namespace {
qint64 bytesOf(const BubbleImageStore::Entry& entry)
{
    // An entry's cost is its decoded image plus, for an animation, the encoded bytes kept to play
    // it.
    return entry.image.sizeInBytes() + (entry.animation ? entry.animation->data.size() : 0);
}
} // namespace


const BubbleImageStore::Entry& BubbleImageStore::request(const QString& url)
{
    auto it = _entries.find(url);
    if (it == _entries.end()) {
        _entries.insert(url, Entry{});
        _starting = url;
        start(url);
        _starting.reset();
        // The entry is looked up again because finishing inside start() can trim and erase other
        // entries from the hash.
        it = _entries.find(url);
    } else if (it->state == State::Loaded) {
        // Only loaded pictures are in the recency list. Loading and Failed entries are returned as
        // they stand, and a Failed one is not loaded again until clear().
        touch(url);
    }
    return *it;
}

void BubbleImageStore::setBudgetBytes(qint64 bytes)
{
    _budgetBytes = bytes;
    trim();
}

void BubbleImageStore::clear()
{
    _entries.clear();
    _recent.clear();
    _usedBytes = 0;
}

void BubbleImageStore::start(const QString& url)
{
    const QUrl parsed(url);
    // An absolute path with no scheme counts as local too.
    const bool local = parsed.isLocalFile() || url.startsWith(QLatin1Char('/'));
    if (local) {
        QFile file(parsed.isLocalFile() ? parsed.toLocalFile() : url);
        if (!file.open(QIODevice::ReadOnly)) {
            finish(url, {}, false);
            return;
        }
        finish(url, file.readAll(), true);
        return;
    }
    // Any other scheme fails at once and leaves a Failed entry.
    if (parsed.scheme() != QLatin1String("http") && parsed.scheme() != QLatin1String("https")) {
        finish(url, {}, false);
        return;
    }
    // Downloads and their cache belong to the shared loader; this store keeps what painting needs.
    [](QPointer<BubbleImageStore> self, QString url) -> Task<void> {
        std::shared_ptr<const LoadedImage> image;
        // A load that throws leaves image empty and so ends as a failure.
        try {
            image = co_await ImageLoader::instance().load(QUrl(url));
        } catch (...) {
        }
        // The QPointer check skips finishing if the store has been destroyed in the meantime.
        if (self)
            self->finishDecoded(url, image ? image->firstFrame : QImage(), image && image->animated ? image : nullptr);
    }(QPointer<BubbleImageStore>(this), url).detach();
}

void BubbleImageStore::finish(const QString& url, const QByteArray& bytes, bool ok)
{
    if (!ok) {
        finishDecoded(url, QImage());
        return;
    }
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    const QSize size = reader.size();
    // Setting a scaled size before reading decodes a large picture at most 1024 on its longer
    // edge; for example, 4000 × 3000 becomes 1024 × 768.
    if (size.isValid() && std::max(size.width(), size.height()) > kMaxEdge)
        reader.setScaledSize(size.scaled(kMaxEdge, kMaxEdge, Qt::KeepAspectRatio));
    // A count of 0 (unknown) also counts as animated; frameCount is then kept at 1 or more.
    const bool animated = reader.supportsAnimation() && reader.imageCount() != 1;
    std::shared_ptr<LoadedImage> animation;
    if (animated) {
        animation = std::make_shared<LoadedImage>();
        animation->data = bytes;
        animation->format = reader.format();
        animation->animated = true;
        animation->frameCount = std::max(1, reader.imageCount());
    }
    QImage image = reader.read();
    if (animation && !image.isNull())
        animation->firstFrame = image;
    finishDecoded(url, image, image.isNull() ? nullptr : animation);
}

void BubbleImageStore::finishDecoded(const QString& url, QImage image, std::shared_ptr<const LoadedImage> animation)
{
    auto it = _entries.find(url);
    if (it == _entries.end())
        return;
    // Images from the loader have not passed through a scaling reader here, so the same edge bound
    // is applied to them.
    if (!image.isNull() && std::max(image.width(), image.height()) > kMaxEdge)
        image = image.scaled(kMaxEdge, kMaxEdge, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    if (!image.isNull())
        image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (image.isNull()) {
        it->state = State::Failed;
    } else {
        it->state = State::Loaded;
        it->image = std::move(image);
        it->animation = std::move(animation);
        _usedBytes += bytesOf(*it);
        _recent.push_front(url);
        trim();
    }
    // Loads that end during request() emit nothing; later ones tell the list to repaint that URL.
    if (_starting != url)
        emit changed(url);
}

void BubbleImageStore::touch(const QString& url)
{
    // Most touches are of the URL already in front, and checking it first skips the linear search.
    if (!_recent.empty() && _recent.front() == url)
        return;
    auto it = std::find(_recent.begin(), _recent.end(), url);
    if (it != _recent.end())
        _recent.splice(_recent.begin(), _recent, it);
}

void BubbleImageStore::trim()
{
    // Dropped pictures are fetched again when they are painted next.
    while (_usedBytes > _budgetBytes && _recent.size() > 1) {
        const QString url = _recent.back();
        _recent.pop_back();
        auto it = _entries.find(url);
        if (it != _entries.end()) {
            _usedBytes -= bytesOf(*it);
            _entries.erase(it);
        }
    }
}

} // namespace nelvik::app
