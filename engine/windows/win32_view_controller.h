#pragma once
// Starts the engine on Win32: loads the app library, makes the engine and its view, and runs
// the app's entry on the first turn of the message loop (after the host registered the plugins).

#include "nelvik/engine/app_entry.h"
#include "nelvik/engine/engine.h"

#include "win32_engine.h"
#include "win32_view.h"

#include <windows.h>

#include <memory>

namespace nelvik::engine::win32 {

class Win32ViewController final : public ViewController {
public:
    Win32ViewController(int width, int height, const Project& project);
    ~Win32ViewController() override;

    Engine* engine() override { return _engine.get(); }
    View* view() override { return _view.get(); }

    std::optional<std::intptr_t> HandleTopLevelWindowProc(void* window, unsigned message, std::uintptr_t wparam,
                                                          std::intptr_t lparam) override;

private:
    void RunEntry(NelvikAppEntry entry);

    HMODULE _library = nullptr;
    std::unique_ptr<Win32Engine> _engine;
    std::unique_ptr<Win32View> _view;
    Project _project;
    UINT _topLevelMessage = 0;
};

} // namespace nelvik::engine::win32
