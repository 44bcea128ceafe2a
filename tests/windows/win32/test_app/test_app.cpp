// A small app library for the Win32 engine: draws its frames with GDI, counts what the engine
// gives it in properties of the view, answers one top-level message, and on request writes a
// report of the main window after the first frame and closes it. Arguments:
//   --report=<path>   write the report there (UTF-8 lines)
//   --close           close the main window after the report

#include "test_app.h"

#include "nelvik/engine/app_entry.h"
#include "nelvik/engine/service_registry.h"
#include "nelvik/engine/win32_view_protocol.h"

#include <string>
#include <vector>

namespace {
using namespace nelvik::wintest;

// A private message that the first frame posts, so the report is written later from the message
// loop instead of inside painting.
constexpr UINT kWriteReport = WM_APP + 7;

// The engine's own window procedure, saved when nelvik_app_main subclasses the view. viewProcedure
// forwards every message it does not end here.
WNDPROC engineProcedure = nullptr;
// This stays 0 until nelvik_app_main registers the message, and viewProcedure ignores it while it
// is 0.
UINT topLevelMessage = 0;
std::vector<std::string> arguments;
std::string reportPath;
std::string assetsPath;
bool closeAfterReport = false;
const nelvik::engine::ServiceRegistry* registry = nullptr;

// Counters are stored directly in the property's handle value. An absent property reads as 0, so
// every counter starts from zero.
int property(HWND view, const wchar_t* name)
{
    return int(reinterpret_cast<INT_PTR>(::GetPropW(view, name)));
}

void setProperty(HWND view, const wchar_t* name, int value)
{
    ::SetPropW(view, name, reinterpret_cast<HANDLE>(INT_PTR(value)));
}

std::wstring widen(const std::string& utf8)
{
    if (utf8.empty())
        return {};
    // The first call measures the UTF-16 length and the second fills a buffer of exactly that
    // size.
    const int length = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), nullptr, 0);
    std::wstring out(std::size_t(length), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), out.data(), length);
    return out;
}

