#pragma once
// The desktop window manager call behind ApplyTitleBarTheme, replaceable so that tests can see
// what the title bar was set to (not every system implements the dark-mode attribute).

#include <windows.h>

namespace nelvik::runner {

using SetWindowAttributeFunction = HRESULT(WINAPI*)(HWND window, DWORD attribute, LPCVOID value, DWORD size);

// Installs `function` in place of DwmSetWindowAttribute (nullptr restores it); gives the previous one.
SetWindowAttributeFunction SetTitleBarAttributeFunction(SetWindowAttributeFunction function);

// The immersive dark-mode attribute of the desktop window manager (a 4-byte boolean).
inline constexpr DWORD kImmersiveDarkModeAttribute = 20;

} // namespace nelvik::runner
