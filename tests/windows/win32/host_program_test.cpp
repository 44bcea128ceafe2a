// nelvik.exe as a user starts it, in a Wine prefix with the DPI given by --dpi: an installation
// with the GDI test app opens the main window scaled to the DPI, hidden until the first frame,
// with the plugins registered and the arguments passed on, and ends with 0 when closed; an
// installation whose engine cannot start ends with 1.

#include "test_harness.h"

#include "nelvik/plugins/registrations.h"

#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>

using namespace nelvik::wintest;

namespace {
unsigned expectedDpi = 96;

const std::wstring kPrivet = L"\u041f\u0440\u0438\u0432\u0435\u0442";

void copyMatching(const std::wstring& from, const std::wstring& pattern, const std::wstring& to)
{
    WIN32_FIND_DATAW found;
    HANDLE search = ::FindFirstFileW((from + L"\\" + pattern).c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return;
    do {
        ::CopyFileW((from + L"\\" + found.cFileName).c_str(), (to + L"\\" + found.cFileName).c_str(), FALSE);
    } while (::FindNextFileW(search, &found));
    ::FindClose(search);
}

// A fresh installation: the program and its libraries, and data\app.so copied from `appLibrary`
// (none: no app library at all).
std::wstring makeInstallation(const wchar_t* label, const std::optional<std::wstring>& appLibrary)
{
    wchar_t temp[MAX_PATH];
    ::GetTempPathW(MAX_PATH, temp);
    const std::wstring root =
        std::wstring(temp) + L"nelvik-install-" + label + L"-" + std::to_wstring(::GetCurrentProcessId());
    RemoveTree(root);
    ::CreateDirectoryW(root.c_str(), nullptr);
    const std::wstring bin = ProgramDirectory() + L"\\..\\bin";
    copyMatching(bin, L"*.exe", root);
    copyMatching(bin, L"*.dll", root);
    ::CreateDirectoryW((root + L"\\data").c_str(), nullptr);
    if (appLibrary)
        ::CopyFileW(appLibrary->c_str(), (root + L"\\data\\app.so").c_str(), FALSE);
    return root;
}

std::wstring quoted(const std::wstring& argument)
{
    return L"\"" + argument + L"\"";
}

// Runs the installation's nelvik.exe; gives its exit code, or none when it did not end in time.
std::optional<DWORD> runProgram(const std::wstring& installation, const std::wstring& arguments, DWORD timeoutMs)
{
    const std::wstring program = installation + L"\\nelvik.exe";
    std::wstring commandLine = quoted(program) + L" " + arguments;
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    if (!::CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                          installation.c_str(), &startup, &process))
        return std::nullopt;
    std::optional<DWORD> exitCode;
    if (::WaitForSingleObject(process.hProcess, timeoutMs) == WAIT_OBJECT_0) {
        DWORD code = 0;
        ::GetExitCodeProcess(process.hProcess, &code);
        exitCode = code;
    } else {
        ::TerminateProcess(process.hProcess, 99);
    }
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
    return exitCode;
}

// "key value" lines; repeated keys keep every value, in order.
std::multimap<std::string, std::string> readReport(const std::wstring& path)
{
    std::multimap<std::string, std::string> report;
    const std::string text = ReadFileBytes(path);
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = text.substr(at, end - at);
        const std::size_t space = line.find(' ');
        if (space != std::string::npos)
            report.emplace(line.substr(0, space), line.substr(space + 1));
        at = end + 1;
    }
    return report;
}

std::string value(const std::multimap<std::string, std::string>& report, const std::string& key)
{
    auto found = report.find(key);
    return found == report.end() ? std::string("<missing>") : found->second;
}
} // namespace

WIN_TEST(opensScaledShowsAfterTheFirstFrameAndEndsWithZero)
{
    const std::wstring installation = makeInstallation(L"app", ProgramDirectory() + L"\\data\\app.so");
    const std::wstring report = installation + L"\\report.txt";
    const std::wstring reportArgument = L"--report=" + report;
    const std::wstring arguments =
        quoted(reportArgument) + L" --close " + kPrivet + L" \"\" " + quoted(L"two words");

    const auto exitCode = runProgram(installation, arguments, 60000);
    if (CHECK(exitCode.has_value()))
        CHECK_EQ(*exitCode, DWORD(0));

    const auto lines = readReport(report);
    struct Geometry {
        unsigned dpi;
        const char* window;
    } geometries[] = {
        {96, "10 10 1280 720"},
        {120, "12 12 1600 900"}, // 12.5 truncated
        {144, "15 15 1920 1080"},
    };
    // The system clamps a window to the screen; a prefix that saw a smaller display fails here.
    CHECK(::GetSystemMetrics(SM_CXSCREEN) >= 1920 && ::GetSystemMetrics(SM_CYSCREEN) >= 1080);
    for (const Geometry& geometry : geometries) {
        if (geometry.dpi == expectedDpi)
            CHECK_EQ(value(lines, "window"), std::string(geometry.window));
    }
    CHECK_EQ(value(lines, "dpi"), std::to_string(expectedDpi));
    CHECK_EQ(value(lines, "first_frame_main_visible"), std::string("0"));
    CHECK_EQ(value(lines, "main_visible"), std::string("1"));
    CHECK_EQ(value(lines, "content_fills_client"), std::string("1"));

    std::string plugins;
    for (const char* name : nelvik::plugins::kRegistrationOrder)
        plugins += (plugins.empty() ? "" : ",") + std::string(name);
    CHECK_EQ(value(lines, "plugins"), plugins);
    CHECK_EQ(value(lines, "assets"), Utf8(installation) + "\\data\\bundle");

    std::vector<std::string> passed;
    auto range = lines.equal_range("arg");
    for (auto it = range.first; it != range.second; ++it)
        passed.push_back(it->second);
    const std::vector<std::string> expected = {
        Hex(Utf8(reportArgument)), Hex("--close"), Hex(Utf8(kPrivet)), "", Hex("two words"),
    };
    CHECK_EQ(passed, expected);
    RemoveTree(installation);
}

WIN_TEST(engineThatCannotStartEndsWithOne)
{
    struct Row {
        const char* name;
        const wchar_t* label;
        std::optional<std::wstring> appLibrary;
    } rows[] = {
        {"no app library", L"none", std::nullopt},
        // a library of ours, but without the app's entry
        {"a library without the entry", L"noentry", ProgramDirectory() + L"\\..\\bin\\nelvik_plugin_deep_links.dll"},
    };
    for (const Row& row : rows) {
        TestRow named(row.name);
        const std::wstring installation = makeInstallation(row.label, row.appLibrary);
        const auto exitCode = runProgram(installation, L"", 30000);
        if (CHECK(exitCode.has_value()))
            CHECK_EQ(*exitCode, DWORD(1));
        RemoveTree(installation);
    }
}

int main(int argc, char** argv)
{
    std::vector<char*> cases = {argv[0]};
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--dpi") == 0 && i + 1 < argc)
            expectedDpi = unsigned(std::atoi(argv[++i]));
        else
            cases.push_back(argv[i]);
    }
    return RunCases(int(cases.size()), cases.data());
}
