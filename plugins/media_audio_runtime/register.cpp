/*
 * Registers the audio runtime. For a non-null registrar it picks the media back end, publishes a
 * QtMediaPlayerFactory as the MediaPlayerFactory service, then marks the registrar registered.
 */
#include "qt_media_player_factory.h"

#include "nelvik/engine/plugin_registrar.h"
#include "nelvik/plugins/internal/media_backend.h"
#include "nelvik/plugins/internal/publish.h"
#include "nelvik/plugins/registrations.h"

namespace nelvik::plugins {

void MediaAudioRuntimePluginRegister(engine::PluginRegistrar* registrar)
{
    if (!registrar)
        return;
    internal::selectMediaBackend();
    internal::publish<MediaPlayerFactory>(registrar, std::make_unique<QtMediaPlayerFactory>());
    registrar->MarkRegistered();
}

} // namespace nelvik::plugins
