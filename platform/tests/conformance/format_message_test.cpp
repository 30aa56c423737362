// FormatMessage: line ends, escapes with and without inserts, empty results,
// sources combined, the size limit of the 8-bit call, allocated buffers and
// the system's texts.
#include "conformance.h"

#include <cstdarg>
#include <cstring>
#include <string>

namespace {

using conformance::Canary;
using conformance::kSentinel;
using conformance::sentinel;

// What an empty result leaves as the last error (ERROR_NO_WORK_DONE).
constexpr DWORD kNoWorkDone = 235;

struct Row {
  const char* what;
  const char* source;
  DWORD flags;     // besides FORMAT_MESSAGE_FROM_STRING
  DWORD result;    // characters written, without the NUL
  const char* out; // with result characters
  DWORD error;     // the last error after the call (kSentinel: left as it was)
};

TEST(Messages, FromAStringWithoutArguments) {
  const DWORD ignore = FORMAT_MESSAGE_IGNORE_INSERTS;
  const Row rows[] = {
      {"plain", "abc", 0, 3, "abc", kSentinel},
      {"bare LF becomes CR LF", "a\nb", 0, 4, "a\r\nb", kSentinel},
      {"bare CR becomes CR LF", "a\rb", 0, 4, "a\r\nb", kSentinel},
      {"CR LF stays", "a\r\nb", 0, 4, "a\r\nb", kSentinel},
      {"%n", "a%nb", 0, 4, "a\r\nb", kSentinel},
      {"%% %. %!", "%%|%.|%!", 0, 5, "%|.|!", kSentinel},
      {"%% %. %! are kept when inserts are ignored", "%%|%.|%!", ignore, 8, "%%|%.|%!", kSentinel},
      {"%1 is kept when inserts are ignored", "x%1y", ignore, 4, "x%1y", kSentinel},
      {"%0 ends the text", "ab%0cd", 0, 2, "ab", kSentinel},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Canary<char, 64> buf;
    sentinel();
    DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_STRING | row.flags, row.source, 0, 0, buf, buf.size(), nullptr);
    EXPECT_EQ(n, row.result);
    EXPECT_EQ(GetLastError(), row.error);
    EXPECT_EQ(buf.text(n + 1), std::string(row.out, n) + std::string(1, '\0'));
    EXPECT_TRUE(buf.untouched_from(n + 1));
  }
}

TEST(Messages, EmptyResultsWriteNothing) {
  struct Empty {
    const char* what;
    const char* source;
  } rows[] = {{"empty source", ""}, {"%0 at once", "%0abc"}};
  for (const Empty& row : rows) {
    SCOPED_TRACE(row.what);
    Canary<char, 8> buf;
    sentinel();
    EXPECT_EQ(FormatMessageA(FORMAT_MESSAGE_FROM_STRING, row.source, 0, 0, buf, buf.size(), nullptr), 0u);
    EXPECT_EQ(GetLastError(), kNoWorkDone);
    EXPECT_TRUE(buf.untouched_from(0));
  }
}

TEST(Messages, ALonePercentAtTheEnd) {
  Canary<char, 8> buf;
  sentinel();
  EXPECT_EQ(FormatMessageA(FORMAT_MESSAGE_FROM_STRING, "ab%", 0, 0, buf, buf.size(), nullptr), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_TRUE(buf.untouched_from(0));
}

TEST(Messages, InsertsFromAnArray) {
  DWORD_PTR args[] = {reinterpret_cast<DWORD_PTR>("one"), 42, reinterpret_cast<DWORD_PTR>("three")};
  Canary<char, 64> buf;
  DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_STRING | FORMAT_MESSAGE_ARGUMENT_ARRAY, "%1 %2!u! %3 %1", 0, 0, buf,
                           buf.size(), reinterpret_cast<va_list*>(args));
  EXPECT_EQ(buf.text(n), "one 42 three one");
  // Width and precision from the arguments after the insert's own.
  DWORD_PTR star[] = {6, 3, 7};
  n = FormatMessageA(FORMAT_MESSAGE_FROM_STRING | FORMAT_MESSAGE_ARGUMENT_ARRAY, "[%1!*.*u!]", 0, 0, buf, buf.size(),
                     reinterpret_cast<va_list*>(star));
  EXPECT_EQ(buf.text(n), "[   007]");
}

