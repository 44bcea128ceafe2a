#include "qt_pdf_pages.h"

#include <QPdfDocument>
#include <QPdfPageNavigator>

namespace nelvik::app {

QtPdfPages::QtPdfPages(QWidget* parent) : QPdfView(parent), _document(new QPdfDocument(this))
{
    setPageMode(QPdfView::PageMode::MultiPage);
    setZoomMode(QPdfView::ZoomMode::FitToWidth);
    connect(pageNavigator(), &QPdfPageNavigator::currentPageChanged, this, [this](int page) {
        if (_pageChanged)
            _pageChanged(page);
    });
}

QtPdfPages::~QtPdfPages()
{
    // The document is a child and goes first; the view must not draw it on the way out.
    setDocument(nullptr);
}

QString QtPdfPages::open(const QString& path)
{
    // The view gets the document only once it has loaded, so that it lays out whole pages.
    setDocument(nullptr);
    _document->close();
    const QPdfDocument::Error error = _document->load(path);
    QString why;
    if (error != QPdfDocument::Error::None)
        why = QStringLiteral("Qt PDF error %1").arg(int(error));
    else if (_document->pageCount() < 1)
        why = QStringLiteral("no pages");
    if (!why.isEmpty()) {
        _document->close();
        return why;
    }
    setDocument(_document);
    return {};
}

int QtPdfPages::pageCount() const
{
    return _document->pageCount();
}

void QtPdfPages::jump(int page)
{
    pageNavigator()->jump(page, {}, 0);
}

} // namespace nelvik::app
