// nelvik.exe: opens the main window, which starts the engine with the app library in "data"
// beside the program, and runs the message loop. Reports failure only by its exit code: 0
// after the main window was closed, 1 when the window, the engine or its view cannot be made.

#include "debug_console.h"
#include "entry_arguments.h"
#include "host_window.h"

#include "nelvik/engine/engine.h"

#include <windows.h>
#include <objbase.h>

#include <memory>

int APIENTRY wWinMain(HINSTANCE, HINSTANCE, PWSTR, int)
{
    // Diagnostics go to the console we were started from; under a debugger, to a new one.
    if (!::AttachConsole(ATTACH_PARENT_PROCESS) && ::IsDebuggerPresent())
        nelvik::runner::OpenDebugConsole();

    ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);

    nelvik::engine::Project project = nelvik::engine::MakeProject("data");
    // The command line parameter is not used: it lacks the program name and may be cut short.
    project.entryArguments = nelvik::runner::EntryArgumentsUtf8();

    auto window = std::make_unique<nelvik::runner::HostWindow>(project);
    if (!window->Open(L"Nelvik", 10, 10, 1280, 720)) {
        window.reset();
        return 1;
    }
    window->SetEndLoopOnClose(true);

    MSG message;
    // GetMessage gives -1 on an error; only 0 is the quit message.
    while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
    }

    ::CoUninitialize();
    window.reset();
    return 0;
}
