#pragma once
// The pages of one PDF file and the view that draws them one under the other, fitted to the
// width. They come from a module of their own (libnelvik_pdf_pages.so in lib/ beside the
// program, the only user of Qt PDF), loaded when the first PDF page is opened, so that Qt PDF
// stays off the program's start path. Nothing here may name a Qt PDF type.

#include <QString>

#include <functional>

class QAbstractScrollArea;
class QWidget;

namespace nelvik::app {

class PdfPages {
public:
    static constexpr const char* kModuleFile = "libnelvik_pdf_pages.so";
    static constexpr const char* kMakeEntry = "nelvik_pdf_pages_make";

    // New pages, empty, whose view is a child of `parent`; they belong to their view and go
    // with it. Loads the module on the first call; throws nelvik::Error when it cannot.
    static PdfPages* create(QWidget* parent, const QString& moduleFile = QString::fromLatin1(kModuleFile));

    virtual ~PdfPages() = default;

    virtual QAbstractScrollArea* view() = 0;
    // Opens the file at its first page; on failure says why, and nothing is open then (a
    // file without a single page counts as a failure).
    virtual QString open(const QString& path) = 0;
    virtual int pageCount() const = 0;
    virtual void jump(int page) = 0;
    // Called with the page now at the top of the view, whenever it changes.
    virtual void setPageChanged(std::function<void(int page)> changed) = 0;
};

// The module's entry, `kMakeEntry`.
using MakePdfPages = PdfPages* (*)(QWidget* parent);

} // namespace nelvik::app
