#pragma once
// The sticker page's state: the search query (debounced), the URLs found so far and the paging
// through the GIF search service, one page request at a time. A new query takes over at once:
// the answer of a request made for an older query is dropped when it comes, so a slow or
// hanging service never holds the page back.

// A Qt header first: moc cannot parse the standard headers that task.h opens with.
#include <QObject>

#include "nelvik/core/task.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <optional>

namespace nelvik::app {

class StickerSearch : public QObject {
    Q_OBJECT
public:
    // One page of URLs for (query, limit, offset); throws on any failure.
    using Search = std::function<Task<QStringList>(QString query, int limit, int offset)>;
    // The GIF search service of the installation.
    static Search fromService();

    explicit StickerSearch(Search search, QObject* parent = nullptr);
    ~StickerSearch() override;

    const QStringList& stickers() const { return _stickers; }
    const QString& stickerQuery() const { return _stickerQuery; }
    int stickerOffset() const { return _stickerOffset; }
    bool hasMoreStickers() const { return _hasMoreStickers; }
    bool isLoadingStickers() const { return _isLoadingStickers; }
    const QString& stickerError() const { return _stickerError; }
    bool stickersLoaded() const { return _stickersLoaded; }

    // The first page of the current query (replacing the grid), or the next one (appending).
    Task<void> _loadStickers(bool initial = false);
    // Every edit of the search field; the last one within kDebounceMs leads on.
    void _onStickerSearchChanged(const QString& text);
    // The grid's scroll listener: near its end, the next page.
    void _onStickerScroll(double position, double maxExtent, bool onScreen);

    // Cancels the debounce; answers still on their way change nothing.
    void dispose();

    static constexpr int kDebounceMs = 500;
    static constexpr int kFirstPageLimit = 12;
    static constexpr int kNextPageLimit = 16;
    static constexpr double kLoadAheadPixels = 200;
    static inline const QString kDefaultQuery = QStringLiteral("funny");
    static inline const QString kLoadError = QStringLiteral("Не удалось загрузить стикеры");

signals:
    void changed();

private:
    void applyQuery(const QString& query);

    Search _search;
    QStringList _stickers;
    QString _stickerQuery = kDefaultQuery;
    int _stickerOffset = 0;
    bool _hasMoreStickers = true;
    bool _isLoadingStickers = false;
    QString _stickerError;
    bool _stickersLoaded = false;
    std::optional<std::uint64_t> _stickerSearchDebounce;
    QString _pendingText;
    // Grows with every query change; an answer asked for under an older one is dropped.
    std::uint64_t _queryGeneration = 0;
    bool _disposed = false;
};

} // namespace nelvik::app