// Inserts whose width or precision is an asterisk take them from the
// arguments: %n!*.*u! reads the width from argument n, the precision from
// n+1 and the value from n+2. The insert after it is %n+3 with an argument
// array, %n+2 with a va_list (n+2 and n+1 after one asterisk). A later insert
// of the same number with asterisks goes on from the argument after the last
// one an insert with asterisks read, whatever plain inserts came between.
enum Forms { kBoth, kArrayOnly, kListOnly };

struct StarRow {
  const char* what;
  const char* source;
  DWORD_PTR args[6];
  const char* out;
  Forms forms;
};

// FormatMessageA/W with a va_list of the six arguments.
DWORD star_list_a(const char* source, char* buf, DWORD size, ...) {
  va_list list;
  va_start(list, size);
  DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_STRING, source, 0, 0, buf, size, &list);
  va_end(list);
  return n;
}

DWORD star_list_w(const WCHAR* source, WCHAR* buf, DWORD size, ...) {
  va_list list;
  va_start(list, size);
  DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_STRING, source, 0, 0, buf, size, &list);
  va_end(list);
  return n;
}

std::string narrow(const WCHAR* s, DWORD n) {
  std::string out;
  for (DWORD i = 0; i < n; ++i) out.push_back(static_cast<unsigned>(s[i]) < 0x80 ? static_cast<char>(s[i]) : '?');
  return out;
}

// Each row through FormatMessageA and FormatMessageW, with an argument array
// and with a va_list (as its forms say).
void check_star_rows(const StarRow* rows, size_t count) {
  for (size_t r = 0; r < count; ++r) {
    const StarRow& row = rows[r];
    SCOPED_TRACE(row.what);
    const DWORD_PTR* a = row.args;
    std::u16string wide_text;  // char16_t: the C++ library's wide strings may take wchar_t for four bytes
    for (const char* c = row.source; *c; ++c) wide_text.push_back(static_cast<char16_t>(*c));
    LPCWSTR wide_source = reinterpret_cast<LPCWSTR>(wide_text.c_str());
    const DWORD expected = static_cast<DWORD>(std::strlen(row.out));
    va_list* array = reinterpret_cast<va_list*>(const_cast<DWORD_PTR*>(a));
    const DWORD from_array = FORMAT_MESSAGE_FROM_STRING | FORMAT_MESSAGE_ARGUMENT_ARRAY;
    if (row.forms != kListOnly) {
      SCOPED_TRACE("FormatMessageA, argument array");
      Canary<char, 64> buf;
      DWORD n = FormatMessageA(from_array, row.source, 0, 0, buf, buf.size(), array);
      EXPECT_EQ(n, expected);
      EXPECT_EQ(buf.text(n + 1), std::string(row.out) + std::string(1, '\0'));
      EXPECT_TRUE(buf.untouched_from(n + 1));
    }
    if (row.forms != kArrayOnly) {
      SCOPED_TRACE("FormatMessageA, va_list");
      Canary<char, 64> buf;
      DWORD n = star_list_a(row.source, buf, buf.size(), a[0], a[1], a[2], a[3], a[4], a[5]);
      EXPECT_EQ(n, expected);
      EXPECT_EQ(buf.text(n + 1), std::string(row.out) + std::string(1, '\0'));
      EXPECT_TRUE(buf.untouched_from(n + 1));
    }
    if (row.forms != kListOnly) {
      SCOPED_TRACE("FormatMessageW, argument array");
      Canary<WCHAR, 64> buf;
      DWORD n = FormatMessageW(from_array, wide_source, 0, 0, buf, buf.size(), array);
      EXPECT_EQ(n, expected);
      EXPECT_EQ(narrow(buf, n), row.out);
      if (n < buf.size()) {
        EXPECT_EQ(buf.data[n], static_cast<WCHAR>(0));
      }
    }
    if (row.forms != kArrayOnly) {
      SCOPED_TRACE("FormatMessageW, va_list");
      Canary<WCHAR, 64> buf;
      DWORD n = star_list_w(wide_source, buf, buf.size(), a[0], a[1], a[2], a[3], a[4], a[5]);
      EXPECT_EQ(n, expected);
      EXPECT_EQ(narrow(buf, n), row.out);
      if (n < buf.size()) {
        EXPECT_EQ(buf.data[n], static_cast<WCHAR>(0));
      }
    }
  }
}

