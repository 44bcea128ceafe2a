// The main window and the engine view, driven in-process with the GDI test app library
// (data\app.so beside this program): visibility before the first frame, the child filling the
// client area, DPI changes, focus, the view controller seeing messages first, fonts, closing,
// an engine that cannot start, the plugins' order, and the title bar's theme.

#include "host_window.h"
#include "test_app/test_app.h"
#include "test_harness.h"
#include "title_bar_theme.h"
#include "win32_window.h"

#include "nelvik/engine/engine.h"
#include "nelvik/plugins/registrations.h"

#include <windows.h>

#include <memory>
#include <optional>

using namespace nelvik::wintest;
using nelvik::runner::HostWindow;
using nelvik::runner::Win32Window;

namespace {
constexpr const wchar_t* kClassName = L"HOST_MAIN_WINDOW";
constexpr const wchar_t* kPersonalizeKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";

// Looks the class up in this program's module; GetClassInfoExW needs cbSize set first, and a
// nonzero return means the class is still registered.
bool classRegistered()
{
    WNDCLASSEXW info{};
    info.cbSize = sizeof(info);
    return ::GetClassInfoExW(::GetModuleHandleW(nullptr), kClassName, &info) != FALSE;
}

// GetPropW gives null for a property that was never set, so a missing property reads as 0 here.
int property(HWND window, const wchar_t* name)
{
    return int(reinterpret_cast<INT_PTR>(::GetPropW(window, name)));
}

// Every case builds its project from the "data" directory, where the test app library sits beside
// the program.
nelvik::engine::Project testProject()
{
    return nelvik::engine::MakeProject("data");
}

// A main window with the test app, opened and shown after its first frame.
std::unique_ptr<HostWindow> openShownHost()
{
    auto window = std::make_unique<HostWindow>(testProject());
    // A failed Open or a window that stays hidden for ten seconds both give null, which each
    // caller turns into a failed CHECK.
    if (!window->Open(L"Nelvik", 10, 10, 800, 600))
        return nullptr;
    if (!PumpUntil([&] { return ::IsWindowVisible(window->handle()) != FALSE; }, 10000))
        return nullptr;
    return window;
}

// GetWindowRect gives screen coordinates; MapWindowPoints over the RECT's two corners moves them
// into the main window's client coordinates, so an exact fit compares equal to GetClientRect,
// whose origin is 0,0. The view must also be a direct child.
bool contentFillsClientArea(const Win32Window& window)
{
    RECT client{};
    ::GetClientRect(window.handle(), &client);
    RECT content{};
    ::GetWindowRect(window.content(), &content);
    ::MapWindowPoints(nullptr, window.handle(), reinterpret_cast<POINT*>(&content), 2);
    return ::GetParent(window.content()) == window.handle() && ::EqualRect(&client, &content);
}

// Takes the quit message, if one comes within `timeoutMs`.
std::optional<WPARAM> waitForQuit(DWORD timeoutMs)
{
    std::optional<WPARAM> quit;
    const ULONGLONG deadline = ::GetTickCount64() + timeoutMs;
    // Drains every queued message, then sleeps until input arrives or 10 ms pass, so the deadline
    // is checked about every 10 ms.
    while (!quit && ::GetTickCount64() < deadline) {
        MSG message;
        while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            // WM_QUIT is removed but not dispatched; its wParam carries the exit code the loop was
            // asked to end with.
            if (message.message == WM_QUIT) {
                quit = message.wParam;
                break;
            }
            ::TranslateMessage(&message);
            ::DispatchMessageW(&message);
        }
        ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
    return quit;
}

// Recorded calls of the title bar's window manager seam.
struct AttributeCall {
    HWND window;
    DWORD attribute;
    DWORD size;
    BOOL value;
};
// Filled by recordAttribute; each theme case clears it before opening its window, so its size
// counts only that window's calls.
std::vector<AttributeCall> attributeCalls;

HRESULT WINAPI recordAttribute(HWND window, DWORD attribute, LPCVOID value, DWORD size)
{
    // Only a four-byte value is read as a BOOL; any other size records -1, so a wrong size also
    // fails the value check. Returning S_OK keeps the call from ever reaching the window manager.
    attributeCalls.push_back({window, attribute, size, size == sizeof(BOOL) ? *static_cast<const BOOL*>(value) : -1});
    return S_OK;
}

enum class Stored { Missing, Dword, Text };

// The old value is always deleted first, so Missing leaves none. Text writes the string "0" with
// its terminator, two wide characters, as REG_SZ: it reads like dark but has the wrong type.
void storeLightTheme(Stored kind, DWORD value = 0)
{
    HKEY key = nullptr;
    ::RegCreateKeyExW(HKEY_CURRENT_USER, kPersonalizeKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr);
    ::RegDeleteValueW(key, L"AppsUseLightTheme");
    if (kind == Stored::Dword)
        ::RegSetValueExW(key, L"AppsUseLightTheme", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof(value));
    if (kind == Stored::Text)
        ::RegSetValueExW(key, L"AppsUseLightTheme", 0, REG_SZ, reinterpret_cast<const BYTE*>(L"0"), 2 * sizeof(wchar_t));
    ::RegCloseKey(key);
}
} // namespace

