/*
 * A Win32Window that, once its native window exists, creates the engine's view controller sized to
 * the client area. It then registers the platform plugins, places the view in the client area and
 * shows itself on the engine's first frame. While the view controller exists, every message
 * reaches it first. BeforeClose drops it.
 */
#include "host_window.h"

namespace nelvik::runner {

HostWindow::HostWindow(const engine::Project& project) : _project(project) {}

HostWindow::~HostWindow()
{
    _viewController.reset();
}

bool HostWindow::AfterOpen()
{
    if (!Win32Window::AfterOpen())
        return false;
    const RECT area = ClientArea();
    // The window was created already scaled by DPI, so this size is in physical pixels.
    _viewController = engine::ViewController::Create(area.right - area.left, area.bottom - area.top, _project);
    if (!_viewController->engine() || !_viewController->view())
        return false;
    RegisterPlatformPlugins(_viewController->engine());
    AttachContent(static_cast<HWND>(_viewController->view()->GetNativeWindow()));
    // The engine belongs to this window, so the callback cannot outlive it.
    _viewController->engine()->SetNextFrameCallback([this] { ShowNormal(); });
    _viewController->view()->ForceRedraw();
    return true;
}

void HostWindow::BeforeClose()
{
    if (_viewController) {
        // Cleared first: messages sent while the engine ends must not reach it.
        auto ending = std::move(_viewController);
        ending.reset();
    }
}

LRESULT HostWindow::HandleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    if (_viewController) {
        if (auto result = _viewController->HandleTopLevelWindowProc(window, message, wparam, lparam))
            return *result;
    }
    // A change to the installed system fonts makes the engine reload its font list.
    if (message == WM_FONTCHANGE && _viewController)
        _viewController->engine()->ReloadSystemFonts();
    return Win32Window::HandleMessage(window, message, wparam, lparam);
}

} // namespace nelvik::runner