TEST(Messages, AsteriskInsertsTakeTheirOwnArguments) {
  const StarRow rows[] = {
      {"width and precision", "[%1!*.*u!]", {6, 3, 7}, "[   007]", kBoth},
      {"width only", "[%1!*u!]", {4, 9}, "[   9]", kBoth},
      {"precision only", "[%1!.*u!]", {3, 5}, "[005]", kBoth},
      {"an 8-bit string", "[%1!*.*hs!]", {5, 2, reinterpret_cast<DWORD_PTR>("abcd")}, "[   ab]", kBoth},
      {"a later number counts from its own argument", "[%3!*.*u!]", {90, 91, 6, 3, 7}, "[   007]", kBoth},
      {"a negative width pads on the right", "[%1!*u!]", {static_cast<DWORD_PTR>(-4), 9}, "[9   ]", kBoth},
      {"the same number without asterisks reads its own argument", "%1!*u!|%1!u!|%2!u!", {4, 1}, "   1|4|1",
       kArrayOnly},
      {"the insert after two asterisks, argument array", "%1!*.*u! %4!u! %5!*u!", {4, 2, 7, 8, 3, 9},
       "  07 8   9", kArrayOnly},
      {"the insert after one asterisk, va_list", "%1!*u! %2!u!", {3, 5, 8}, "  5 8", kListOnly},
      {"the insert after two asterisks, va_list", "%1!*.*u! %3!u!", {4, 2, 7, 8}, "  07 8", kListOnly},
      {"an asterisk insert after two asterisks, va_list", "%1!*.*u! %3!u! %4!*u!", {4, 2, 7, 8, 3, 9},
       "  07 8   9", kListOnly},
  };
  check_star_rows(rows, sizeof rows / sizeof rows[0]);
}

TEST(Messages, AsteriskInsertsRepeatedGoOnToTheNextArguments) {
  // A repeated number with asterisks: the width from its own argument, the
  // precision and value from the arguments after the last one read (the
  // documentation's "%1!*.*s! %4 %5!*s!" with %5 made %1 prints the string
  // at argument 5). With a va_list the documentation gives no rule for
  // repeats, and none is asserted here.
  const StarRow rows[] = {
      {"two asterisks", "%1!*.*u!,%1!*.*u!", {5, 3, 1, 6, 4, 2}, "  001,000004", kArrayOnly},
      {"one asterisk", "%1!*u!|%1!*u!", {4, 1, 3, 2}, "   1|   3", kArrayOnly},
      {"a plain insert between moves where the repeat reads", "%1!*.*u! %4!u! %1!*u!", {5, 3, 1, 9, 4, 2},
       "  001 9     4", kArrayOnly},
  };
  check_star_rows(rows, sizeof rows / sizeof rows[0]);
}

TEST(Messages, StringWinsOverOtherSources) {
  Canary<char, 16> buf;
  DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_STRING | FORMAT_MESSAGE_FROM_SYSTEM, "text", ERROR_FILE_NOT_FOUND, 0,
                           buf, buf.size(), nullptr);
  EXPECT_EQ(n, 4u);
  EXPECT_EQ(buf.text(5), std::string("text\0", 5));
  n = FormatMessageA(FORMAT_MESSAGE_FROM_STRING | FORMAT_MESSAGE_FROM_HMODULE, "text", 1, 0, buf, buf.size(), nullptr);
  EXPECT_EQ(n, 4u);
}

