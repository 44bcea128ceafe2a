/*
 * Publishes a LazyShortSoundPlayer as the ShortSoundPlayer service on the given registrar and
 * marks the plugin registered; a null registrar does nothing.
 */
#include "lazy_short_sound_player.h"

#include "nelvik/engine/plugin_registrar.h"
#include "nelvik/plugins/internal/publish.h"
#include "nelvik/plugins/registrations.h"

namespace nelvik::plugins {

void ShortSoundPluginRegister(engine::PluginRegistrar* registrar)
{
    if (!registrar)
        return;
    internal::publish<ShortSoundPlayer>(registrar, std::make_unique<LazyShortSoundPlayer>());
    registrar->MarkRegistered();
}

} // namespace nelvik::plugins
