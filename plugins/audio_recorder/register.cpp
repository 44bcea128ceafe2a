/*
 * Registers the audio-recorder plugin by publishing one ModuleAudioRecorderFactory under the
 * AudioRecorderFactory interface, then marking the registrar registered.
 */
#include "module_audio_recorder_factory.h"

#include "nelvik/engine/plugin_registrar.h"
#include "nelvik/plugins/internal/publish.h"
#include "nelvik/plugins/registrations.h"

namespace nelvik::plugins {

void AudioRecorderPluginRegister(engine::PluginRegistrar* registrar)
{
    // A null registrar leaves nothing published and nothing marked.
    if (!registrar)
        return;
    internal::publish<AudioRecorderFactory>(registrar, std::make_unique<ModuleAudioRecorderFactory>());
    registrar->MarkRegistered();
}

} // namespace nelvik::plugins