WIN_TEST(hiddenUntilTheFirstFrame)
{
    auto window = std::make_unique<HostWindow>(testProject());
    if (!CHECK(window->Open(L"Nelvik", 10, 10, 800, 600)))
        return;
    // Checked straight after Open, before any message is pumped, so no frame can have shown the
    // window yet.
    CHECK(!::IsWindowVisible(window->handle()));
    CHECK_EQ(property(window->content(), kFramesProperty), 0);
    CHECK(PumpUntil([&] { return ::IsWindowVisible(window->handle()) != FALSE; }, 10000));
    CHECK_EQ(property(window->content(), kFirstFrameProperty), 1); // drawn while hidden
    CHECK(property(window->content(), kFramesProperty) >= 1);
    CHECK(contentFillsClientArea(*window));
    CHECK(!::IsIconic(window->handle()) && !::IsZoomed(window->handle()));
}

WIN_TEST(contentKeepsFillingTheClientArea)
{
    auto window = openShownHost();
    if (!CHECK(window))
        return;
    // The shapes alternate wide-and-short with narrow-and-tall, so each dimension both shrinks and
    // grows between rows.
    const SIZE sizes[] = {{640, 480}, {1000, 300}, {220, 900}, {1500, 1000}};
    for (const SIZE& size : sizes) {
        TestRow named(std::to_string(size.cx) + "x" + std::to_string(size.cy));
        ::SetWindowPos(window->handle(), nullptr, 0, 0, size.cx, size.cy, SWP_NOMOVE | SWP_NOZORDER);
        CHECK(contentFillsClientArea(*window));
    }
}

WIN_TEST(dpiChangeTakesTheSuggestedRectangle)
{
    auto window = openShownHost();
    if (!CHECK(window))
        return;
    struct Row {
        const char* name;
        UINT dpi;
        RECT suggested;
    } rows[] = {
        {"to 144 dpi", 144, {15, 15, 1215, 915}},
        {"to 120 dpi", 120, {40, 30, 1040, 780}},
        {"back to 96 dpi", 96, {10, 10, 810, 610}},
    };
    for (const Row& row : rows) {
        TestRow named(row.name);
        // A copy is sent so the row's expected rectangle stays unchanged, whatever the handler
        // does through the pointer.
        RECT suggested = row.suggested;
        CHECK_EQ(::SendMessageW(window->handle(), WM_DPICHANGED, MAKEWPARAM(row.dpi, row.dpi),
                                reinterpret_cast<LPARAM>(&suggested)),
                 0);
        RECT now{};
        ::GetWindowRect(window->handle(), &now);
        CHECK(::EqualRect(&now, &row.suggested));
        CHECK(contentFillsClientArea(*window));
    }
}

WIN_TEST(activationFocusesTheView)
{
    auto window = openShownHost();
    if (!CHECK(window))
        return;
    ::SetFocus(nullptr);
    CHECK(::GetFocus() != window->content());
    ::SendMessageW(window->handle(), WM_ACTIVATE, WA_ACTIVE, 0);
    CHECK(::GetFocus() == window->content());
}

WIN_TEST(viewControllerSeesTopLevelMessagesFirst)
{
    auto window = openShownHost();
    if (!CHECK(window))
        return;
    // The app ends this one; the window would have given DefWindowProc's 0.
    CHECK_EQ(::SendMessageW(window->handle(), kHandledTopLevelMessage, 0, 0), kHandledResult);
    // The next message number is not taken, so it falls through to the window and gives 0.
    CHECK_EQ(::SendMessageW(window->handle(), kHandledTopLevelMessage + 1, 0, 0), 0);
}

WIN_TEST(fontChangeReloadsTheEnginesFonts)
{
    auto window = openShownHost();
    if (!CHECK(window))
        return;
    // The frame count before the font change lets the wait below see a frame drawn after it.
    const int frames = property(window->content(), kFramesProperty);
    ::SendMessageW(window->handle(), WM_FONTCHANGE, 0, 0);
    CHECK_EQ(property(window->content(), kFontChangesProperty), 1);
    // and the view draws again with the new fonts
    CHECK(PumpUntil([&] { return property(window->content(), kFramesProperty) > frames; }, 5000));
}

WIN_TEST(closingEndsTheLoopOnlyWhenAsked)
{
    for (const bool endLoop : {true, false}) {
        TestRow named(endLoop ? "ends the loop" : "leaves the loop running");
        auto window = openShownHost();
        if (!CHECK(window))
            return;
        window->SetEndLoopOnClose(endLoop);
        const HWND main = window->handle();
        const HWND view = window->content();
        ::PostMessageW(main, WM_CLOSE, 0, 0);
        // Without an ended loop no quit is expected, so a short half-second wait is enough to show
        // none comes.
        const auto quit = waitForQuit(endLoop ? 5000 : 500);
        CHECK(!::IsWindow(main));
        CHECK(!::IsWindow(view)); // the engine ended with the window
        CHECK(!window->viewController());
        if (endLoop && CHECK(quit.has_value()))
            CHECK_EQ(*quit, WPARAM(0));
        if (!endLoop)
            CHECK(!quit.has_value());
        // The object is still alive, so the class stays until it goes.
        CHECK(classRegistered());
        // Only destroying the object unregisters the class, even though both windows were already
        // gone.
        window.reset();
        CHECK(!classRegistered());
    }
}

