// FormatMessageA/W: the insert rules, buffers, languages, and the message
// tables of the program, the system and NTDLL.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "core/text.h"
#include "testkit.h"
#include "windows.h"
#include "last_error.h"

namespace {

// Checks FormatMessage from the outside, through the returned length, the buffer contents and the
// last error. Two tests run tables of cases, one for the insert syntax on string sources and one
// for lookups in message tables; others cover va_list arguments, wide and narrow strings, and
// buffer sizes. The last two tests read the platform headers at run time and ask for the text of
// each code they match, which ties the headers to the built-in message arrays. This constant
// serves the cases whose inserts come from an array of ULONG_PTR instead of a va_list.
const DWORD kFromString = FORMAT_MESSAGE_FROM_STRING | FORMAT_MESSAGE_ARGUMENT_ARRAY;

// One format string with its arguments and outcome. The low byte of extra_flags is the line width,
// so a plain 10 there means lines of at most 10 characters.
struct InsertCase {
  const char* format;
  // Insert %1 is element 0. Numbers and string pointers share the one integer type, and the format
  // alone decides how an element is read, so a wrong pairing would treat a number as an address.
  std::vector<ULONG_PTR> args;
  DWORD extra_flags;
  const char* expected;  // nullptr: the call fails with `error`
  DWORD error;
};

ULONG_PTR s(const char* text) { return reinterpret_cast<ULONG_PTR>(text); }

TEST(FormatMessage, InsertRules) {
  // In the star case, %1!*.*s! uses up inserts 1 to 3: width 10, precision 3 and "abcdef", giving
  // seven spaces and "abc". That is why the next insert is %4. In the width cases, "aaa bbb" has 7
  // characters: it fits a width of 10, where adding " ccc" would make 11, but it is broken at a
  // width of 7.
  const InsertCase cases[] = {
      {"a%1b", {s("X")}, 0, "aXb", 0},
      {"%1 %2 %1", {s("Bill"), s("Bob")}, 0, "Bill Bob Bill", 0},
      {"%1!d! %2!x! %3!lu! %4!X!", {static_cast<ULONG_PTR>(-5), 255, 4000000000u, 0xbeef}, 0, "-5 ff 4000000000 BEEF", 0},
      {"%1!08X!|%2!-6s!|%3!6s!|%4!c!", {0xbeef, s("ab"), s("cd"), 'Z'}, 0, "0000BEEF|ab    |    cd|Z", 0},
      {"%1!.2s!|%2!+d!|%3!u!", {s("abcdef"), 7, static_cast<ULONG_PTR>(-1)}, 0, "ab|+7|4294967295", 0},
      {"%1!I64u!", {static_cast<ULONG_PTR>(12345678901234ull)}, 0, "12345678901234", 0},
      // A star takes the width (and precision) from the next inserts.
      {"%1!*.*s! %4 %5!*s!", {10, 3, s("abcdef"), s("x"), 4, s("y")}, 0, "       abc x    y", 0},
      {"%%|%n|%.|%!|%t|%r|% |%q", {}, 0, "%|\r\n|.|!|\t|\r| |q", 0},
      {"stop%0here", {}, 0, "stop", 0},
      {"%1!s!", {0}, 0, "(null)", 0},
      // Two digits at most: %100 is insert 10 followed by "0".
      {"%100", {0, 0, 0, 0, 0, 0, 0, 0, 0, s("ten")}, 0, "ten0", 0},
      {"%12", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, s("twelve")}, 0, "twelve", 0},
      // Without insert processing inserts and the escapes %% %. %! are kept as written.
      {"a%1!d!b%2c%%%.%!", {}, FORMAT_MESSAGE_IGNORE_INSERTS, "a%1!d!b%2c%%%.%!", 0},
      // The text's own line ends, bare or not, are written as CR LF.
      {"a\nb\rc\r\nd", {}, 0, "a\r\nb\r\nc\r\nd", 0},
      {"trailing%", {}, 0, nullptr, ERROR_INVALID_PARAMETER},
      // The width mask turns the text's own line ends into spaces; %n stays.
      {"line one\r\nline two%nend\r\n", {}, FORMAT_MESSAGE_MAX_WIDTH_MASK, "line one line two\r\nend ", 0},
      {"aaa bbb ccc ddd", {}, 10, "aaa bbb\r\nccc ddd", 0},
      {"averyveryverylongword b", {}, 8, "averyver\r\nyverylon\r\ngword b", 0},  // a longer word is cut
      {"aaa bbb ccc ddd", {}, 7, "aaa\r\nbbb\r\nccc\r\nddd", 0},  // a line that reaches the width ends
      {"%1!d", {1}, 0, nullptr, ERROR_INVALID_PARAMETER},
      {"%1!q!", {1}, 0, nullptr, ERROR_INVALID_PARAMETER},
  };
  for (const InsertCase& c : cases) {
    SCOPED_TRACE(c.format);
    nt::test::CanaryBuffer buffer(256);
    DWORD flags = kFromString | c.extra_flags;
    nt::test::arm_last_error();
    // The const_cast comes first because reinterpret_cast cannot drop const. With
    // FORMAT_MESSAGE_ARGUMENT_ARRAY set, the pointer is read as the array itself and not as a
    // va_list.
    DWORD n = FormatMessageA(flags, c.format, 0, 0, buffer.data(), static_cast<DWORD>(buffer.size()),
                             reinterpret_cast<va_list*>(const_cast<ULONG_PTR*>(c.args.data())));
    if (c.expected) {
      EXPECT_EQ(buffer.text(n), c.expected);
      // The returned length leaves out the terminator, and no NUL may appear inside the text.
      EXPECT_EQ(n, std::strlen(buffer.data()));
      EXPECT_TRUE(buffer.untouched_past(n + 1));  // the text and its terminator only
    } else {
      EXPECT_EQ(n, 0u);
      EXPECT_EQ(GetLastError(), c.error);
    }
  }
}

