/*
 * Creates the engine view as a visible child of a hidden parking window, so frames can be drawn
 * before the host shows anything. Every frame goes through RenderInto, which clears to white and
 * sends WM_PRINTCLIENT for the app's subclass to draw; WM_PAINT copies that onto the screen, while
 * a hidden view draws into a throwaway bitmap. Either way the frameDrawn callback runs afterwards.
 * Work given to Post waits in _tasks until the private kRunTasks message arrives, and the window's
 * GWLP_USERDATA holds the Win32View from WM_NCCREATE to WM_NCDESTROY.
 */
#include "win32_view.h"

#include <utility>

namespace nelvik::engine::win32 {

namespace {
constexpr const wchar_t* kViewClass = L"NELVIK_ENGINE_VIEW";
constexpr const wchar_t* kParkingClass = L"NELVIK_ENGINE_PARKING";
// WM_APP and above is the range for an application's private messages, so this one cannot collide
// with system messages.
constexpr UINT kRunTasks = WM_APP + 1;

// The engine's own module (the classes belong to nelvik_engine.dll, not to the program).
HINSTANCE moduleInstance()
{
    // The address of this static lies inside the module holding this code, so the lookup finds
    // that module, not the executable, and leaves its load count unchanged.
    static const char anchor = 0;
    HMODULE module = nullptr;
    ::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                         reinterpret_cast<LPCWSTR>(&anchor), &module);
    return module;
}

void registerClasses(WNDPROC viewProcedure)
{
    WNDCLASSEXW existing{};
    existing.cbSize = sizeof(existing);
    // Both classes are registered together, so finding the view class means the work is already
    // done.
    if (::GetClassInfoExW(moduleInstance(), kViewClass, &existing))
        return;
    WNDCLASSEXW view{};
    view.cbSize = sizeof(view);
    view.style = CS_HREDRAW | CS_VREDRAW;
    view.lpfnWndProc = viewProcedure;
    view.hInstance = moduleInstance();
    view.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    view.lpszClassName = kViewClass;
    ::RegisterClassExW(&view);
    WNDCLASSEXW parking{};
    parking.cbSize = sizeof(parking);
    parking.lpfnWndProc = ::DefWindowProcW;
    parking.hInstance = moduleInstance();
    parking.lpszClassName = kParkingClass;
    ::RegisterClassExW(&parking);
}
} // namespace

Win32View::Win32View(int width, int height, std::function<void()> frameDrawn) : _frameDrawn(std::move(frameDrawn))
{
    registerClasses(&Win32View::Procedure);
    // The parking window has no WS_VISIBLE, so the child below it counts as hidden until the host
    // gives it another parent.
    _parking = ::CreateWindowExW(0, kParkingClass, L"", WS_OVERLAPPED, 0, 0, width, height, nullptr, nullptr,
                                 moduleInstance(), nullptr);
    if (!_parking)
        return;
    // `this` arrives in WM_NCCREATE as lpCreateParams, where Procedure stores it; if creation
    // fails, _window stays null and valid() is false.
    _window = ::CreateWindowExW(0, kViewClass, L"", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0, width, height,
                                _parking, nullptr, moduleInstance(), this);
}

// The view's GWLP_USERDATA is cleared before DestroyWindow, so its destroy messages go to
// DefWindowProcW rather than to this object.
Win32View::~Win32View()
{
    // The view may already be gone with a parent that the host destroyed.
    if (_window && ::IsWindow(_window)) {
        ::SetWindowLongPtrW(_window, GWLP_USERDATA, 0);
        ::DestroyWindow(_window);
    }
    if (_parking)
        ::DestroyWindow(_parking);
}

void Win32View::ForceRedraw()
{
    Post([this] { DrawFrame(); });
}

void Win32View::Post(std::function<void()> task)
{
    if (!_window)
        return;
    // One message is posted per task, but each kRunTasks drains the whole queue in order, so later
    // messages may find it empty.
    _tasks.push_back(std::move(task));
    ::PostMessageW(_window, kRunTasks, 0, 0);
}

void Win32View::RunTasks()
{
    while (!_tasks.empty()) {
        // The task leaves the queue before it runs, so a task that posts more appends safely and
        // they run in this same drain.
        auto task = std::move(_tasks.front());
        _tasks.pop_front();
        task();
    }
}