std::string hex(const std::string& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

void drawFrame(HWND view, HDC target)
{
    RECT client{};
    ::GetClientRect(view, &client);
    HBRUSH background = ::CreateSolidBrush(RGB(0x1f, 0x4e, 0x9c));
    ::FillRect(target, &client, background);
    ::DeleteObject(background);
    ::SetBkMode(target, TRANSPARENT);
    ::SetTextColor(target, RGB(255, 255, 255));
    ::DrawTextW(target, L"Nelvik", -1, &client, DT_CENTER | DT_VCENTER | DT_SINGLELINE);

    // drawFrame runs on WM_PRINTCLIENT, drawing into the DC the engine passes in wparam, and
    // counts each call as one frame.
    const int frames = property(view, kFramesProperty) + 1;
    setProperty(view, kFramesProperty, frames);
    if (frames == 1) {
        HWND main = ::GetAncestor(view, GA_ROOT);
        // Only the first frame records the main window's visibility: 1 means hidden and 2 means
        // visible, so 0 still means no frame has been drawn.
        setProperty(view, kFirstFrameProperty, ::IsWindowVisible(main) ? 2 : 1);
        // Posting defers the report until the view's queue is dispatched, so main_visible reflects
        // the state after the first frame rather than during it.
        if (!reportPath.empty())
            ::PostMessageW(view, kWriteReport, 0, 0);
    }
}

void writeReport(HWND view)
{
    HWND main = ::GetAncestor(view, GA_ROOT);
    RECT window{};
    ::GetWindowRect(main, &window);
    RECT client{};
    ::GetClientRect(main, &client);
    RECT content{};
    ::GetWindowRect(view, &content);
    ::MapWindowPoints(nullptr, main, reinterpret_cast<POINT*>(&content), 2);

    std::string report;
    report += "window " + std::to_string(window.left) + " " + std::to_string(window.top) + " " +
              std::to_string(window.right - window.left) + " " + std::to_string(window.bottom - window.top) + "\n";
    // Only the stored value 2 reports as 1, so both "no frame" and "hidden" report as 0.
    report += "first_frame_main_visible " + std::to_string(property(view, kFirstFrameProperty) == 2 ? 1 : 0) + "\n";
    report += "main_visible " + std::to_string(::IsWindowVisible(main) ? 1 : 0) + "\n";
    report += "content_fills_client " + std::to_string(::EqualRect(&client, &content) ? 1 : 0) + "\n";
    report += "dpi " + std::to_string(::GetDpiForWindow(main)) + "\n";
    std::string plugins;
    if (registry) {
        for (const auto& name : registry->registeredPlugins())
            plugins += (plugins.empty() ? "" : ",") + name;
    }
    report += "plugins " + plugins + "\n";
    report += "assets " + assetsPath + "\n";
    for (const auto& argument : arguments)
        report += "arg " + hex(argument) + "\n";

    HANDLE file = ::CreateFileW(widen(reportPath).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
        DWORD written = 0;
        ::WriteFile(file, report.data(), DWORD(report.size()), &written, nullptr);
        ::CloseHandle(file);
    }
    if (closeAfterReport)
        ::PostMessageW(main, WM_CLOSE, 0, 0);
}

LRESULT CALLBACK viewProcedure(HWND view, UINT message, WPARAM wparam, LPARAM lparam)
{
    if (message == WM_PRINTCLIENT) {
        drawFrame(view, reinterpret_cast<HDC>(wparam));
        return 0;
    }
    if (message == WM_FONTCHANGE)
        setProperty(view, kFontChangesProperty, property(view, kFontChangesProperty) + 1);
    if (message == kWriteReport) {
        writeReport(view);
        return 0;
    }
    if (message == topLevelMessage && topLevelMessage != 0) {
        // lparam points to the offered message. Returning 1 with result set ends it here, and
        // returning 0 leaves it to others.
        auto* offered = reinterpret_cast<nelvik::engine::TopLevelMessage*>(lparam);
        if (offered->message == kHandledTopLevelMessage) {
            offered->result = kHandledResult;
            return 1;
        }
        return 0;
    }
    // WM_NCDESTROY is the view's last message. The properties are dropped and the message is still
    // forwarded to the engine.
    if (message == WM_NCDESTROY) {
        ::RemovePropW(view, kFramesProperty);
        ::RemovePropW(view, kFirstFrameProperty);
        ::RemovePropW(view, kFontChangesProperty);
    }
    return ::CallWindowProcW(engineProcedure, view, message, wparam, lparam);
}
} // namespace

extern "C" __declspec(dllexport) int nelvik_app_main(const NelvikAppContext* context)
{
    // A missing context, a struct smaller than this build expects, or no root view is refused with
    // 1.
    if (!context || context->structSize < sizeof(NelvikAppContext) || !context->rootView)
        return 1;
    // The state is reset so that a second call does not accumulate arguments or keep an earlier
    // report path.
    arguments.clear();
    reportPath.clear();
    closeAfterReport = false;
    for (int i = 0; i < context->argc; ++i) {
        const std::string argument = context->argv[i];
        arguments.push_back(argument);
        // Every argument is kept for the report, including the two this app itself reads. The 9
        // skipped characters are "--report=".
        if (argument.rfind("--report=", 0) == 0)
            reportPath = argument.substr(9);
        else if (argument == "--close")
            closeAfterReport = true;
    }
    assetsPath = context->assetsPath ? context->assetsPath : "";
    registry = static_cast<const nelvik::engine::ServiceRegistry*>(context->serviceRegistry);
    topLevelMessage = ::RegisterWindowMessageW(nelvik::engine::kTopLevelMessageName);
    HWND view = static_cast<HWND>(context->rootView);
    // SetWindowLongPtrW returns the previous procedure, which viewProcedure must forward to.
    engineProcedure = reinterpret_cast<WNDPROC>(
        ::SetWindowLongPtrW(view, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&viewProcedure)));
    return 0;
}
