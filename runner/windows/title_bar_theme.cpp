/*
 * Reads whether the user's apps use the light theme and sets the window's dark title bar attribute
 * to match, through a call that tests can replace.
 */
#include "title_bar_theme.h"

#include "win32_window.h"

#include <dwmapi.h>

namespace nelvik::runner {

namespace {
constexpr const wchar_t* kPersonalizeKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";
constexpr const wchar_t* kLightThemeValue = L"AppsUseLightTheme";

SetWindowAttributeFunction setWindowAttribute = &::DwmSetWindowAttribute;
} // namespace

SetWindowAttributeFunction SetTitleBarAttributeFunction(SetWindowAttributeFunction function)
{
    const SetWindowAttributeFunction previous = setWindowAttribute;
    setWindowAttribute = function ? function : &::DwmSetWindowAttribute;
    return previous;
}

void ApplyTitleBarTheme(HWND window)
{
    DWORD light = 0;
    DWORD size = sizeof(light);
    const LSTATUS status = ::RegGetValueW(HKEY_CURRENT_USER, kPersonalizeKey, kLightThemeValue, RRF_RT_REG_DWORD,
                                          nullptr, &light, &size);
    // A missing or unreadable value leaves the title bar as it is.
    if (status != ERROR_SUCCESS)
        return;
    // AppsUseLightTheme 0 means dark, so dark is TRUE; any other value gives FALSE.
    const BOOL dark = light == 0 ? TRUE : FALSE;
    setWindowAttribute(window, kImmersiveDarkModeAttribute, &dark, sizeof(dark));
}

} // namespace nelvik::runner
