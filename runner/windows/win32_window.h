#pragma once
// A top-level window whose client area is filled by one child window. Scales itself to the
// DPI of its monitor, follows the system's dark mode in the title bar, routes every message to
// its object, and can end the message loop when it is destroyed.

#include <windows.h>

#include <cstdint>
#include <string>

namespace nelvik::runner {

class Win32Window {
public:
    Win32Window();
    virtual ~Win32Window();
    Win32Window(const Win32Window&) = delete;
    Win32Window& operator=(const Win32Window&) = delete;

    // Handles a message of this window; gives the message's result.
    virtual LRESULT HandleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

    // Creates the hidden window with origin and size in logical pixels, scaled to the DPI of the
    // monitor nearest to the origin. Gives whether the window exists and AfterOpen succeeded.
    bool Open(const std::wstring& title, std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height);
    void ShowNormal();
    // Makes `content` the child that fills the client area and has the keyboard focus.
    void AttachContent(HWND content);
    // When set, the destruction of the window posts the quit message (exit code 0).
    void SetEndLoopOnClose(bool value);
    RECT ClientArea() const;
    // Ends the window of this object, if any.
    void Close();

    HWND handle() const { return _handle; }
    HWND content() const { return _content; }

protected:
    // Runs when the window has been created; false makes Open fail.
    virtual bool AfterOpen();
    // Runs before the window is destroyed.
    virtual void BeforeClose();

    static LRESULT CALLBACK WindowProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

private:
    bool _endLoopOnClose = false;
    HWND _handle = nullptr;
    HWND _content = nullptr;
};

// Dark or light title bar after the user's "apps use light theme" setting; untouched when the
// setting cannot be read.
void ApplyTitleBarTheme(HWND window);

} // namespace nelvik::runner
