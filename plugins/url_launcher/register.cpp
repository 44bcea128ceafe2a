#include "desktop_url_launcher.h"

#include "nelvik/engine/plugin_registrar.h"
#include "nelvik/plugins/internal/publish.h"
#include "nelvik/plugins/registrations.h"

namespace nelvik::plugins {

void UrlLauncherPluginRegister(engine::PluginRegistrar* registrar)
{
    if (!registrar)
        return;
    internal::publish<UrlLauncher>(registrar, std::make_unique<DesktopUrlLauncher>());
    registrar->MarkRegistered();
}

} // namespace nelvik::plugins
