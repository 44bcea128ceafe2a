#pragma once
// The main window: starts the engine in its client area, registers the platform plugins, and
// shows itself once the engine has drawn its first frame.

#include "win32_window.h"

#include "nelvik/engine/engine.h"

#include <memory>

namespace nelvik::runner {

class HostWindow : public Win32Window {
public:
    explicit HostWindow(const engine::Project& project);
    ~HostWindow() override;

    LRESULT HandleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) override;

    engine::ViewController* viewController() const { return _viewController.get(); }

protected:
    bool AfterOpen() override;
    void BeforeClose() override;

private:
    engine::Project _project;
    std::unique_ptr<engine::ViewController> _viewController;
};

// Registers the twelve plugins with the engine, in their fixed order.
void RegisterPlatformPlugins(engine::Engine* engine);

} // namespace nelvik::runner