// A va_list can only be started inside a variadic function, hence this helper. As args is a local
// variable, its address is a true va_list pointer even where va_list is an array type; a va_list
// parameter would decay and lose that.
DWORD format_va(char* buffer, DWORD size, const char* format, ...) {
  va_list args;
  va_start(args, format);
  DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_STRING, format, 0, 0, buffer, size, &args);
  va_end(args);
  return n;
}

TEST(FormatMessage, VaListArguments) {
  char buffer[128];
  // The format names insert 2 before insert 1, while a va_list is read front to back. The result
  // shows that inserts are bound by number: 42 is %1 and "C:" is %2.
  DWORD n = format_va(buffer, sizeof buffer, "%2 has %1!d! files and %3!s!", 42, "C:", "more");
  EXPECT_EQ(std::string(buffer, n), "C: has 42 files and more");
  // Inserts but no arguments at all.
  nt::test::arm_last_error();
  EXPECT_EQ(FormatMessageA(FORMAT_MESSAGE_FROM_STRING, "%1", 0, 0, buffer, sizeof buffer, nullptr), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

// A plain insert has the width of the function called: wide for FormatMessageW, narrow for
// FormatMessageA. !S! means the opposite width, while !hs! and !ls! fix it as narrow or wide for
// either function.
TEST(FormatMessage, WideCallerAndStringKinds) {
  const ULONG_PTR args[] = {reinterpret_cast<ULONG_PTR>(L"wide"), reinterpret_cast<ULONG_PTR>("narrow"),
                            reinterpret_cast<ULONG_PTR>("hs")};
  nt::test::CanaryBuffer wide_out(128);
  WCHAR* buffer = reinterpret_cast<WCHAR*>(wide_out.data());
  // The size is counted in characters: 64 WCHARs fill the 128 bytes of the canary buffer.
  DWORD n = FormatMessageW(kFromString, L"%1 %2!S! %3!hs! \x00e4", 0, 0, buffer, 64,
                           reinterpret_cast<va_list*>(const_cast<ULONG_PTR*>(args)));
  EXPECT_EQ(nt::to_utf8(std::u16string_view(nt::as_u16(buffer), n)), "wide narrow hs \xc3\xa4");
  // This check counts bytes. The text has 16 units, so with its terminator it may touch 34 bytes.
  EXPECT_TRUE(wide_out.untouched_past(2 * (n + 1)));
  const ULONG_PTR mixed[] = {reinterpret_cast<ULONG_PTR>(L"w\x00fc"), reinterpret_cast<ULONG_PTR>("n")};
  nt::test::CanaryBuffer narrow(64);
  n = FormatMessageA(kFromString, "%1!S!/%1!ls!/%2", 0, 0, narrow.data(), 64,
                     reinterpret_cast<va_list*>(const_cast<ULONG_PTR*>(mixed)));
  EXPECT_EQ(narrow.text(n), "w\xfc/w\xfc/n");  // wide inserts come out in the ANSI code page (1252)
  EXPECT_TRUE(narrow.untouched_past(n + 1));
}

TEST(FormatMessage, BuffersAndAllocation) {
  nt::test::CanaryBuffer room(16);
  char* small = room.data();
  nt::test::arm_last_error();
  // "hello" needs 6 characters with its terminator, one more than the 5 given; "hell" below fits
  // exactly.
  EXPECT_EQ(FormatMessageA(FORMAT_MESSAGE_FROM_STRING, "hello", 0, 0, small, 5, nullptr), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_TRUE(room.untouched_past(5));  // never past the size given
  EXPECT_EQ(FormatMessageA(FORMAT_MESSAGE_FROM_STRING, "hell", 0, 0, small, 5, nullptr), 4u);
  EXPECT_STREQ(small, "hell");
  EXPECT_TRUE(room.untouched_past(5));

  char* text = nullptr;
  // With FORMAT_MESSAGE_ALLOCATE_BUFFER the buffer argument is the address of a pointer that
  // receives the new block, which explains the cast of &text. The caller then owns the block and
  // frees it with LocalFree.
  DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS,
                           nullptr, ERROR_ACCESS_DENIED, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT),
                           reinterpret_cast<LPSTR>(&text), 0, nullptr);
  // An assertion and not an expectation, since strlen on the next line would read through a null
  // pointer.
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(n, std::strlen(text));
  EXPECT_EQ(std::string(text), "Access is denied.\r\n");
  EXPECT_GE(LocalSize(text), n + 1);
  EXPECT_EQ(LocalFree(text), nullptr);

  WCHAR* wide = nullptr;
  n = FormatMessageW(FORMAT_MESSAGE_FROM_STRING | FORMAT_MESSAGE_ALLOCATE_BUFFER, L"abc", 0, 0,
                     reinterpret_cast<LPWSTR>(&wide), 100, nullptr);
  EXPECT_EQ(n, 3u);
  // The minimum of 100 is in characters, so the block has at least 200 bytes although "abc" needs
  // only 8.
  EXPECT_GE(LocalSize(wide), 200u);  // nSize is the least to allocate
  LocalFree(wide);

  // A string given with another source is the text.
  EXPECT_EQ(FormatMessageA(FORMAT_MESSAGE_FROM_STRING | FORMAT_MESSAGE_FROM_SYSTEM, "x", 0, 0, small, 5, nullptr), 1u);
  // Compares two bytes so that the terminator is checked too; the explicit length keeps the
  // literal's NUL in the expected string.
  EXPECT_EQ(std::string(small, 2), std::string("x\0", 2));
}

struct LookupCase {
  DWORD flags;
  HMODULE module;
  DWORD id;
  DWORD language;
  std::vector<ULONG_PTR> args;
  const char* expected;
  DWORD error;
};

TEST(FormatMessage, MessageTables) {
  // A null handle would mean the program's own table, so the cases below rely on this lookup
  // succeeding.
  HMODULE ntdll = GetModuleHandleA("NTDLL");
  // Inserts are left alone here, which is why the text of ERROR_BAD_EXE_FORMAT is expected with
  // its %1 still in place.
  const DWORD sys = FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
  // Inserts are filled from the case's args here. The program's table is expected to hold 1 to 3
  // and 0x100; ids 4 and 0xFF probe just past the first run and just before the second. With the
  // system flag added, code 2 is missing from NTDLL and the system text answers.
  const DWORD mod = FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_ARGUMENT_ARRAY;
  const LookupCase cases[] = {
      {sys, nullptr, ERROR_FILE_NOT_FOUND, 0, {}, "The file could not be found.\r\n", 0},
      {sys, nullptr, ERROR_FILE_NOT_FOUND, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), {}, "The file could not be found.\r\n", 0},
      {sys, nullptr, ERROR_FILE_NOT_FOUND, 0x0409, {}, "The file could not be found.\r\n", 0},
      {sys, nullptr, ERROR_FILE_NOT_FOUND, 0x0407, {}, nullptr, ERROR_RESOURCE_LANG_NOT_FOUND},
      {sys, nullptr, 0x12345, 0, {}, nullptr, ERROR_MR_MID_NOT_FOUND},
      {sys, nullptr, ERROR_BAD_EXE_FORMAT, 0, {}, "%1 is not a valid executable image.\r\n", 0},
      {FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_ARGUMENT_ARRAY, nullptr, ERROR_MR_MID_NOT_FOUND, 0,
       {s("c00a0042"), s("System")}, "No text for message number 0xc00a0042 exists in the message file of System.\r\n", 0},
      // NT status texts live in NTDLL's table, not in the system's.
      {mod, ntdll, 0xC0000023, 0, {}, "The buffer is too small to hold the data.\r\n", 0},
      {sys, nullptr, 0xC0000023, 0, {}, nullptr, ERROR_MR_MID_NOT_FOUND},
      {mod, ntdll, ERROR_FILE_NOT_FOUND, 0, {}, nullptr, ERROR_MR_MID_NOT_FOUND},
      {mod | FORMAT_MESSAGE_FROM_SYSTEM, ntdll, ERROR_FILE_NOT_FOUND, 0, {}, "The file could not be found.\r\n", 0},
      // The program's own (16-bit) message table; NULL is the program.
      {mod, nullptr, 1, 0, {}, "A plain message.\r\n", 0},
      {mod, nullptr, 2, 0, {s("a.txt"), 7}, "File a.txt holds 7 records.\r\n", 0},
      {mod, nullptr, 3, 0, {}, "First line,\r\nsecond line.\r\n", 0},
      {mod | FORMAT_MESSAGE_MAX_WIDTH_MASK, nullptr, 3, 0, {}, "First line, second line. ", 0},
      {mod, nullptr, 0x100, 0x0409, {}, "Alone in a block of its own.\r\n", 0},
      {mod, nullptr, 4, 0, {}, nullptr, ERROR_MR_MID_NOT_FOUND},
      {mod, nullptr, 0xFF, 0, {}, nullptr, ERROR_MR_MID_NOT_FOUND},
      {mod, nullptr, 1, 0x0407, {}, nullptr, ERROR_RESOURCE_LANG_NOT_FOUND},
      {mod, reinterpret_cast<HMODULE>(0x1234), 1, 0, {}, nullptr, ERROR_INVALID_HANDLE},
  };
  for (const LookupCase& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << "id 0x" << c.id << " lang 0x" << c.language);
    nt::test::CanaryBuffer buffer(512);
    nt::test::arm_last_error();
    DWORD n = FormatMessageA(c.flags, c.module, c.id, c.language, buffer.data(), static_cast<DWORD>(buffer.size()),
                             reinterpret_cast<va_list*>(const_cast<ULONG_PTR*>(c.args.data())));
    if (c.expected) {
      EXPECT_EQ(buffer.text(n), c.expected);
      EXPECT_TRUE(buffer.untouched_past(n + 1));
    } else {
      EXPECT_EQ(n, 0u);
      EXPECT_EQ(GetLastError(), c.error);
    }
  }
}

