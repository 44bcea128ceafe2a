/*
 * Builds a registry from every entry in the platform plugin list, makes it current and gives
 * ownership to the caller. The dialog helpers set an answer on the current registry's file
 * selector, so installPlatformServices must run before them.
 */
#include "platform_services.h"

#include "nelvik/engine/plugin_registrar.h"
#include "nelvik/plugins/registrations.h"

#include <stdexcept>

namespace nelvik::test {

std::unique_ptr<engine::ServiceRegistry> installPlatformServices()
{
    auto registry = std::make_unique<engine::ServiceRegistry>();
    for (const plugins::PluginRegistration& plugin : plugins::kPlatformPlugins)
        plugin.registerWith(engine::MakeRegistrar(*registry, plugin.registrarName));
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
        // When a list is given, each request is appended to it, and every dialog gets the same
        // fixed path.
        if (requests)
            requests->append(request);
        return path;
    });
}

} // namespace nelvik::test