TEST(Messages, TooSmallBuffer) {
  Canary<char, 8> buf;
  sentinel();
  EXPECT_EQ(FormatMessageA(FORMAT_MESSAGE_FROM_STRING, "abcdef", 0, 0, buf, 6, nullptr), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
}

TEST(Messages, EightBitResultsStayBelow32K) {
  // Allocated: up to 32767 characters.
  struct Row {
    size_t length;
    DWORD result;
    DWORD error;
  } rows[] = {{32767, 32767, kSentinel}, {32768, 0, ERROR_INSUFFICIENT_BUFFER}, {40000, 0, ERROR_INSUFFICIENT_BUFFER}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.length);
    std::string source(row.length, 'x');
    LPSTR out = nullptr;
    sentinel();
    EXPECT_EQ(FormatMessageA(FORMAT_MESSAGE_FROM_STRING | FORMAT_MESSAGE_ALLOCATE_BUFFER, source.c_str(), 0, 0,
                             reinterpret_cast<LPSTR>(&out), 0, nullptr),
              row.result);
    EXPECT_EQ(GetLastError(), row.error);
    EXPECT_EQ(out != nullptr, row.result != 0);
    if (out) LocalFree(out);
  }
  // The caller's buffer of 32767 bytes: 32766 characters and the NUL.
  std::string big(32767, '\0');
  std::string source(32766, 'x');
  EXPECT_EQ(FormatMessageA(FORMAT_MESSAGE_FROM_STRING, source.c_str(), 0, 0, big.data(), 32767, nullptr), 32766u);
  source.push_back('x');
  sentinel();
  EXPECT_EQ(FormatMessageA(FORMAT_MESSAGE_FROM_STRING, source.c_str(), 0, 0, big.data(), 32767, nullptr), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
}

TEST(Messages, AllocatedBufferIsNullAfterAFailure) {
  LPSTR out = reinterpret_cast<LPSTR>(static_cast<ULONG_PTR>(0x1234));
  EXPECT_EQ(FormatMessageA(FORMAT_MESSAGE_FROM_STRING | FORMAT_MESSAGE_ALLOCATE_BUFFER, "", 0, 0,
                           reinterpret_cast<LPSTR>(&out), 0, nullptr),
            0u);
  EXPECT_EQ(out, nullptr);
  out = nullptr;
  EXPECT_EQ(FormatMessageA(FORMAT_MESSAGE_FROM_STRING | FORMAT_MESSAGE_ALLOCATE_BUFFER, "made", 0, 0,
                           reinterpret_cast<LPSTR>(&out), 0, nullptr),
            4u);
  ASSERT_NE(out, nullptr);
  EXPECT_STREQ(out, "made");
  LocalFree(out);
}

TEST(Messages, SystemTextsOfCommonResults) {
  for (DWORD code : {static_cast<DWORD>(E_NOTIMPL), static_cast<DWORD>(E_FAIL), static_cast<DWORD>(ERROR_FILE_NOT_FOUND),
                     static_cast<DWORD>(ERROR_ACCESS_DENIED)}) {
    SCOPED_TRACE(code);
    char buf[256];
    DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, buf,
                             sizeof buf, nullptr);
    EXPECT_GT(n, 2u);
    // Each ends its line.
    EXPECT_EQ(std::string(buf + n - 2, 2), "\r\n");
  }
}

TEST(Messages, Kernel32HoldsTheSystemTexts) {
  CONFORMANCE_WINE_DIFFERS("Wine's kernel32 carries no message table; NT 4.0's kernel32 holds the system's texts");
  HMODULE kernel32 = GetModuleHandleA("kernel32.dll");
  ASSERT_NE(kernel32, nullptr);
  char from_module[256], from_system[256];
  DWORD a = FormatMessageA(FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_IGNORE_INSERTS, kernel32,
                           ERROR_FILE_NOT_FOUND, 0, from_module, sizeof from_module, nullptr);
  DWORD b = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, ERROR_FILE_NOT_FOUND,
                           0, from_system, sizeof from_system, nullptr);
  ASSERT_GT(b, 0u);
  EXPECT_EQ(a, b);
  EXPECT_EQ(std::string(from_module, a), std::string(from_system, b));
}

TEST(Messages, LineWidths) {
  struct Width {
    const char* source;
    DWORD width;
    const char* out;
  } rows[] = {
      {"aaa bbb ccc ddd", 10, "aaa bbb\r\nccc ddd"},
      {"aaa bbb ccc ddd", 7, "aaa\r\nbbb\r\nccc\r\nddd"},
      {"averyveryverylongword b", 8, "averyver\r\nyverylon\r\ngword b"},
      {"line one\r\nline two%nend\r\n", FORMAT_MESSAGE_MAX_WIDTH_MASK, "line one line two\r\nend "},
      {"one two", FORMAT_MESSAGE_MAX_WIDTH_MASK, "one two"},
      {"a  b", 20, "a  b"},
  };
  for (const Width& row : rows) {
    SCOPED_TRACE(std::string(row.source) + " width " + std::to_string(row.width));
    char buf[128];
    DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_STRING | row.width, row.source, 0, 0, buf, sizeof buf, nullptr);
    EXPECT_EQ(std::string(buf, n), row.out);
  }
}

}  // namespace