// Every Win32 error code the platform declares has a system text of its own,
// ending in a line break.
TEST(FormatMessage, SystemTableCoversWinerror) {
  std::ifstream header(nt::test::source_dir() / "platform/include/winerror.h");
  ASSERT_TRUE(header);
  std::stringstream text;
  text << header.rdbuf();
  std::string content = text.str();
  // Group 1 is the name and group 2 a decimal value. The whitespace required after the number
  // keeps a hexadecimal value from matching as its leading 0.
  std::regex define(R"(#define\s+((?:ERROR|WAIT|RPC_S|NO)_[A-Z0-9_]+|WAIT_TIMEOUT)\s+(\d+)L?\s)");
  std::vector<std::string> missing;
  int seen = 0;
  for (std::sregex_iterator it(content.begin(), content.end(), define), end; it != end; ++it) {
    ++seen;
    DWORD code = static_cast<DWORD>(std::stoul((*it)[2]));
    char buffer[512];
    // Inserts are ignored because no arguments are passed; otherwise the texts of 193 and 317
    // would make the call fail.
    DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, buffer,
                             sizeof buffer, nullptr);
    // The length test comes first: on failure n is 0, and buffer + n - 2 would point before the
    // array. Three characters are the least for a line break with some text before it.
    if (n < 3 || std::string(buffer + n - 2) != "\r\n") missing.push_back((*it)[1].str());
  }
  // Without this, a pattern that matched nothing would leave the missing list empty and the test
  // would pass.
  EXPECT_GT(seen, 50);
  EXPECT_TRUE(missing.empty()) << "no system text for: " << testing::PrintToString(missing);
}

}  // namespace

