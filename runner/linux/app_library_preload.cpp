#include "app_library_preload.h"

#include <dlfcn.h>
#include <fontconfig/fontconfig.h>

namespace nelvik::runner {

AppLibraryPreload::AppLibraryPreload(const std::string& libraryPath)
{
    // The engine loads it with these flags too, so both get the same handle.
    _thread = std::thread([this, libraryPath] {
        _handle = ::dlopen(libraryPath.c_str(), RTLD_LAZY | RTLD_LOCAL);
        // Qt's font database starts from the same current configuration; fontconfig guards it.
        FcInit();
    });
}

AppLibraryPreload::~AppLibraryPreload()
{
    if (_thread.joinable())
        _thread.join();
    if (_handle)
        ::dlclose(_handle);
}

} // namespace nelvik::runner
