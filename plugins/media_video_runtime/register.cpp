// The app plays only audio (voice messages), so the video half of the media player offers
// no service; it registers to keep the order of registration the same on every host.

#include "nelvik/engine/plugin_registrar.h"
#include "nelvik/plugins/registrations.h"

namespace nelvik::plugins {

void MediaVideoRuntimePluginRegister(engine::PluginRegistrar* registrar)
{
    if (!registrar)
        return;
    registrar->MarkRegistered();
}

} // namespace nelvik::plugins
