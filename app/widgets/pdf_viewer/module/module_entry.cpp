// The entry of the PDF pages' module (libnelvik_pdf_pages.so), loaded with the first PDF page.

#include "qt_pdf_pages.h"

extern "C" Q_DECL_EXPORT nelvik::app::PdfPages* nelvik_pdf_pages_make(QWidget* parent)
{
    return new nelvik::app::QtPdfPages(parent);
}
