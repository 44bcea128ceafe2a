#pragma once
// Loads the app library, and with it the libraries it links (network, cipher), on a
// second thread while the main thread starts the platform, so that the engine's own load of
// it finds everything mapped and relocated; then reads the font configuration there too,
// which the first text the app lays out would otherwise wait for. Any failure is left to the
// engine (and to Qt's own reading of the fonts), which report it as before; this only warms.

#include <string>
#include <thread>

namespace nelvik::runner {

class AppLibraryPreload {
public:
    explicit AppLibraryPreload(const std::string& libraryPath);
    // Waits for the load and gives up this reference (the engine holds its own).
    ~AppLibraryPreload();

    AppLibraryPreload(const AppLibraryPreload&) = delete;
    AppLibraryPreload& operator=(const AppLibraryPreload&) = delete;

private:
    std::thread _thread;
    void* _handle = nullptr;
};

} // namespace nelvik::runner
