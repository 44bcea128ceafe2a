#pragma once
// The command line as the app's entry arguments (UTF-8).

#include <string>
#include <vector>

namespace nelvik::runner {

// The process's arguments after the program name, split by the system's rules, each as UTF-8.
// An argument that is not valid UTF-16 becomes an empty string in its place; a command line that
// cannot be split gives no arguments.
std::vector<std::string> EntryArgumentsUtf8();

// UTF-16 to UTF-8; none, and text that is not valid UTF-16 (an unpaired surrogate), give "".
std::string WideToUtf8(const wchar_t* utf16);

} // namespace nelvik::runner
