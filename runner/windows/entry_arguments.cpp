/*
 * Splits the process's command line by the system's rules and converts each argument after the
 * program name from UTF-16 to UTF-8.
 */
#include "entry_arguments.h"

#include <windows.h>
#include <shellapi.h>

#include <cwchar>

namespace nelvik::runner {

std::vector<std::string> EntryArgumentsUtf8()
{
    int count = 0;
    wchar_t** arguments = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (!arguments)
        return {};
    std::vector<std::string> result;
    for (int i = 1; i < count; ++i)
        result.push_back(WideToUtf8(arguments[i]));
    ::LocalFree(arguments);
    return result;
}

std::string WideToUtf8(const wchar_t* utf16)
{
    if (!utf16)
        return {};
    // Invalid UTF-16 fails here instead of turning into replacement characters.
    const int withTerminator = ::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, utf16, -1, nullptr, 0,
                                                     nullptr, nullptr);
    if (withTerminator <= 0)
        return {};
    // The first call counts the terminator, e.g. L"ab" gives 3, so 2 bytes are allocated. The
    // second call, given the length without the terminator, writes exactly those 2 bytes.
    const int wanted = withTerminator - 1;
    if (wanted == 0)
        return {};
    std::string result(std::size_t(wanted), '\0');
    const int converted = ::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, utf16, int(std::wcslen(utf16)),
                                                result.data(), wanted, nullptr, nullptr);
    if (converted == 0)
        return {};
    return result;
}

} // namespace nelvik::runner
