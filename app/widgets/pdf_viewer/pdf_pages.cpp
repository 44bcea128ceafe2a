/*
 * Builds pages by resolving the module's make entry in `moduleFile` and calling it with `parent`.
 */
#include "widgets/pdf_viewer/pdf_pages.h"

#include "nelvik/plugins/internal/plugin_module.h"

namespace nelvik::app {

PdfPages* PdfPages::create(QWidget* parent, const QString& moduleFile)
{
    return plugins::internal::moduleEntry<MakePdfPages>(moduleFile, kMakeEntry)(parent);
}

} // namespace nelvik::app
