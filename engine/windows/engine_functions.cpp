// The engine layer's free functions on Win32: the project, the platform, the DPI query and the
// output streams.

#include "nelvik/engine/engine.h"

#include "wide_text.h"

#include <windows.h>
#include <shellscalingapi.h>

#include <cstdio>
#include <iostream>

namespace nelvik::engine {

namespace {
std::wstring programDirectory()
{
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = ::GetModuleFileNameW(nullptr, path.data(), DWORD(path.size()));
        if (length == 0)
            return L".";
        if (length < path.size()) {
            path.resize(length);
            break;
        }
        path.resize(path.size() * 2);
    }
    const auto slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? std::wstring(L".") : path.substr(0, slash);
}

bool isRelative(const std::wstring& path)
{
    if (path.size() >= 2 && path[1] == L':')
        return false;
    return path.empty() || (path[0] != L'\\' && path[0] != L'/');
}
} // namespace

Project MakeProject(const std::string& dataDirectory)
{
    std::wstring data = win32::Widen(dataDirectory);
    if (isRelative(data))
        data = programDirectory() + L"\\" + data;
    while (!data.empty() && (data.back() == L'\\' || data.back() == L'/'))
        data.pop_back();
    Project project;
    project.assetsPath = win32::Narrow(data + L"\\bundle");
    project.icuDataPath = win32::Narrow(data + L"\\icudtl.dat");
    project.appLibraryPath = win32::Narrow(data + L"\\app.so");
    return project;
}

// The Win32 host prepares its thread (COM) and runs its own message loop.
void InitializePlatform(int&, char**) {}

void ShutdownPlatform() {}

int RunEventLoop()
{
    MSG message{};
    BOOL got;
    while ((got = ::GetMessageW(&message, nullptr, 0, 0)) > 0) {
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
    }
    return got == 0 ? int(message.wParam) : 1;
}

unsigned GetDpiForMonitor(void* monitor)
{
    HMONITOR handle = static_cast<HMONITOR>(monitor);
    if (!handle)
        handle = ::MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY);
    UINT dpiX = 0;
    UINT dpiY = 0;
    if (handle && SUCCEEDED(::GetDpiForMonitor(handle, MDT_EFFECTIVE_DPI, &dpiX, &dpiY)) && dpiX > 0)
        return dpiX;
    // Without a per-monitor answer the system DPI is the monitor's.
    HDC screen = ::GetDC(nullptr);
    const int dpi = screen ? ::GetDeviceCaps(screen, LOGPIXELSX) : 0;
    if (screen)
        ::ReleaseDC(nullptr, screen);
    return dpi > 0 ? unsigned(dpi) : 96u;
}

void ResyncOutputStreams()
{
    // Writes before the console existed may have put the streams into a failed state.
    std::fflush(stdout);
    std::fflush(stderr);
    std::cout.clear();
    std::cerr.clear();
    std::clog.clear();
}

} // namespace nelvik::engine
