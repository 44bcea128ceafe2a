// Placeholders for the two plugins of the cloud-authentication kit. The app never calls
// them; they are registered so that the order of registration stays the same on every host.

#include "nelvik/core/logging.h"
#include "nelvik/engine/plugin_registrar.h"
#include "nelvik/plugins/registrations.h"

namespace nelvik::plugins {

void CloudAuthPluginRegister(engine::PluginRegistrar* registrar)
{
    if (!registrar)
        return;
    qCDebug(lcPlugins) << "cloud authentication plugin: placeholder, offers no service";
    registrar->MarkRegistered();
}

void CloudCorePluginRegister(engine::PluginRegistrar* registrar)
{
    if (!registrar)
        return;
    qCDebug(lcPlugins) << "cloud core plugin: placeholder, offers no service";
    registrar->MarkRegistered();
}

} // namespace nelvik::plugins
