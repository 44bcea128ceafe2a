/*
 * Calls each entry of kPlatformPlugins, in table order, with the engine's registrar for that
 * entry's name.
 */
#include "host_window.h"

#include "nelvik/plugins/registrations.h"

namespace nelvik::runner {

void RegisterPlatformPlugins(engine::Engine* engine)
{
    for (const plugins::PluginRegistration& plugin : plugins::kPlatformPlugins)
        plugin.registerWith(engine->GetRegistrarForPlugin(plugin.registrarName));
}

} // namespace nelvik::runner
