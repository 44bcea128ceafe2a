#include "nelvik/engine/plugin_registrar.h"
#include "nelvik/plugins/registrations.h"

namespace nelvik::plugins {

void FileSelectorPluginRegister(engine::PluginRegistrar* registrar)
{
    if (!registrar)
        return;
    registrar->MarkRegistered();
}

} // namespace nelvik::plugins
