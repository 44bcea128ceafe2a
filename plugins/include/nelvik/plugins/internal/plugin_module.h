#pragma once
// The heavy half of a plugin (the one that needs Qt Multimedia or the keyring library) is a
// shared module of its own, loaded when the service is first used, so that those libraries
// stay off the start path. Modules live in lib/ beside the program (in a build tree, in the
// build's bin/lib/) and stay loaded for the rest of the process.

#include <QString>

namespace nelvik::plugins::internal {

// The address of `symbol` in the module file `moduleFile` (for example
// "libnelvik_short_sound.so"), loading the module on the first call. Throws nelvik::Error when
// the module cannot be loaded or lacks the symbol.
void* moduleSymbol(const QString& moduleFile, const char* symbol);

// Where moduleSymbol() finds `moduleFile`; empty when it is nowhere.
QString modulePath(const QString& moduleFile);

// Loads the module at `path` (from modulePath()) as its first use would, ahead of that use, on
// any thread: the first use then only looks its entry up. A module that does not load is left
// for the first use to report.
void mapModule(const QString& path);

template <typename Function>
Function moduleEntry(const QString& moduleFile, const char* symbol)
{
    return reinterpret_cast<Function>(moduleSymbol(moduleFile, symbol));
}

} // namespace nelvik::plugins::internal
