#pragma once
// UTF-8 <-> UTF-16 for the engine's paths (the interface carries UTF-8, Win32 wants UTF-16).

#include <string>

namespace nelvik::engine::win32 {

std::wstring Widen(const std::string& utf8);
std::string Narrow(const std::wstring& utf16);

} // namespace nelvik::engine::win32
