// The media player's video runtime on Windows. The app library of this build offers no service through it yet; the plugin
// registers so that the order of registration is the same on every host.

#include "nelvik/engine/plugin_registrar.h"
#include "nelvik/plugins/registrations.h"

namespace nelvik::plugins {

void MediaVideoRuntimePluginRegister(engine::PluginRegistrar* registrar)
{
    if (registrar)
        registrar->MarkRegistered();
}

} // namespace nelvik::plugins
