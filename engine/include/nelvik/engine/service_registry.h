#pragma once
// The engine's registry of platform services, filled by the plugins' registration functions.
// The app asks it for a service by interface: registry.get<SecureStore>() looks up
// SecureStore::kInterfaceId. Qt-free.

#include <map>
#include <string>
#include <vector>

namespace nelvik::engine {

class ServiceRegistry {
public:
    ServiceRegistry() = default;
    ServiceRegistry(const ServiceRegistry&) = delete;
    ServiceRegistry& operator=(const ServiceRegistry&) = delete;
    ~ServiceRegistry();

    // Takes ownership; a second service under one id replaces the first.
    void publish(const std::string& interfaceId, void* service, void (*destroy)(void*));
    void* find(const std::string& interfaceId) const;

    template <typename T>
    T* get() const { return static_cast<T*>(find(T::kInterfaceId)); }

    void markRegistered(const std::string& registrarName) { _registered.push_back(registrarName); }
    const std::vector<std::string>& registeredPlugins() const { return _registered; }

    // The registry of the running engine (set by the engine; tests may set their own).
    static ServiceRegistry* current();
    static void setCurrent(ServiceRegistry* registry);

private:
    struct Entry {
        void* service;
        void (*destroy)(void*);
    };
    std::map<std::string, Entry> _services;
    std::vector<std::string> _order; // destruction in reverse order of publication
    std::vector<std::string> _registered;
};

// A registrar that publishes into a registry (used by the engine, and by tests that
// register plugins without an engine).
class PluginRegistrar;
PluginRegistrar* MakeRegistrar(ServiceRegistry& registry, const std::string& name);

} // namespace nelvik::engine
