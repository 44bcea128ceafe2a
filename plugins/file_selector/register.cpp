/*
 * Registers the file-selector plugin by publishing a DialogFileSelector as FileSelector and a
 * StandardDirectories as PlatformDirectories, then marking the registrar registered.
 */
#include "dialog_file_selector.h"
#include "standard_directories.h"

#include "nelvik/engine/plugin_registrar.h"
#include "nelvik/plugins/internal/publish.h"
#include "nelvik/plugins/registrations.h"

namespace nelvik::plugins {

void FileSelectorPluginRegister(engine::PluginRegistrar* registrar)
{
    // A null registrar publishes nothing.
    if (!registrar)
        return;
    internal::publish<FileSelector>(registrar, std::make_unique<DialogFileSelector>());
    internal::publish<PlatformDirectories>(registrar, std::make_unique<StandardDirectories>());
    registrar->MarkRegistered();
}

} // namespace nelvik::plugins
