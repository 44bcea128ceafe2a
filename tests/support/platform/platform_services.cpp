#include "platform_services.h"

#include "nelvik/engine/plugin_registrar.h"
#include "nelvik/plugins/registrations.h"

#include <stdexcept>

namespace nelvik::test {

std::unique_ptr<engine::ServiceRegistry> installPlatformServices()
{
    using namespace nelvik::plugins;
    struct Plugin {
        const char* name;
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
    auto registry = std::make_unique<engine::ServiceRegistry>();
    for (const Plugin& plugin : plugins)
        plugin.registerWith(engine::MakeRegistrar(*registry, plugin.name));
    engine::ServiceRegistry::setCurrent(registry.get());
    return registry;
}

void answerFileDialogs(plugins::FileSelector::DialogAnswer answer)
{
    auto* registry = engine::ServiceRegistry::current();
    auto* selector = registry ? registry->get<plugins::FileSelector>() : nullptr;
    if (!selector)
        throw std::logic_error("answerFileDialogs: no file selector; call installPlatformServices() first");
    selector->setDialogAnswer(std::move(answer));
}

void answerFileDialogsWith(std::optional<QString> path, QList<plugins::OpenFileRequest>* requests)
{
    answerFileDialogs([path, requests](const plugins::OpenFileRequest& request) {
        if (requests)
            requests->append(request);
        return path;
    });
}

} // namespace nelvik::test
