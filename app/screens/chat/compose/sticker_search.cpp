/*
 * Keeps the sticker query, the URLs found and the paging offset, and loads pages through an
 * injected Search function. Field edits are debounced into applyQuery, which resets paging, bumps
 * the generation and starts a first page. Scroll reports near the end ask for the next page.
 * _loadStickers runs one request at a time, drops answers tagged with a stale generation, and
 * emits changed() after each step so the page redraws.
 */
#include "screens/chat/compose/sticker_search.h"

#include "nelvik/core/clock.h"
#include "nelvik/core/errors.h"
#include "nelvik/core/guard.h"
#include "screens/chat/chat_screen_logging.h"
#include "screens/chat/compose/gif_search_client.h"

namespace nelvik::app {

StickerSearch::Search StickerSearch::fromService()
{
    return [](QString query, int limit, int offset) {
        return GifSearchClient::instance().search(std::move(query), limit, offset);
    };
}

StickerSearch::StickerSearch(Search search, QObject* parent) : QObject(parent), _search(std::move(search)) {}

StickerSearch::~StickerSearch()
{
    dispose();
}

void StickerSearch::dispose()
{
    _disposed = true;
    if (_stickerSearchDebounce) {
        Clock::instance().cancel(*_stickerSearchDebounce);
        _stickerSearchDebounce.reset();
    }
}

Task<void> StickerSearch::_loadStickers(bool initial)
{
    // The guard is checked after each suspension before any member is touched.
    Guard guard(this);
    // The early return allows one request at a time and stops paging once a short page has
    // arrived.
    if (_disposed || _isLoadingStickers || !_hasMoreStickers)
        co_return;
    _isLoadingStickers = true;
    _stickerError.clear();
    emit changed();
    const int limit = initial ? kFirstPageLimit : kNextPageLimit;
    // Snapshot of the generation: if applyQuery runs during the await, the numbers differ and the
    // answer or error is discarded.
    const std::uint64_t generation = _queryGeneration;
    try {
        if (!_search)
            throw Error(QStringLiteral("Нет сервиса GIF"));
        const QStringList urls = co_await _search(_stickerQuery, limit, _stickerOffset);
        if (!guard || _disposed || generation != _queryGeneration)
            co_return;
        if (initial) {
            _stickers = urls;
            _stickersLoaded = true;
        } else {
            _stickers += urls;
        }
        _stickerOffset += int(urls.size());
        // A full page means more may follow. With limit 16, a page of 16 URLs keeps paging on,
        // while a page of 10 ends it.
        _hasMoreStickers = urls.size() == limit;
        _isLoadingStickers = false;
        emit changed();
    } catch (const std::exception& e) {
        if (!guard || _disposed || generation != _queryGeneration)
            co_return;
        qCDebug(lcChatScreen) << "⚠️ Стикеры не загружены:" << errorText(e);
        _isLoadingStickers = false;
        _stickerError = kLoadError;
        emit changed();
    }
}

void StickerSearch::_onStickerSearchChanged(const QString& text)
{
    if (_disposed)
        return;
    if (_stickerSearchDebounce)
        Clock::instance().cancel(*_stickerSearchDebounce);
    _pendingText = text;
    // Each edit cancels the pending timer and starts a new one, so only the text of the last edit,
    // kDebounceMs after it, is applied.
    _stickerSearchDebounce = Clock::instance().singleShot(kDebounceMs, this, [this] {
        _stickerSearchDebounce.reset();
        const QString trimmed = _pendingText.trimmed();
        // Blank or whitespace-only text falls back to kDefaultQuery.
        applyQuery(trimmed.isEmpty() ? kDefaultQuery : trimmed);
    });
}

void StickerSearch::applyQuery(const QString& query)
{
    // An unchanged query after trimming does nothing, so the grid and its loaded pages stay.
    if (_disposed || query == _stickerQuery)
        return;
    _stickerQuery = query;
    _stickers.clear();
    _stickerOffset = 0;
    _hasMoreStickers = true;
    _stickersLoaded = false;
    // A request still running for the old query no longer holds the page: its answer will be
    // dropped, and the new query asks at once.
    ++_queryGeneration;
    _isLoadingStickers = false;
    emit changed();
    _loadStickers(true).detach();
}

void StickerSearch::_onStickerScroll(double position, double maxExtent, bool onScreen)
{
    // Example: with a maximum of 1000, a position of 800 or more asks for a page; _loadStickers
    // itself refuses while loading or once paging has ended.
    if (onScreen && position >= maxExtent - kLoadAheadPixels)
        _loadStickers().detach();
}

} // namespace nelvik::app
