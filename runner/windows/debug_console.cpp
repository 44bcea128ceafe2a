#include "debug_console.h"

#include "nelvik/engine/engine.h"

#include <windows.h>

#include <cstdio>
#include <io.h>
#include <iostream>

namespace nelvik::runner {

void OpenDebugConsole()
{
    if (!::AllocConsole())
        return;
    if (!std::freopen("CONOUT$", "w", stdout))
        _dup2(_fileno(stdout), 1);
    if (!std::freopen("CONOUT$", "w", stderr))
        _dup2(_fileno(stdout), 2);
    // std::cout and friends write through the reopened C streams.
    std::ios::sync_with_stdio(true);
    engine::ResyncOutputStreams();
}

} // namespace nelvik::runner