WIN_TEST(engineThatCannotStartFailsOpen)
{
    wchar_t system[MAX_PATH];
    ::GetSystemDirectoryW(system, MAX_PATH);
    struct Row {
        const char* name;
        std::string library;
    } rows[] = {
        {"no app library", Utf8(ProgramDirectory()) + "\\data\\missing.so"},
        {"a library without the entry", Utf8(system) + "\\kernel32.dll"},
    };
    for (const Row& row : rows) {
        TestRow named(row.name);
        nelvik::engine::Project project = testProject();
        project.appLibraryPath = row.library;
        auto window = std::make_unique<HostWindow>(project);
        CHECK(!window->Open(L"Nelvik", 10, 10, 800, 600));
        CHECK(!::IsWindowVisible(window->handle()));
        window.reset();
        // A failed Open must still leave nothing registered once the object goes.
        CHECK(!classRegistered());
    }
}

WIN_TEST(pluginsRegisterInTheirOrder)
{
    auto controller = nelvik::engine::ViewController::Create(320, 200, testProject());
    if (!CHECK(controller->engine()))
        return;
    nelvik::runner::RegisterPlatformPlugins(controller->engine());
    const std::vector<std::string> expected(std::begin(nelvik::plugins::kRegistrationOrder),
                                            std::end(nelvik::plugins::kRegistrationOrder));
    CHECK_EQ(controller->engine()->RegisteredPlugins(), expected);
    // Pins the count, so the order check cannot pass on a shortened registration list.
    CHECK_EQ(expected.size(), std::size_t(12));
}

WIN_TEST(titleBarFollowsTheLightThemeSetting)
{
    // The previous function is kept and put back at the end, so later code reaches the real window
    // manager again.
    auto previous = nelvik::runner::SetTitleBarAttributeFunction(&recordAttribute);
    struct Row {
        const char* name;
        Stored stored;
        DWORD value;
        // An empty value means no attribute call is expected at all; otherwise the recorded BOOL
        // must match it.
        std::optional<BOOL> dark;
    } rows[] = {
        {"apps use the dark theme", Stored::Dword, 0, TRUE},
        {"apps use the light theme", Stored::Dword, 1, FALSE},
        {"any other value is light", Stored::Dword, 2, FALSE},
        {"no value leaves the title bar alone", Stored::Missing, 0, std::nullopt},
        {"a value of another type is not read", Stored::Text, 0, std::nullopt},
    };
    for (const Row& row : rows) {
        TestRow named(row.name);
        storeLightTheme(row.stored, row.value);
        attributeCalls.clear();
        // Each row opens its own window inside the loop, so that window is destroyed before the
        // next row changes the registry.
        Win32Window window;
        if (!CHECK(window.Open(L"theme", 10, 10, 300, 200)))
            continue;
        if (!row.dark) {
            CHECK(attributeCalls.empty());
            continue;
        }
        if (CHECK_EQ(attributeCalls.size(), std::size_t(1))) {
            CHECK(attributeCalls[0].window == window.handle());
            CHECK_EQ(attributeCalls[0].attribute, nelvik::runner::kImmersiveDarkModeAttribute);
            // Four bytes is sizeof(BOOL), which recordAttribute needs in order to read the value.
            CHECK_EQ(attributeCalls[0].size, DWORD(4));
            CHECK_EQ(attributeCalls[0].value, *row.dark);
        }
    }

    // Switching the theme while the window is open shows at the next colourisation change.
    storeLightTheme(Stored::Dword, 1);
    Win32Window window;
    if (CHECK(window.Open(L"theme", 10, 10, 300, 200))) {
        // The setting changes only after Open and the record is cleared, so the single call
        // counted comes from the colourisation message alone.
        storeLightTheme(Stored::Dword, 0);
        attributeCalls.clear();
        ::SendMessageW(window.handle(), WM_DWMCOLORIZATIONCOLORCHANGED, 0, 0);
        if (CHECK_EQ(attributeCalls.size(), std::size_t(1)))
            CHECK_EQ(attributeCalls[0].value, TRUE);
    }
    // Leaves no AppsUseLightTheme value behind, which is the Missing case.
    storeLightTheme(Stored::Missing);
    nelvik::runner::SetTitleBarAttributeFunction(previous);
}

int main(int argc, char** argv)
{
    // RunCases runs the registered cases, or only those named in the arguments, and its result
    // becomes the exit code.
    return RunCases(argc, argv);
}
