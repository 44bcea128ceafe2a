#include "nelvik/engine/plugin_registrar.h"
#include "nelvik/plugins/registrations.h"

namespace nelvik::plugins {

void ShortSoundPluginRegister(engine::PluginRegistrar* registrar)
{
    if (!registrar)
        return;
    registrar->MarkRegistered();
}

} // namespace nelvik::plugins
