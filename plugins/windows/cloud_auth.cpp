// The two plugins of the cloud-authentication kit, linked into the program. The app never
// calls them; they register so that the order of registration is the same on every host.

#include "nelvik/engine/plugin_registrar.h"
#include "nelvik/plugins/registrations.h"

namespace nelvik::plugins {

void CloudAuthPluginRegister(engine::PluginRegistrar* registrar)
{
    if (registrar)
        registrar->MarkRegistered();
}

void CloudCorePluginRegister(engine::PluginRegistrar* registrar)
{
    if (registrar)
        registrar->MarkRegistered();
}

} // namespace nelvik::plugins
