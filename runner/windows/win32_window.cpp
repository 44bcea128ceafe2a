/*
 * Wraps one Win32 top-level window in an object. Open registers the shared window class on first
 * use, creates the window scaled to the monitor's DPI with the object as creation parameter,
 * applies the title bar theme and calls AfterOpen. WindowProcedure stores the object in the
 * window's user data at WM_NCCREATE and forwards each later message to the virtual HandleMessage,
 * which subclasses extend. Close and WM_DESTROY both call BeforeClose and unregister the class
 * when no window objects remain; WM_DESTROY also posts quit once SetEndLoopOnClose(true) has been
 * called.
 */
#include "win32_window.h"

#include "nelvik/engine/engine.h"

namespace nelvik::runner {

namespace {
constexpr const wchar_t* kWindowClassName = L"HOST_MAIN_WINDOW";
constexpr WORD kIconResource = 101;

// Main thread only.
int liveWindowCount = 0;
// Reset by unregisterWindowClass, so the next Open registers the class again.
bool windowClassRegistered = false;

void registerWindowClass(WNDPROC procedure)
{
    WNDCLASSW windowClass{};
    windowClass.style = CS_HREDRAW | CS_VREDRAW;
    windowClass.lpfnWndProc = procedure;
    windowClass.cbClsExtra = 0;
    windowClass.cbWndExtra = 0;
    windowClass.hInstance = ::GetModuleHandleW(nullptr);
    windowClass.hIcon = ::LoadIconW(windowClass.hInstance, MAKEINTRESOURCEW(kIconResource));
    windowClass.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    // With no background brush the system paints no background; the content window covers the
    // client area.
    windowClass.hbrBackground = nullptr;
    windowClass.lpszMenuName = nullptr;
    windowClass.lpszClassName = kWindowClassName;
    // A failure shows in the window creation that follows.
    ::RegisterClassW(&windowClass);
}

void unregisterWindowClass()
{
    ::UnregisterClassW(kWindowClassName, ::GetModuleHandleW(nullptr));
    windowClassRegistered = false;
}

// Scales the title bar and borders with the DPI on systems that offer it (Windows 10 1607+).
void enableNonClientDpiScaling(HWND window)
{
    // Looked up at run time because not every system has EnableNonClientDpiScaling; without it the
    // call is skipped.
    HMODULE user32 = ::LoadLibraryW(L"User32.dll");
    if (!user32)
        return;
    using EnableNonClientDpiScalingFunction = BOOL(WINAPI*)(HWND);
    auto enable = reinterpret_cast<EnableNonClientDpiScalingFunction>(
        reinterpret_cast<void (*)()>(::GetProcAddress(user32, "EnableNonClientDpiScaling")));
    if (enable)
        enable(window);
    ::FreeLibrary(user32);
}
} // namespace

Win32Window::Win32Window()
{
    // Counts window objects, not native windows; the class is unregistered only when the count is
    // zero.
    ++liveWindowCount;
}

Win32Window::~Win32Window()
{
    --liveWindowCount;
    Close();
}

bool Win32Window::Open(const std::wstring& title, std::int32_t x, std::int32_t y, std::int32_t width,
                       std::int32_t height)
{
    // Opening again first destroys the window that is already open.
    Close();
    if (!windowClassRegistered) {
        registerWindowClass(&Win32Window::WindowProcedure);
        windowClassRegistered = true;
    }

    HMONITOR monitor = ::MonitorFromPoint(POINT{x, y}, MONITOR_DEFAULTTONEAREST);
    // Coordinates are device-independent pixels at 96 DPI; e.g. at 144 DPI the scale is 1.5 and
    // 1280×720 becomes 1920×1080 physical pixels.
    const double scale = double(engine::GetDpiForMonitor(monitor)) / 96.0;
    // The object goes in as creation parameter so WindowProcedure can bind it at WM_NCCREATE,
    // which also sets _handle before this call returns.
    HWND window = ::CreateWindowExW(0, kWindowClassName, title.c_str(), WS_OVERLAPPEDWINDOW, int(x * scale),
                                    int(y * scale), int(width * scale), int(height * scale), nullptr, nullptr,
                                    ::GetModuleHandleW(nullptr), this);
    // On failure AfterOpen is not called.
    if (!window)
        return false;
    ApplyTitleBarTheme(window);
    return AfterOpen();
}

void Win32Window::ShowNormal()
{
    if (_handle)
        ::ShowWindow(_handle, SW_SHOWNORMAL);
}

void Win32Window::AttachContent(HWND content)
{
    // The content becomes a child that fills the client area and takes keyboard focus; WM_SIZE
    // keeps it sized afterwards.
    _content = content;
    ::SetParent(content, _handle);
    const RECT area = ClientArea();
    ::MoveWindow(content, area.left, area.top, area.right - area.left, area.bottom - area.top, TRUE);
    ::SetFocus(content);
}

void Win32Window::SetEndLoopOnClose(bool value)
{
    _endLoopOnClose = value;
}

RECT Win32Window::ClientArea() const
{
    RECT area{};
    ::GetClientRect(_handle, &area);
    return area;
}

void Win32Window::Close()
{
    // BeforeClose runs while the native window still exists. DestroyWindow then sends WM_DESTROY,
    // which also clears _handle.
    BeforeClose();
    if (_handle) {
        ::DestroyWindow(_handle);
        _handle = nullptr;
    }
    if (liveWindowCount == 0)
        unregisterWindowClass();
}

bool Win32Window::AfterOpen()
{
    return true;
}

void Win32Window::BeforeClose() {}

LRESULT CALLBACK Win32Window::WindowProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    // From here on the object is found through GWLP_USERDATA.
    if (message == WM_NCCREATE) {
        auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
        auto* self = static_cast<Win32Window*>(create->lpCreateParams);
        ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
        enableNonClientDpiScaling(window);
        self->_handle = window;
        return ::DefWindowProcW(window, message, wparam, lparam);
    }
    auto* self = reinterpret_cast<Win32Window*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
    // Messages that come before WM_NCCREATE, such as WM_GETMINMAXINFO, find no object yet and get
    // the default handling.
    if (!self)
        return ::DefWindowProcW(window, message, wparam, lparam);
    const LRESULT result = self->HandleMessage(window, message, wparam, lparam);
    // Nothing may reach the object through a window that no longer exists.
    if (message == WM_NCDESTROY)
        ::SetWindowLongPtrW(window, GWLP_USERDATA, 0);
    return result;
}

