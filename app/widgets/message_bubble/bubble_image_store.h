#pragma once
// Pictures of the message list (photos, stickers, avatars) as painting needs them: what is
// there now for a URL, decoded and bounded in size. Downloads go through the shared
// ImageLoader; local files are read here. The first ask for a URL starts its load, and
// `changed(url)` tells the list to repaint when the load ends later. A load that ends at once
// (a local file, a picture the loader holds) is simply in the entry request() returns:
// request() never emits, since painting calls it and a handler must not pull the layout it
// paints from under it.

#include <QHash>
#include <QImage>
#include <QObject>
#include <QString>

#include "nelvik/core/task.h"

#include <list>
#include <memory>
#include <optional>

namespace nelvik::app {

struct LoadedImage;

class BubbleImageStore : public QObject {
    Q_OBJECT
public:
    enum class State { Loading, Loaded, Failed };
    struct Entry {
        State state = State::Loading;
        QImage image;
        qint64 received = 0;
        qint64 total = -1; // -1 while the size is unknown
        // The encoded bytes of an animated picture, so that a sticker can play it.
        std::shared_ptr<const LoadedImage> animation;
    };

    static BubbleImageStore& instance();

    // The picture at `url` as far as it has come; starts loading on first use. Local files
    // (file:// URLs and absolute paths) load synchronously. Emits nothing.
    const Entry& request(const QString& url);
    // Decoded images are cut down to this edge so a huge photo costs what the bubble shows.
    static constexpr int kMaxEdge = 1024;
    // Decoded bytes kept before the least recently used pictures are dropped.
    void setBudgetBytes(qint64 bytes);
    qint64 usedBytes() const { return _usedBytes; }
    void clear();

signals:
    void changed(const QString& url);

private:
    explicit BubbleImageStore(QObject* parent = nullptr);
    void start(const QString& url);
    void finish(const QString& url, const QByteArray& bytes, bool ok);
    void finishDecoded(const QString& url, QImage image, std::shared_ptr<const LoadedImage> animation = {});
    void touch(const QString& url);
    void trim();

    QHash<QString, Entry> _entries;
    std::list<QString> _recent; // most recent first
    std::optional<QString> _starting; // the URL whose load request() is starting
    qint64 _usedBytes = 0;
    qint64 _budgetBytes = 96ll * 1024 * 1024;
};

} // namespace nelvik::app
