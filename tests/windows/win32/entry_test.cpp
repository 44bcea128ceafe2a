// The process entry: UTF-16 to UTF-8, the command line as entry arguments (in a child process
// started with a chosen command line), and the program resources of nelvik.exe.

#include "entry_arguments.h"
#include "nelvik/engine/engine.h"
#include "test_harness.h"

#include <windows.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>

using namespace nelvik::wintest;

namespace {
// The report path travels to the child in this variable. main checks it before anything else, so
// the same executable runs as a reporting child instead of running the test cases whenever it is
// set.
constexpr const wchar_t* kChildReportVariable = L"NELVIK_TEST_ARGUMENTS_REPORT";

// Child mode: writes one hex line per entry argument into the file named by the variable.
int reportArguments(const std::wstring& path)
{
    // Each argument is written as hex between brackets, so empty arguments and any bytes, newlines
    // included, survive the trip. argumentsOfChild parses exactly this form: "ab" becomes "[6162]"
    // and "" becomes "[]".
    std::string out;
    for (const auto& argument : nelvik::runner::EntryArgumentsUtf8())
        out += "[" + Hex(argument) + "]\n";
    // Gives 2 when the report file cannot be created and 0 otherwise. The parent does not read
    // this exit code; it only parses the file.
    HANDLE file = ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return 2;
    DWORD written = 0;
    ::WriteFile(file, out.data(), DWORD(out.size()), &written, nullptr);
    ::CloseHandle(file);
    return 0;
}

// Starts this same executable with `tail` after the quoted program path and returns the arguments
// the child reported, or none when the process could not be created. The report name carries the
// parent's process id, so concurrent runs use different files.
std::optional<std::vector<std::string>> argumentsOfChild(const std::wstring& tail)
{
    wchar_t program[MAX_PATH * 4];
    ::GetModuleFileNameW(nullptr, program, DWORD(std::size(program)));
    wchar_t temp[MAX_PATH];
    ::GetTempPathW(MAX_PATH, temp);
    // The report is deleted first so that a leftover report from an earlier run is not read back
    // if this child writes nothing.
    const std::wstring report = std::wstring(temp) + L"nelvik-arguments-" + std::to_wstring(::GetCurrentProcessId()) + L".txt";
    ::DeleteFileW(report.c_str());
    ::SetEnvironmentVariableW(kChildReportVariable, report.c_str());

    // The program path is quoted so that spaces in it stay in the first argument. The tail is
    // appended as given, so each test row controls its own quoting.
    std::wstring commandLine = L"\"" + std::wstring(program) + L"\"" + (tail.empty() ? L"" : L" " + tail);
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    // The environment argument is null, so the child inherits the variable set just above. It is
    // removed right after so the parent stays in case mode. The command line buffer must be
    // writable for CreateProcessW, which is why a non-const string's data() is passed.
    const BOOL started = ::CreateProcessW(program, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                                          &startup, &process);
    ::SetEnvironmentVariableW(kChildReportVariable, nullptr);
    if (!started)
        return std::nullopt;
    ::WaitForSingleObject(process.hProcess, 30000);
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);

    // A report the child never wrote reads as empty text and gives an empty argument list.
    const std::string text = ReadFileBytes(report);
    ::DeleteFileW(report.c_str());
    std::vector<std::string> arguments;
    std::size_t at = 0;
    // Each bracketed group is turned back into bytes two hex digits at a time. For example
    // "[6162]\n[]" gives "ab" and then "" in their original order.
    while ((at = text.find('[', at)) != std::string::npos) {
        const std::size_t end = text.find(']', at);
        const std::string hex = text.substr(at + 1, end - at - 1);
        std::string bytes;
        for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
            bytes += char(std::stoi(hex.substr(i, 2), nullptr, 16));
        arguments.push_back(bytes);
        // Restarting the search at the closing bracket lets the next find locate the following
        // '['.
        at = end;
    }
    return arguments;
}

// These two strings are the same text, in UTF-8 and in UTF-16, used as a pair in the test rows.
const std::string kPrivetUtf8 = "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82";
const std::wstring kPrivet = L"\u041f\u0440\u0438\u0432\u0435\u0442";
} // namespace

