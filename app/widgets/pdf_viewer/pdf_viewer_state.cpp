/*
 * Tracks one PDF's loading and paging for PdfViewer and emits changed() after each update. The
 * pages module is created at construction; downloadPdf() then either opens a complete cached copy
 * or starts a Download into the cache path, and onDownloaded() hands the finished file to load().
 * A copy that fails to open is deleted; a cached one is then fetched once more, and otherwise the
 * error state is set.
 */
#include "widgets/pdf_viewer/pdf_viewer_state.h"

#include "nelvik/core/errors.h"
#include "services/downloads/download.h"
#include "services/downloads/download_cache.h"
#include "widgets/toast/toast.h"

#include <QFile>
#include <QLoggingCategory>
#include <QWidget>

Q_LOGGING_CATEGORY(lcPdf, "nelvik.app.pdf", QtWarningMsg)

namespace nelvik::app {

PdfViewerState::PdfViewerState(QUrl url, QString fileName, QWidget* toastContext, QObject* parent,
                               const QString& pagesModule)
    : QObject(parent), _url(std::move(url)), _fileName(std::move(fileName)), _context(toastContext)
{
    // A module that will not load leaves _pages null and keeps the reason for the failure toast.
    try {
        _pages = PdfPages::create(toastContext, pagesModule);
    } catch (const std::exception& e) {
        qCWarning(lcPdf) << "no PDF pages:" << errorText(e);
        _pagesUnavailable = errorText(e);
    }
}

PdfViewerState::~PdfViewerState()
{
    // The download goes with the state (its part file removed); say nothing on the way out.
    if (_download)
        _download->disconnect(this);
}

void PdfViewerState::downloadPdf()
{
    // While a download is running, a second call does nothing.
    if (_download)
        return;
    if (!_pages) {
        // Nothing to show a file with, so nothing is fetched.
        failDownload(_pagesUnavailable);
        return;
    }
    QString path;
    try {
        path = DownloadCache::pathIn(DownloadCache::directory(DownloadCache::Kind::Pdfs),
                                     DownloadCache::fileName(_url, _fileName));
    } catch (const std::exception& e) {
        failDownload(errorText(e));
        return;
    }
    // A cached file of the expected size opens without a request; load() falls back to downloading
    // if it will not open.
    if (Download::isCompleteCopy(path, _expectedSize)) {
        load(path, true);
        return;
    }
    // A copy of another size than the message's is an earlier wrong answer: never shown.
    QFile::remove(path);
    _download = new Download(_url, path, this);
    _download->setExpectedSize(_expectedSize);
    connect(_download, &Download::finished, this, &PdfViewerState::onDownloaded);
    _download->start();
}

void PdfViewerState::retry()
{
    if (_download)
        return;
    _isLoading = true;
    _hasError = false;
    emit changed();
    downloadPdf();
}

void PdfViewerState::onDownloaded()
{
    // The pointer is cleared first so that retry() and downloadPdf() can start anew; deleteLater
    // is used because this runs from the download's own signal.
    Download* done = _download;
    _download = nullptr;
    done->deleteLater();
    if (done->state() != Download::State::Succeeded) {
        failDownload(done->errorText());
        return;
    }
    load(done->targetPath(), false);
}

void PdfViewerState::load(const QString& path, bool fromCache)
{
    _ready = false;
    if (const QString why = _pages->open(path); !why.isEmpty()) {
        qCDebug(lcPdf) << "document did not load:" << why << "from cache:" << fromCache;
        // A copy that does not open is never kept: the next try fetches it anew.
        QFile::remove(path);
        // The file was removed above, so downloadPdf() finds no cached copy and starts a download
        // instead of reopening the same file.
        if (fromCache) {
            downloadPdf();
            return;
        }
        _localPath.reset();
        _isLoading = false;
        _hasError = true;
        emit changed();
        return;
    }
    _ready = true;
    _localPath = path;
    _isLoading = false;
    _hasError = false;
    _currentPage = 0;
    _totalPages = _pages->pageCount();
    emit changed();
}

void PdfViewerState::failDownload(const QString& text)
{
    if (!shown())
        return;
    _isLoading = false;
    _hasError = true;
    emit changed();
    Toast::error(_context, QStringLiteral("Ошибка загрузки PDF: ") + text);
}

void PdfViewerState::pageChanged(int page, int total)
{
    if (!shown())
        return;
    // Negative values from the view are held at 0.
    _currentPage = std::max(0, page);
    _totalPages = std::max(0, total);
    emit changed();
}

void PdfViewerState::viewFailed()
{
    if (!shown())
        return;
    _ready = false;
    _hasError = true;
    emit changed();
}

QString PdfViewerState::pageIndicator() const
{
    // Page 0 of 12 reads "1 / 12"; with no pages, the loading text shows.
    if (_totalPages < 1)
        return QStringLiteral("Загрузка...");
    return QStringLiteral("%1 / %2").arg(_currentPage + 1).arg(_totalPages);
}

} // namespace nelvik::app
