#pragma once
// The registrar that a plugin's registration function receives. Qt-free.
// A plugin publishes its services here under an interface id; the app finds them in the
// engine's service registry by the same id (see nelvik/plugins/service_registry.h).

namespace nelvik::engine {

class PluginRegistrar {
public:
    virtual ~PluginRegistrar() = default;
    virtual const char* name() const = 0;
    // Publishes `service` under `interfaceId`; the registry owns it and calls `destroy` at the end.
    virtual void PublishService(const char* interfaceId, void* service, void (*destroy)(void*)) = 0;
    // Marks that the plugin registered (called by every registration function, even one with
    // no services), so the engine can tell the order of registration.
    virtual void MarkRegistered() = 0;
};

} // namespace nelvik::engine
