#pragma once
// How an app library meets the engine's view on Windows. The app's entry receives the view's
// window (an HWND) as NelvikAppContext::rootView and subclasses it (GWLP_WNDPROC; the engine
// keeps GWLP_USERDATA for itself), passing on what it does not handle:
//   - WM_PRINTCLIENT (wParam = an HDC of the client area's size): draw one frame into it. The
//     engine asks for every frame this way, into an off-screen bitmap, so frames can be drawn
//     while the main window is still hidden;
//   - WM_FONTCHANGE: the system's fonts changed, drop cached fonts (a frame follows);
//   - the registered message kTopLevelMessageName (lParam = TopLevelMessage*): a message of
//     the main window, offered before the main window handles it. Return nonzero with
//     `result` set to end its handling there.
// Strings in the context are valid only during the entry call.

#include <windows.h>

namespace nelvik::engine {

inline constexpr const wchar_t* kTopLevelMessageName = L"NelvikEngineTopLevelMessage";

struct TopLevelMessage {
    HWND window;
    UINT message;
    WPARAM wparam;
    LPARAM lparam;
    LRESULT result;
};

} // namespace nelvik::engine
