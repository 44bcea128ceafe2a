#pragma once
// The pages on Qt PDF: one document and the view that shows it, the view being this object.

#include "widgets/pdf_viewer/pdf_pages.h"

#include <QPdfView>

class QPdfDocument;

namespace nelvik::app {

class QtPdfPages final : public QPdfView, public PdfPages {
public:
    explicit QtPdfPages(QWidget* parent);
    ~QtPdfPages() override;

    QAbstractScrollArea* view() override { return this; }
    QString open(const QString& path) override;
    int pageCount() const override;
    void jump(int page) override;
    void setPageChanged(std::function<void(int page)> changed) override { _pageChanged = std::move(changed); }

private:
    QPdfDocument* _document;
    std::function<void(int)> _pageChanged;
};

} // namespace nelvik::app
