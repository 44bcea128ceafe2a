#pragma once
// The one C entry that the engine calls in the app library (data/app.so).

#include <cstdint>

extern "C" {

struct NelvikAppContext {
    std::uint32_t structSize;      // sizeof(NelvikAppContext), for checks
    int argc;                      // entry arguments (UTF-8), after the program name
    const char* const* argv;
    const char* assetsPath;        // the engine project's asset directory
    void* rootView;                // the engine's view: a QWidget* that the app fills
    void* serviceRegistry;         // nelvik::plugins::ServiceRegistry*
};

// Builds and shows the app's first page in `rootView` and returns; the host then runs the
// event loop. Gives 0 on success.
typedef int (*NelvikAppEntry)(const NelvikAppContext* context);
}

#define NELVIK_APP_ENTRY_SYMBOL "nelvik_app_main"