namespace {

// Every NT status a platform header declares has a text in NTDLL's table;
// the session codes (STATUS_CTX_*) belong to MSGBANK.dll instead.
TEST(FormatMessage, NtdllTableCoversDeclaredStatuses) {
  std::regex define(R"(#define\s+(STATUS_[A-Z0-9_]+)\s+\(\(NTSTATUS\)\s*0x([0-9A-Fa-f]+)L?\))");
  HMODULE ntdll = GetModuleHandleA("NTDLL");
  std::vector<std::string> missing;
  int seen = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(nt::test::source_dir() / "platform/include")) {
    if (entry.path().extension() != ".h") continue;
    std::string content = nt::test::read_file(entry.path());
    for (std::sregex_iterator it(content.begin(), content.end(), define), end; it != end; ++it) {
      // A prefix test, as rfind limited to position 0 can match only at the start. It runs before
      // the count, so skipped names do not add to seen.
      if ((*it)[1].str().rfind("STATUS_CTX_", 0) == 0) continue;
      ++seen;
      DWORD code = static_cast<DWORD>(std::stoul((*it)[2], nullptr, 16));
      char buffer[512];
      // Only the NTDLL module is named as a source, so a status whose text existed just in the
      // system table would still be listed as missing.
      DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_IGNORE_INSERTS, ntdll, code, 0, buffer,
                               sizeof buffer, nullptr);
      if (n < 3 || std::string(buffer + n - 2) != "\r\n") missing.push_back((*it)[1].str());
    }
  }
  EXPECT_GT(seen, 5);
  EXPECT_TRUE(missing.empty()) << "no NTDLL text for: " << testing::PrintToString(missing);
}

}  // namespace
