/*
 * Loads the app library, resolves its entry, then creates the engine and the view, in that order;
 * a failing step logs to the debugger output and leaves the controller without engine and view.
 * The entry is posted to the view and runs on a later turn of the message loop, with a context
 * pointing at the view's window and the engine's registry. Messages of the host's main window are
 * offered to the app through a registered window message.
 */
#include "win32_view_controller.h"

#include "nelvik/engine/win32_view_protocol.h"

#include "wide_text.h"

#include <string>
#include <vector>

namespace nelvik::engine::win32 {

namespace {
void debugLine(const std::string& text)
{
    ::OutputDebugStringA(("nelvik engine: " + text + "\n").c_str());
}
} // namespace

Win32ViewController::Win32ViewController(int width, int height, const Project& project) : _project(project)
{
    // No error boxes: a missing library is an ordinary failure to start.
    const UINT previousMode = ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    // With an absolute path, LOAD_WITH_ALTERED_SEARCH_PATH looks for the library's own
    // dependencies in its directory first.
    _library = ::LoadLibraryExW(Widen(project.appLibraryPath).c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    ::SetErrorMode(previousMode);
    if (!_library) {
        debugLine("app library not loaded, error " + std::to_string(::GetLastError()));
        return;
    }
    auto entry = reinterpret_cast<NelvikAppEntry>(
        reinterpret_cast<void (*)()>(::GetProcAddress(_library, NELVIK_APP_ENTRY_SYMBOL)));
    if (!entry) {
        debugLine("app library has no entry");
        ::FreeLibrary(_library);
        _library = nullptr;
        return;
    }
    _engine = std::make_unique<Win32Engine>();
    Win32Engine* engine = _engine.get();
    _view = std::make_unique<Win32View>(width, height, [engine] { engine->FrameDrawn(); });
    if (!_view->valid()) {
        debugLine("view window not created");
        _view.reset();
        _engine.reset();
        return;
    }
    Win32View* view = _view.get();
    // WM_FONTCHANGE lets the app drop its cached fonts before the redraw queued behind it.
    _engine->SetFontReloader([view] {
        ::SendMessageW(view->window(), WM_FONTCHANGE, 0, 0);
        view->ForceRedraw();
    });
    // The same name gives the same id throughout the system; 0 means registration failed, and
    // HandleTopLevelWindowProc then offers nothing.
    _topLevelMessage = ::RegisterWindowMessageW(kTopLevelMessageName);
    _view->Post([this, entry] { RunEntry(entry); });
}

Win32ViewController::~Win32ViewController()
{
    // The view goes first, because its frame callback points at the engine.
    _view.reset();
    _engine.reset();
    // The library stays loaded: the app may still have windows or timers of its own.
}

std::optional<std::intptr_t> Win32ViewController::HandleTopLevelWindowProc(void* window, unsigned message,
                                                                           std::uintptr_t wparam, std::intptr_t lparam)
{
    if (!_view || !_view->valid() || _topLevelMessage == 0)
        return std::nullopt;
    TopLevelMessage offered{static_cast<HWND>(window), message, wparam, lparam, 0};
    // SendMessageW returns only after the app has answered; nonzero means it handled the message
    // and set `result`, which starts at 0.
    if (::SendMessageW(_view->window(), _topLevelMessage, 0, reinterpret_cast<LPARAM>(&offered)) != 0)
        return offered.result;
    return std::nullopt;
}

void Win32ViewController::RunEntry(NelvikAppEntry entry)
{
    std::vector<const char*> argv;
    // The pointers point into _project, which outlives the entry call.
    for (const auto& argument : _project.entryArguments)
        argv.push_back(argument.c_str());
    NelvikAppContext context{};
    context.structSize = sizeof(NelvikAppContext);
    context.argc = int(argv.size());
    context.argv = argv.data();
    context.assetsPath = _project.assetsPath.c_str();
    context.rootView = _view->window();
    context.serviceRegistry = &_engine->registry();
    const int rc = entry(&context);
    // A failing entry is only logged; the view and engine stay.
    if (rc != 0)
        debugLine("app entry failed with " + std::to_string(rc));
}

} // namespace nelvik::engine::win32

namespace nelvik::engine {

std::unique_ptr<ViewController> ViewController::Create(int width, int height, const Project& project)
{
    return std::make_unique<win32::Win32ViewController>(width, height, project);
}

} // namespace nelvik::engine
