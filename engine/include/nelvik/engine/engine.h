#pragma once
// Our engine embedding layer. This header is free of Qt types so that both hosts, the Qt
// one on Linux and the Win32 one, call the same interface; each side has its own
// implementation (engine/src/qt for Linux, engine/windows for the Win32 host).

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace nelvik::engine {

class PluginRegistrar;

// What the engine runs: paths under the installation's data directory plus entry arguments.
struct Project {
    std::string assetsPath;      // <data>/bundle (app assets live under its "assets/")
    std::string icuDataPath;     // <data>/icudtl.dat
    std::string appLibraryPath;  // <data>/app.so
    std::vector<std::string> entryArguments; // UTF-8, in command-line order
};

// Makes the project from a data directory; a relative one is resolved against the
// program's own directory.
Project MakeProject(const std::string& dataDirectory);

// The platform side of the process (on Qt: the QApplication). Made once, before any window;
// the engine owns it. Safe to call more than once.
void InitializePlatform(int& argc, char** argv);
// Runs the engine's event loop until the last window is gone; gives its exit code.
int RunEventLoop();
// Ends the platform side made by InitializePlatform, once the last window is gone. Called
// before the program returns: left to the exit handlers, it would outlive the toolkit's own
// globals and crash on its way out.
void ShutdownPlatform();

// Native window handles: a QWidget* on Linux, an HWND on Windows.
using NativeWindow = void*;

class Engine {
public:
    virtual ~Engine() = default;
    // The registrar for a plugin by its registrar name (made on first request).
    virtual PluginRegistrar* GetRegistrarForPlugin(const char* registrarName) = 0;
    virtual void ReloadSystemFonts() = 0;
    // Calls `callback` once, after the next frame the engine draws.
    virtual void SetNextFrameCallback(std::function<void()> callback) = 0;
    // Registrar names in the order in which plugins registered with them.
    virtual std::vector<std::string> RegisteredPlugins() const = 0;
};

class View {
public:
    virtual ~View() = default;
    virtual NativeWindow GetNativeWindow() = 0;
    virtual void ForceRedraw() = 0;
};

class ViewController {
public:
    // Makes and starts the engine with a view of width × height physical pixels.
    // engine() and view() are null when starting failed (for example no app library,
    // or a library without the entry).
    static std::unique_ptr<ViewController> Create(int width, int height, const Project& project);
    virtual ~ViewController() = default; // ends the engine

    virtual Engine* engine() = 0;
    virtual View* view() = 0;

    // Windows only: a top-level window message given to the view controller first.
    // A value ends the handling of the message; nullopt lets the window handle it.
    virtual std::optional<std::intptr_t> HandleTopLevelWindowProc(void* window, unsigned message,
                                                                  std::uintptr_t wparam, std::intptr_t lparam) = 0;
};

// DPI of a monitor (a QScreen* on Linux, an HMONITOR on Windows; null = primary).
unsigned GetDpiForMonitor(void* monitor);

// Re-attaches the engine's own standard output streams after the host made a console.
void ResyncOutputStreams();

} // namespace nelvik::engine