// WideToUtf8 takes a null-terminated pointer. Both null and empty give "". Any unpaired surrogate,
// wherever it sits, gives "" for the whole string rather than partial output. A valid pair such as
// D83D DE00 becomes the four bytes F0 9F 98 80.
WIN_TEST(wideToUtf8)
{
    struct Row {
        const char* name;
        std::optional<std::wstring> input;
        std::string expected;
    } rows[] = {
        {"none", std::nullopt, ""},
        {"empty", std::wstring(), ""},
        {"ascii", std::wstring(L"hello world"), "hello world"},
        {"cyrillic", kPrivet, kPrivetUtf8},
        {"surrogate pair", std::wstring(L"a\xD83D\xDE00"), "a\xF0\x9F\x98\x80"},
        {"unpaired high surrogate", std::wstring(L"ab\xD800" L"cd"), ""},
        {"unpaired high surrogate at the end", std::wstring(L"ab\xD83D"), ""},
        {"unpaired low surrogate", std::wstring(L"\xDC00"), ""},
    };
    for (const Row& row : rows) {
        // The row name stays on the harness's stack while the iteration runs, so a failing CHECK
        // prints which row it came from.
        TestRow named(row.name);
        CHECK_EQ(nelvik::runner::WideToUtf8(row.input ? row.input->c_str() : nullptr), row.expected);
    }
}

WIN_TEST(entryArgumentsFollowTheCommandLine)
{
    struct Row {
        const char* name;
        std::wstring tail;
        std::vector<std::string> expected;
    } rows[] = {
        {"no arguments after the program", L"", {}},
        {"plain arguments in order", L"one two three", {"one", "two", "three"}},
        {"an empty argument keeps its place", L"\"\" b", {"", "b"}},
        {"quoted spaces stay in one argument", L"\"a b\" c", {"a b", "c"}},
        {"an unpaired surrogate becomes an empty string in its place", L"a x\xD800y c", {"a", "", "c"}},
        {"cyrillic arrives as its UTF-8 bytes", kPrivet + L" \"" + kPrivet + L" 2\"", {kPrivetUtf8, kPrivetUtf8 + " 2"}},
    };
    for (const Row& row : rows) {
        TestRow named(row.name);
        // Every row starts a child process. The unpaired-surrogate row shows that a bad argument
        // becomes "" but keeps its position.
        const auto arguments = argumentsOfChild(row.tail);
        if (CHECK(arguments.has_value()))
            CHECK_EQ(*arguments, row.expected);
    }
}

// MakeProject resolves a relative directory against the test program's directory and drops one
// trailing separator. It then appends bundle, icudtl.dat and app.so, and leaves entryArguments
// empty.
WIN_TEST(projectLivesUnderTheDataDirectory)
{
    const std::string program = Utf8(ProgramDirectory());
    struct Row {
        const char* name;
        std::string directory;
        std::string root;
    } rows[] = {
        {"relative to the program", "data", program + "\\data"},
        {"absolute stays", "C:\\nelvik\\data", "C:\\nelvik\\data"},
        {"a trailing separator is dropped", "C:\\nelvik\\data\\", "C:\\nelvik\\data"},
    };
    for (const Row& row : rows) {
        TestRow named(row.name);
        const auto project = nelvik::engine::MakeProject(row.directory);
        CHECK_EQ(project.assetsPath, row.root + "\\bundle");
        CHECK_EQ(project.icuDataPath, row.root + "\\icudtl.dat");
        CHECK_EQ(project.appLibraryPath, row.root + "\\app.so");
        CHECK(project.entryArguments.empty());
    }
}

namespace {
struct Module {
    // The image is loaded only as data and resources, so none of its code runs. handle is null
    // when loading fails, and each test checks that before reading resources.
    explicit Module(const std::wstring& path)
        : handle(::LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE))
    {
    }
    ~Module()
    {
        if (handle)
            ::FreeLibrary(handle);
    }
    // Gives an empty string when the resource is absent. Otherwise the resource bytes are copied
    // into the returned string.
    std::string resource(LPCWSTR name, LPCWSTR type) const
    {
        HRSRC found = ::FindResourceW(handle, name, type);
        if (!found)
            return {};
        HGLOBAL loaded = ::LoadResource(handle, found);
        return std::string(static_cast<const char*>(::LockResource(loaded)), ::SizeofResource(handle, found));
    }
    HMODULE handle;
};

std::wstring programPath()
{
    // nelvik.exe is expected in a bin directory beside the directory that holds this test program.
    return ProgramDirectory() + L"\\..\\bin\\nelvik.exe";
}
} // namespace

