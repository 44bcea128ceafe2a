#include "host_window.h"

#include "nelvik/plugins/registrations.h"

namespace nelvik::runner {

void RegisterPlatformPlugins(engine::Engine* engine)
{
    using namespace nelvik::plugins;
    struct Plugin {
        const char* registrarName;
        void (*registerWith)(engine::PluginRegistrar*);
    };
    static const Plugin plugins[] = {
        {kDeepLinksRegistrar, DeepLinksPluginRegister},
        {kShortSoundRegistrar, ShortSoundPluginRegister},
        {kEmojiPickerRegistrar, EmojiPickerPluginRegister},
        {kFileSelectorRegistrar, FileSelectorPluginRegister},
        {kCloudAuthRegistrar, CloudAuthPluginRegister},
        {kCloudCoreRegistrar, CloudCorePluginRegister},
        {kSecureStoreRegistrar, SecureStorePluginRegister},
        {kMediaAudioRuntimeRegistrar, MediaAudioRuntimePluginRegister},
        {kMediaVideoRuntimeRegistrar, MediaVideoRuntimePluginRegister},
        {kMediaVideoOutputRegistrar, MediaVideoOutputPluginRegister},
        {kAudioRecorderRegistrar, AudioRecorderPluginRegister},
        {kUrlLauncherRegistrar, UrlLauncherPluginRegister},
    };
    for (const Plugin& plugin : plugins)
        plugin.registerWith(engine->GetRegistrarForPlugin(plugin.registrarName));
}

} // namespace nelvik::runner
