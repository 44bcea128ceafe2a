/*
 * A minimal test runner: cases register by name through RegisterCase, RunCases runs them in
 * registration order (optionally only those named on the command line), and Check counts failures
 * for the running case and prints each one with the names of the live TestRow objects. Also
 * provides helpers for pumping messages until a condition holds, locating the program directory,
 * hex and UTF-8 conversion, reading whole files and deleting directory trees.
 */
#include "test_harness.h"

#include <cstdio>
#include <cstring>

namespace nelvik::wintest {

namespace {
struct Case {
    const char* name;
    void (*function)();
};

std::vector<Case>& cases()
{
    // A function-local static is built on first use, so registrations made from other files'
    // static initialisers always find the list constructed.
    static std::vector<Case> all;
    return all;
}

// A stack of row names from the live TestRow objects, outermost first; each constructor pushes a
// name and each destructor pops one.
std::vector<std::string> rows;
int failuresInCase = 0;
} // namespace

void RegisterCase(const char* name, void (*function)())
{
    cases().push_back({name, function});
}

// Returns ok so callers can write if (!CHECK(...)) return. A failure never stops the case.
bool Check(bool ok, const char* expression, const char* file, int line, const std::string& detail)
{
    if (ok)
        return true;
    ++failuresInCase;
    std::string where;
    for (const auto& row : rows)
        where += "[" + row + "] ";
    std::printf("  FAIL %s%s:%d: %s%s%s\n", where.c_str(), file, line, expression, detail.empty() ? "" : " -- ",
                detail.c_str());
    std::fflush(stdout);
    return false;
}

TestRow::TestRow(std::string name)
{
    rows.push_back(std::move(name));
}

TestRow::~TestRow()
{
    rows.pop_back();
}

int RunCases(int argc, char** argv)
{
    int passed = 0;
    int failed = 0;
    for (const Case& c : cases()) {
        if (argc > 1) {
            bool wanted = false;
            for (int i = 1; i < argc; ++i)
                wanted = wanted || std::strcmp(argv[i], c.name) == 0;
            if (!wanted)
                continue;
        }
        failuresInCase = 0;
        c.function();
        std::printf("%s %s\n", failuresInCase == 0 ? "PASS" : "FAIL", c.name);
        std::fflush(stdout);
        (failuresInCase == 0 ? passed : failed) += 1;
    }
    std::printf("%d passed, %d failed\n", passed, failed);
    std::fflush(stdout);
    // Gives 0 only when something ran and nothing failed, so a filter that matches no case also
    // gives 1.
    return failed == 0 && passed > 0 ? 0 : 1;
}

std::string Printable(const std::string& value)
{
    return "\"" + value + "\" (" + Hex(value) + ")";
}

std::string Printable(const std::wstring& value)
{
    return Printable(Utf8(value));
}

std::string Printable(const std::vector<std::string>& value)
{
    std::string out = "[";
    for (std::size_t i = 0; i < value.size(); ++i)
        out += (i ? ", " : "") + Printable(value[i]);
    return out + "]";
}

// Alternates checking done with dispatching all queued messages and waiting up to 10 ms for more
// input. Returns false once the deadline passes with done still false.
bool PumpUntil(const std::function<bool()>& done, DWORD timeoutMs)
{
    const ULONGLONG deadline = ::GetTickCount64() + timeoutMs;
    while (!done()) {
        if (::GetTickCount64() > deadline)
            return false;
        MSG message;
        while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            if (message.message == WM_QUIT) {
                // Kept for whoever waits for it.
                ::PostQuitMessage(int(message.wParam));
                return done();
            }
            ::TranslateMessage(&message);
            ::DispatchMessageW(&message);
        }
        ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
    return true;
}

std::wstring ProgramDirectory()
{
    wchar_t path[MAX_PATH * 4];
    const DWORD length = ::GetModuleFileNameW(nullptr, path, DWORD(std::size(path)));
    std::wstring full(path, length);
    // Cutting at the last separator of either kind gives the directory without a trailing
    // separator.
    return full.substr(0, full.find_last_of(L"\\/"));
}

std::string Hex(const std::string& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

std::string Utf8(const std::wstring& text)
{
    if (text.empty())
        return {};
    const int length = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0, nullptr, nullptr);
    // A failed conversion reports a length of 0 or less, which gives an empty string.
    std::string out(std::size_t(length > 0 ? length : 0), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), out.data(), length, nullptr, nullptr);
    return out;
}

std::string ReadFileBytes(const std::wstring& path)
{
    HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return {};
    std::string out;
    char buffer[4096];
    DWORD got = 0;
    // Reading stops at end of file or on failure, and a file that cannot be opened reads as empty.
    while (::ReadFile(file, buffer, sizeof(buffer), &got, nullptr) && got > 0)
        out.append(buffer, got);
    ::CloseHandle(file);
    return out;
}

// Files and subdirectories are removed first, recursively, so that RemoveDirectoryW finds the
// directory empty. The "." and ".." entries are skipped.
void RemoveTree(const std::wstring& path)
{
    WIN32_FIND_DATAW found;
    HANDLE search = ::FindFirstFileW((path + L"\\*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            const std::wstring name = found.cFileName;
            if (name == L"." || name == L"..")
                continue;
            const std::wstring child = path + L"\\" + name;
            if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                RemoveTree(child);
            else
                ::DeleteFileW(child.c_str());
        } while (::FindNextFileW(search, &found));
        ::FindClose(search);
    }
    ::RemoveDirectoryW(path.c_str());
}

} // namespace nelvik::wintest
