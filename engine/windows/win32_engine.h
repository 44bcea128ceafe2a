#pragma once
// The engine of the Win32 side: the service registry that the plugins fill, the registrars
// by name, and the one-shot next-frame callback.

#include "nelvik/engine/engine.h"
#include "nelvik/engine/service_registry.h"

#include <functional>
#include <map>
#include <string>

namespace nelvik::engine::win32 {

class Win32Engine final : public Engine {
public:
    Win32Engine();
    ~Win32Engine() override;

    PluginRegistrar* GetRegistrarForPlugin(const char* registrarName) override;
    void ReloadSystemFonts() override;
    void SetNextFrameCallback(std::function<void()> callback) override;
    std::vector<std::string> RegisteredPlugins() const override;

    // Called by the view after each frame it has drawn.
    void FrameDrawn();
    // What reloading the fonts means for the view (set by the view controller).
    void SetFontReloader(std::function<void()> reloader) { _fontReloader = std::move(reloader); }
    ServiceRegistry& registry() { return _registry; }

private:
    ServiceRegistry _registry;
    std::map<std::string, PluginRegistrar*> _registrars;
    std::function<void()> _nextFrame;
    std::function<void()> _fontReloader;
};

} // namespace nelvik::engine::win32
