#pragma once
// The state of the PDF page: the cached copy's path, loading and error flags, the page count
// and the current page, and the loaded document. The file is fetched once into "pdf_cache"
// (named from its URL and name) and reused afterwards; a cached copy that does not load is
// removed and fetched once more before the page shows its error. The pages come from their
// module; when it cannot be loaded, the page shows its error without fetching anything.

#include "widgets/pdf_viewer/pdf_pages.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <optional>

class QWidget;

namespace nelvik::app {

class Download;

class PdfViewerState : public QObject {
    Q_OBJECT
public:
    // `toastContext`: the page over which error notices show, and where the pages' view is
    // made; nothing is shown once it is gone. `pagesModule`: the module the pages come from.
    PdfViewerState(QUrl url, QString fileName, QWidget* toastContext, QObject* parent = nullptr,
                   const QString& pagesModule = QString::fromLatin1(PdfPages::kModuleFile));
    ~PdfViewerState() override;

    // Fetches the file (or takes the cached copy) and loads it; run when the page first shows
    // and again by the retry button.
    void downloadPdf();
    // The size the message gives the file: a cached copy or an answer of another size is not it.
    void setExpectedSize(std::optional<qint64> bytes) { _expectedSize = bytes; }
    void retry();
    // The page view moved to `page` of `total`.
    void pageChanged(int page, int total);
    // The page view failed to show the document.
    void viewFailed();

    // "Загрузка..." before a page count is known, else "3 / 12".
    QString pageIndicator() const;

    QUrl url() const { return _url; }
    QString fileName() const { return _fileName; }
    const std::optional<QString>& localPath() const { return _localPath; }
    bool isLoading() const { return _isLoading; }
    bool hasError() const { return _hasError; }
    int totalPages() const { return _totalPages; }
    int currentPage() const { return _currentPage; }
    // The pages with the document loaded and ready to draw (null while loading or after an error).
    PdfPages* document() const { return _ready ? _pages : nullptr; }
    // The pages, loaded or not; null when their module could not be loaded.
    PdfPages* pages() const { return _pages; }
    Download* download() const { return _download; }

signals:
    void changed();

private:
    void onDownloaded();
    void load(const QString& path, bool fromCache);
    void failDownload(const QString& text);
    bool shown() const { return !_context.isNull(); }

    QUrl _url;
    QString _fileName;
    std::optional<qint64> _expectedSize;
    QPointer<QWidget> _context;
    std::optional<QString> _localPath;
    bool _isLoading = true;
    bool _hasError = false;
    int _totalPages = 0;
    int _currentPage = 0;
    PdfPages* _pages = nullptr; // owned by its view, a child of the toast context
    QString _pagesUnavailable;
    bool _ready = false;
    Download* _download = nullptr;
};

} // namespace nelvik::app