WIN_TEST(programIconIsOne256PixelPngImage)
{
    Module program(programPath());
    if (!CHECK(program.handle))
        return;
#pragma pack(push, 2)
    // Packing to 2 keeps these structs at 6 and 14 bytes, the group-icon layout in the file.
    // Without it GroupEntry pads to 16 and the size check below fails.
    struct GroupHeader {
        WORD reserved, type, count;
    };
    struct GroupEntry {
        BYTE width, height, colors, reserved;
        WORD planes, bitCount;
        DWORD bytes;
        WORD id;
    };
#pragma pack(pop)
    const std::string group = program.resource(MAKEINTRESOURCEW(101), RT_GROUP_ICON);
    // An exact size of one header plus one entry means the group holds a single image.
    if (!CHECK(group.size() == sizeof(GroupHeader) + sizeof(GroupEntry)))
        return;
    GroupHeader header;
    GroupEntry entry;
    std::memcpy(&header, group.data(), sizeof(header));
    std::memcpy(&entry, group.data() + sizeof(header), sizeof(entry));
    // Type 1 marks an icon group rather than a cursor group.
    CHECK_EQ(header.type, 1);
    CHECK_EQ(header.count, 1);
    // 0 stands for 256 in an icon directory.
    CHECK_EQ(int(entry.width), 0);
    CHECK_EQ(int(entry.height), 0);
    CHECK_EQ(entry.bitCount, 32);

    // The entry's id names the RT_ICON resource that holds the image bytes themselves.
    const std::string image = program.resource(MAKEINTRESOURCEW(entry.id), RT_ICON);
    if (!CHECK(image.size() > 24))
        return;
    // After the 8-byte PNG signature come the IHDR length and type (8 bytes), so width sits at
    // offset 16, height at 20, bit depth at 24 and colour type at 25.
    CHECK_EQ(image.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
    // PNG stores integers big-endian, so bytes 00 00 01 00 read as 256.
    auto bigEndian = [&](std::size_t at) {
        return (unsigned(std::uint8_t(image[at])) << 24) | (unsigned(std::uint8_t(image[at + 1])) << 16) |
               (unsigned(std::uint8_t(image[at + 2])) << 8) | unsigned(std::uint8_t(image[at + 3]));
    };
    CHECK_EQ(bigEndian(16), 256u); // IHDR width
    CHECK_EQ(bigEndian(20), 256u); // IHDR height
    CHECK_EQ(int(std::uint8_t(image[24])), 8); // 8 bits per channel
    CHECK_EQ(int(std::uint8_t(image[25])), 6); // RGBA
}

WIN_TEST(programManifestAsksForPerMonitorDpiAndWindows10)
{
    Module program(programPath());
    if (!CHECK(program.handle))
        return;
    // Resource 1 of type RT_MANIFEST is the manifest the loader reads for an executable. The check
    // is by substring, so quoting must match exactly but attribute order does not matter.
    const std::string manifest = program.resource(MAKEINTRESOURCEW(1), RT_MANIFEST);
    const char* wanted[] = {
        "level=\"asInvoker\"",
        "uiAccess=\"false\"",
        ">PerMonitorV2<",
        "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}",
    };
    for (const char* text : wanted) {
        TestRow named(text);
        CHECK(manifest.find(text) != std::string::npos);
    }
}

WIN_TEST(programVersionBlock)
{
    const std::wstring path = programPath();
    DWORD ignored = 0;
    const DWORD size = ::GetFileVersionInfoSizeW(path.c_str(), &ignored);
    if (!CHECK(size > 0))
        return;
    std::vector<char> block(size);
    if (!CHECK(::GetFileVersionInfoW(path.c_str(), 0, size, block.data())))
        return;
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    // "\\" queries the fixed root block. MAKELONG puts its second argument in the high word, so
    // MAKELONG(0, 8) is 0x00080000.
    if (CHECK(::VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &length) && fixed)) {
        CHECK_EQ(fixed->dwFileVersionMS, DWORD(MAKELONG(0, 1)));
        CHECK_EQ(fixed->dwFileVersionLS, DWORD(MAKELONG(0, 8)));
        CHECK_EQ(fixed->dwProductVersionMS, DWORD(MAKELONG(0, 1)));
        CHECK_EQ(fixed->dwProductVersionLS, DWORD(MAKELONG(0, 8)));
    }
    const std::pair<const wchar_t*, const wchar_t*> strings[] = {
        {L"CompanyName", L"com.quillmoor"}, {L"FileDescription", L"nelvik"},
        {L"FileVersion", L"1.0.8"},         {L"InternalName", L"nelvik"},
        {L"OriginalFilename", L"nelvik.exe"}, {L"ProductName", L"nelvik"},
        {L"ProductVersion", L"1.0.8"},
    };
    for (const auto& [name, expected] : strings) {
        TestRow named(Utf8(name));
        wchar_t* value = nullptr;
        // All strings are looked up in this one string-table block, so strings stored under any
        // other block key fail every row.
        const std::wstring query = std::wstring(L"\\StringFileInfo\\040904e4\\") + name;
        if (CHECK(::VerQueryValueW(block.data(), query.c_str(), reinterpret_cast<void**>(&value), &length) && value))
            CHECK_EQ(std::wstring(value), std::wstring(expected));
    }
}

int main(int argc, char** argv)
{
    wchar_t report[MAX_PATH * 4];
    // Child mode takes priority over everything else. Otherwise, command-line arguments select
    // cases by name in RunCases.
    if (::GetEnvironmentVariableW(kChildReportVariable, report, DWORD(std::size(report))) > 0)
        return reportArguments(report);
    return RunCases(argc, argv);
}
