#include "link_inbox.h"
#include "portal_brightness.h"

#include "nelvik/engine/plugin_registrar.h"
#include "nelvik/plugins/internal/publish.h"
#include "nelvik/plugins/registrations.h"

namespace nelvik::plugins {

// Besides the links, this desktop-integration plugin offers the desktop's brightness.
void DeepLinksPluginRegister(engine::PluginRegistrar* registrar)
{
    if (!registrar)
        return;
    internal::publish<DeepLinks>(registrar, std::make_unique<LinkInbox>());
    internal::publish<PlatformBrightness>(registrar, std::make_unique<PortalBrightness>());
    registrar->MarkRegistered();
}

} // namespace nelvik::plugins
