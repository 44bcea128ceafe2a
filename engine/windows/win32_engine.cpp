/*
 * Implements the Win32 engine: its constructor makes its own registry the current one, registrars
 * are made once per name and then reused, and the font reload and next-frame callbacks are stored
 * hooks that the view controller and the view fire.
 */
#include "win32_engine.h"

#include <utility>

namespace nelvik::engine::win32 {

Win32Engine::Win32Engine()
{
    ServiceRegistry::setCurrent(&_registry);
}

Win32Engine::~Win32Engine() = default;

PluginRegistrar* Win32Engine::GetRegistrarForPlugin(const char* registrarName)
{
    if (!registrarName)
        return nullptr;
    // A name seen before returns its cached registrar, so MakeRegistrar runs once per name; a null
    // name gets null.
    auto found = _registrars.find(registrarName);
    if (found != _registrars.end())
        return found->second;
    PluginRegistrar* registrar = MakeRegistrar(_registry, registrarName);
    _registrars.emplace(registrarName, registrar);
    return registrar;
}

void Win32Engine::ReloadSystemFonts()
{
    if (_fontReloader)
        _fontReloader();
}

void Win32Engine::SetNextFrameCallback(std::function<void()> callback)
{
    _nextFrame = std::move(callback);
}

std::vector<std::string> Win32Engine::RegisteredPlugins() const
{
    return _registry.registeredPlugins();
}

void Win32Engine::FrameDrawn()
{
    // Taken out first: the callback may draw again (showing the window paints it).
    if (auto callback = std::exchange(_nextFrame, nullptr))
        callback();
}

} // namespace nelvik::engine::win32
