/*
 * Keeps each published service under its interface id together with its destroy function, and
 * destroys them in reverse order of publication when the registry dies. Plugins reach a registry
 * only through RegistryRegistrar objects made by MakeRegistrar, which forward PublishService and
 * MarkRegistered to it. A process-wide pointer, read with current() and set with setCurrent(),
 * names the registry of the running engine.
 */
#include "nelvik/engine/service_registry.h"

#include "nelvik/engine/plugin_registrar.h"

#include <algorithm>
#include <memory>

namespace nelvik::engine {

ServiceRegistry::~ServiceRegistry()
{
    // Walking _order backwards destroys later services first: publishing A then B destroys B, then
    // A. Entries without a destroy function are left alone.
    for (auto it = _order.rbegin(); it != _order.rend(); ++it) {
        auto found = _services.find(*it);
        if (found != _services.end() && found->second.destroy)
            found->second.destroy(found->second.service);
    }
    // The pointer is cleared only if it still names this registry, so a registry set as current
    // since then stays current.
    if (current() == this)
        setCurrent(nullptr);
}

void ServiceRegistry::publish(const std::string& interfaceId, void* service, void (*destroy)(void*))
{
    auto found = _services.find(interfaceId);
    if (found != _services.end()) {
        if (found->second.destroy)
            found->second.destroy(found->second.service);
        // The replaced service is destroyed at once and its id moves to the end of _order:
        // publishing A, B, then A again leaves the order B, A.
        _order.erase(std::remove(_order.begin(), _order.end(), interfaceId), _order.end());
    }
    _services[interfaceId] = Entry{service, destroy};
    _order.push_back(interfaceId);
}

void* ServiceRegistry::find(const std::string& interfaceId) const
{
    auto found = _services.find(interfaceId);
    return found == _services.end() ? nullptr : found->second.service;
}

namespace {
ServiceRegistry*& currentRegistry()
{
    static ServiceRegistry* registry = nullptr;
    return registry;
}

class RegistryRegistrar final : public PluginRegistrar {
public:
    RegistryRegistrar(ServiceRegistry& registry, std::string name) : _registry(registry), _name(std::move(name)) {}
    const char* name() const override { return _name.c_str(); }
    void PublishService(const char* interfaceId, void* service, void (*destroy)(void*)) override
    {
        _registry.publish(interfaceId, service, destroy);
    }
    void MarkRegistered() override { _registry.markRegistered(_name); }

private:
    ServiceRegistry& _registry;
    std::string _name;
};

// Registrars live as long as the process; there are twelve.
std::vector<std::unique_ptr<RegistryRegistrar>>& registrars()
{
    // Every MakeRegistrar call appends a new registrar, even for a name already used, and none is
    // ever removed, so the returned pointers stay valid.
    static std::vector<std::unique_ptr<RegistryRegistrar>> all;
    return all;
}
} // namespace

ServiceRegistry* ServiceRegistry::current()
{
    return currentRegistry();
}

void ServiceRegistry::setCurrent(ServiceRegistry* registry)
{
    currentRegistry() = registry;
}

PluginRegistrar* MakeRegistrar(ServiceRegistry& registry, const std::string& name)
{
    registrars().push_back(std::make_unique<RegistryRegistrar>(registry, name));
    return registrars().back().get();
}

} // namespace nelvik::engine