LRESULT Win32Window::HandleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    switch (message) {
    case WM_DESTROY:
        // Cleared first, so ShowNormal and a later Close leave the window that is being destroyed
        // alone.
        _handle = nullptr;
        BeforeClose();
        if (liveWindowCount == 0)
            unregisterWindowClass();
        // Ends the thread's message loop: GetMessage then returns 0.
        if (_endLoopOnClose)
            ::PostQuitMessage(0);
        return 0;
    case WM_SIZE:
        if (_content) {
            const RECT area = ClientArea();
            ::MoveWindow(_content, area.left, area.top, area.right - area.left, area.bottom - area.top, TRUE);
        }
        return 0;
    case WM_ACTIVATE:
        if (_content)
            ::SetFocus(_content);
        return 0;
    // The suggested rectangle is already sized for the new DPI, so the window keeps its size in
    // device-independent pixels.
    case WM_DPICHANGED: {
        const auto* suggested = reinterpret_cast<const RECT*>(lparam);
        ::SetWindowPos(window, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                       suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
        return 0;
    }
    case WM_DWMCOLORIZATIONCOLORCHANGED:
        // The theme setting is read again each time the desktop window manager reports a
        // colorization change.
        ApplyTitleBarTheme(window);
        return 0;
    default:
        // After WM_DESTROY `_handle` is gone, but WM_NCDESTROY still needs its default handling.
        return ::DefWindowProcW(_handle ? _handle : window, message, wparam, lparam);
    }
}

} // namespace nelvik::runner
