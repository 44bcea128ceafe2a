/*
 * Converts between UTF-8 and UTF-16 with the Win32 code-page functions in two passes: a first call
 * without a buffer returns the length needed, and a second fills a string of exactly that size.
 * Empty input, or a length query that fails, gives an empty string.
 */
#include "wide_text.h"

#include <windows.h>

namespace nelvik::engine::win32 {

std::wstring Widen(const std::string& utf8)
{
    if (utf8.empty())
        return {};
    // The size is passed explicitly, so no terminating null is counted or written.
    const int length = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), nullptr, 0);
    if (length <= 0)
        return {};
    std::wstring result(std::size_t(length), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), result.data(), length);
    return result;
}

std::string Narrow(const std::wstring& utf16)
{
    if (utf16.empty())
        return {};
    const int length = ::WideCharToMultiByte(CP_UTF8, 0, utf16.data(), int(utf16.size()), nullptr, 0, nullptr, nullptr);
    if (length <= 0)
        return {};
    std::string result(std::size_t(length), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, utf16.data(), int(utf16.size()), result.data(), length, nullptr, nullptr);
    return result;
}

} // namespace nelvik::engine::win32
