#pragma once
// A small test runner for the Win32 test programs (QtTest is not cross-built). Cases register
// themselves with WIN_TEST; CHECK and CHECK_EQ record failures and go on; a table case names its
// row with TestRow so a failure says which row. The run ends with "N passed, N failed".

#include <windows.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace nelvik::wintest {

void RegisterCase(const char* name, void (*function)());
bool Check(bool ok, const char* expression, const char* file, int line, const std::string& detail = {});
// Runs every case (or those named on the command line); gives the exit code.
int RunCases(int argc, char** argv);

// Names the current row of a table case in failure messages while it lives.
class TestRow {
public:
    explicit TestRow(std::string name);
    ~TestRow();
    TestRow(const TestRow&) = delete;
    TestRow& operator=(const TestRow&) = delete;
};

std::string Printable(const std::string& value);
std::string Printable(const std::wstring& value);
std::string Printable(const std::vector<std::string>& value);
template <typename T>
std::string Printable(const T& value)
{
    std::ostringstream out;
    out << value;
    return out.str();
}

template <typename A, typename B>
bool CheckEqual(const A& actual, const B& expected, const char* expression, const char* file, int line)
{
    const bool ok = actual == expected;
    return Check(ok, expression, file, line, ok ? std::string() : "got " + Printable(actual) + ", want " + Printable(expected));
}

// Handles the thread's messages until `done` holds or `timeoutMs` pass; gives `done()`.
bool PumpUntil(const std::function<bool()>& done, DWORD timeoutMs);
// The directory of the running test program.
std::wstring ProgramDirectory();
// Lowercase hexadecimal of the bytes.
std::string Hex(const std::string& bytes);
std::string Utf8(const std::wstring& text);
std::string ReadFileBytes(const std::wstring& path);
void RemoveTree(const std::wstring& path);

} // namespace nelvik::wintest

#define WIN_TEST(name)                                                                                                 \
    static void name();                                                                                                \
    static const bool name##Registered = (::nelvik::wintest::RegisterCase(#name, &name), true);                        \
    static void name()

#define CHECK(condition) ::nelvik::wintest::Check(bool(condition), #condition, __FILE__, __LINE__)
#define CHECK_EQ(actual, expected)                                                                                     \
    ::nelvik::wintest::CheckEqual((actual), (expected), #actual " == " #expected, __FILE__, __LINE__)
