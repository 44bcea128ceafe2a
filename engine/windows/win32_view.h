#pragma once
// The engine's view on Win32: a child window whose frames the app draws on WM_PRINTCLIENT
// (see nelvik/engine/win32_view_protocol.h). Until the host adopts it, the view lives in a
// hidden window of its own.

#include "nelvik/engine/engine.h"

#include <windows.h>

#include <deque>
#include <functional>

namespace nelvik::engine::win32 {

class Win32View final : public View {
public:
    Win32View(int width, int height, std::function<void()> frameDrawn);
    ~Win32View() override;
    Win32View(const Win32View&) = delete;
    Win32View& operator=(const Win32View&) = delete;

    bool valid() const { return _window != nullptr; }
    HWND window() const { return _window; }

    NativeWindow GetNativeWindow() override { return _window; }
    // Queued behind the work already posted to the view (the app's entry comes first).
    void ForceRedraw() override;

    // Runs `task` on a later turn of the message loop, unless the view is gone by then.
    void Post(std::function<void()> task);

private:
    static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
    LRESULT Handle(UINT message, WPARAM wparam, LPARAM lparam);
    void DrawFrame();
    void RenderInto(HDC target, int width, int height);
    void RunTasks();

    HWND _parking = nullptr;
    HWND _window = nullptr;
    std::function<void()> _frameDrawn;
    std::deque<std::function<void()>> _tasks;
};

} // namespace nelvik::engine::win32
