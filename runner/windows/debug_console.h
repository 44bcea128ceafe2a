#pragma once

namespace nelvik::runner {

// Gives the process a console of its own and points the standard streams at it.
void OpenDebugConsole();

} // namespace nelvik::runner