void Win32View::DrawFrame()
{
    // IsWindowVisible also requires every ancestor to be visible, so a view still in the parking
    // window takes the off-screen path.
    if (::IsWindowVisible(_window)) {
        // On screen: paint now; WM_PAINT reports the frame.
        ::RedrawWindow(_window, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
        return;
    }
    // A hidden window gets no WM_PAINT: draw the frame off screen.
    RECT client{};
    ::GetClientRect(_window, &client);
    HDC screen = ::GetDC(_window);
    HDC memory = ::CreateCompatibleDC(screen);
    // Sizes are at least 1 pixel, so a zero-size client area still gets a bitmap to select.
    HBITMAP bitmap = ::CreateCompatibleBitmap(screen, client.right > 0 ? client.right : 1,
                                              client.bottom > 0 ? client.bottom : 1);
    HGDIOBJ previous = ::SelectObject(memory, bitmap);
    RenderInto(memory, client.right, client.bottom);
    ::SelectObject(memory, previous);
    ::DeleteObject(bitmap);
    ::DeleteDC(memory);
    ::ReleaseDC(_window, screen);
    // Reported even while hidden, so the engine's next-frame callback can run before the window is
    // shown.
    _frameDrawn();
}

void Win32View::RenderInto(HDC target, int width, int height)
{
    // Filling white first makes any part the app leaves undrawn white.
    RECT all{0, 0, width, height};
    ::FillRect(target, &all, static_cast<HBRUSH>(::GetStockObject(WHITE_BRUSH)));
    ::SendMessageW(_window, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(target), PRF_CLIENT);
}

LRESULT CALLBACK Win32View::Procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    // WM_NCCREATE is the first message carrying the CREATESTRUCT; storing the pointer here lets
    // later messages reach Handle.
    if (message == WM_NCCREATE) {
        auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
        ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
        return ::DefWindowProcW(window, message, wparam, lparam);
    }
    auto* view = reinterpret_cast<Win32View*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
    if (!view)
        return ::DefWindowProcW(window, message, wparam, lparam);
    // WM_NCDESTROY is the window's last message; nulling _window makes valid() false, turns Post
    // into a no-op and makes the destructor skip DestroyWindow.
    if (message == WM_NCDESTROY) {
        ::SetWindowLongPtrW(window, GWLP_USERDATA, 0);
        view->_window = nullptr;
        return ::DefWindowProcW(window, message, wparam, lparam);
    }
    return view->Handle(message, wparam, lparam);
}

LRESULT Win32View::Handle(UINT message, WPARAM wparam, LPARAM lparam)
{
    switch (message) {
    case kRunTasks:
        RunTasks();
        return 0;
    case WM_ERASEBKGND:
        // Skipping the erase avoids a flash of the background before the bitmap is copied over it.
        return 1; // every frame covers the whole client area
    case WM_PAINT: {
        PAINTSTRUCT paint;
        HDC target = ::BeginPaint(_window, &paint);
        RECT client{};
        ::GetClientRect(_window, &client);
        // Drawn into a bitmap first, so the app draws the same way on and off screen.
        HDC memory = ::CreateCompatibleDC(target);
        HBITMAP bitmap = ::CreateCompatibleBitmap(target, client.right > 0 ? client.right : 1,
                                                  client.bottom > 0 ? client.bottom : 1);
        HGDIOBJ previous = ::SelectObject(memory, bitmap);
        RenderInto(memory, client.right, client.bottom);
        ::BitBlt(target, 0, 0, client.right, client.bottom, memory, 0, 0, SRCCOPY);
        ::SelectObject(memory, previous);
        ::DeleteObject(bitmap);
        ::DeleteDC(memory);
        ::EndPaint(_window, &paint);
        // Reported after EndPaint, once the frame is on screen.
        _frameDrawn();
        return 0;
    }
    case WM_SIZE:
        ::InvalidateRect(_window, nullptr, FALSE);
        return 0;
    case WM_MOUSEACTIVATE:
        ::SetFocus(_window);
        return MA_ACTIVATE;
    default:
        return ::DefWindowProcW(_window, message, wparam, lparam);
    }
}

} // namespace nelvik::engine::win32
