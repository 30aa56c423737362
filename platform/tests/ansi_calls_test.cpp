// The 8-bit (A) calls on a machine of one ANSI code page: what a program
// gives them is text of that code page, what they give back is too, with '?'
// for what the code page cannot write, and sizes count its bytes. The same
// table runs on a 1252 machine and on a 932 machine (the build compiles this
// file once per code page: a process reads its machine's code page once).
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "env.h"
#include "last_error.h"
#include "testkit.h"
#include "windows.h"

#ifndef NT_TEST_CODE_PAGE
#error "NT_TEST_CODE_PAGE names the machine's ANSI code page"
#endif

namespace {

struct Text {
  std::string ansi;    // in the machine's ANSI code page
  std::string utf8;    // the same characters as the host writes them
  std::u16string wide;
};

#if NT_TEST_CODE_PAGE == 1252
constexpr UINT kOem = 437;
// "résumé": its upper case "RÉSUMÉ" is the same name.
const Text kName{"r\xE9sum\xE9", "r\xC3\xA9sum\xC3\xA9", u"r\u00E9sum\u00E9"};
const std::string kOtherCase = "R\xC9SUM\xC9";
const std::string kFirstThree = "r\xE9s";  // of a temporary name's prefix
#elif NT_TEST_CODE_PAGE == 932
constexpr UINT kOem = 932;
// "表示" (display): the trail byte of 表 is 0x5C, a backslash in ASCII.
const Text kName{"\x95\x5C\x8E\xA6", "\xE8\xA1\xA8\xE7\xA4\xBA", u"\u8868\u793A"};
const std::string kOtherCase = kName.ansi;  // no case in these letters
const std::string kFirstThree = kName.ansi;  // two characters, four bytes
#endif
// Hangul: no character of either code page.
const std::string kUnwritableUtf8 = "\xED\x95\x9C";
const std::u16string kUnwritableWide = u"\uD55C";

LPCWSTR w(const std::u16string& s) { return reinterpret_cast<LPCWSTR>(s.c_str()); }

class AnsiCalls : public ::testing::Test {
 public:
  static void SetUpTestSuite() {
    machine_ = std::make_unique<nt::test::Machine>(std::vector<std::string>{"--code-page", std::to_string(NT_TEST_CODE_PAGE)});
  }
  static void TearDownTestSuite() { machine_.reset(); }
  void SetUp() override {
    env.set("NT_ROOT", machine_->root().string());
    env.set("NT_NETWORK", machine_->network().string());
    env.unset("NT_TOKEN");
    env.unset("NT_FAULTS");
  }
  std::filesystem::path host(const std::string& windows_path) const { return machine_->host(windows_path); }

  static std::unique_ptr<nt::test::Machine> machine_;
  nt::test::EnvGuard env;
};
std::unique_ptr<nt::test::Machine> AnsiCalls::machine_;

TEST_F(AnsiCalls, TheMachinesCodePages) {
  EXPECT_EQ(GetACP(), UINT(NT_TEST_CODE_PAGE));
  EXPECT_EQ(GetConsoleOutputCP(), kOem);
  EXPECT_EQ(GetConsoleCP(), kOem);
  nt::test::arm_last_error();
  EXPECT_FALSE(SetConsoleOutputCP(12345));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(GetConsoleOutputCP(), kOem);
  nt::test::arm_last_error();
  ASSERT_TRUE(SetConsoleOutputCP(850));
  EXPECT_EQ(GetLastError(), nt::test::kErrorSentinel);
  EXPECT_EQ(GetConsoleOutputCP(), 850u);
  EXPECT_EQ(GetConsoleCP(), kOem);  // the input code page is its own
  ASSERT_TRUE(SetConsoleOutputCP(kOem));
}

TEST_F(AnsiCalls, RegistryNamesAndDataRoundTrip) {
  const std::string path = "SOFTWARE\\Text\\" + kName.ansi;
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  // The key has the characters' name, as the W calls see it (one key, not a path split at 0x5C).
  HKEY wide_key = nullptr;
  EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, w(u"SOFTWARE\\Text\\" + kName.wide), 0, KEY_READ, &wide_key),
            ERROR_SUCCESS);
  RegCloseKey(wide_key);
  HKEY other = nullptr;
  EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, ("SOFTWARE\\TEXT\\" + kOtherCase).c_str(), 0, KEY_READ, &other),
            ERROR_SUCCESS);
  RegCloseKey(other);
  HKEY parent = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Text", 0, KEY_READ, &parent), ERROR_SUCCESS);
  nt::test::CanaryBuffer name(64);
  DWORD size = 64;
  ASSERT_EQ(RegEnumKeyExA(parent, 0, name.data(), &size, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
  EXPECT_EQ(name.text(size + 1), kName.ansi + '\0');
  EXPECT_EQ(size, kName.ansi.size());
  EXPECT_TRUE(name.untouched_past(size + 1));
  size = DWORD(kName.ansi.size());  // no room for the terminator
  EXPECT_EQ(RegEnumKeyExA(parent, 0, name.data(), &size, nullptr, nullptr, nullptr, nullptr), ERROR_MORE_DATA);
  RegCloseKey(parent);

  // A value named and filled in the code page; a wide value it cannot write.
  const std::string data = kName.ansi + '\0';
  ASSERT_EQ(RegSetValueExA(key, kName.ansi.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(data.data()),
                           DWORD(data.size())),
            ERROR_SUCCESS);
  const std::u16string unwritable = u"a" + kUnwritableWide + u"b" + std::u16string(1, u'\0');
  ASSERT_EQ(RegSetValueExW(key, w(u"Other"), 0, REG_SZ, reinterpret_cast<const BYTE*>(unwritable.data()),
                           DWORD(unwritable.size() * 2)),
            ERROR_SUCCESS);
  nt::test::CanaryBuffer stored(64);
  size = 64;
  ASSERT_EQ(RegQueryValueExW(key, w(kName.wide), nullptr, nullptr, reinterpret_cast<BYTE*>(stored.data()), &size),
            ERROR_SUCCESS);
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(stored.data()), size / 2), kName.wide + u'\0');

  struct Case {
    const char* what;
    std::string value_name;
    std::string bytes;  // what RegQueryValueExA gives
  } cases[] = {
      {"written in the code page", kName.ansi, data},
      {"written wide, unwritable character", "Other", std::string("a?b\0", 4)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DWORD type = 0, needed = 0;
    ASSERT_EQ(RegQueryValueExA(key, c.value_name.c_str(), nullptr, &type, nullptr, &needed), ERROR_SUCCESS);
    EXPECT_EQ(needed, c.bytes.size());  // a size in bytes of the code page
    EXPECT_EQ(type, DWORD(REG_SZ));
    nt::test::CanaryBuffer out(64);
    DWORD got = 64;
    ASSERT_EQ(RegQueryValueExA(key, c.value_name.c_str(), nullptr, nullptr, reinterpret_cast<BYTE*>(out.data()), &got),
              ERROR_SUCCESS);
    EXPECT_EQ(out.text(got), c.bytes);
    EXPECT_TRUE(out.untouched_past(got));
    nt::test::CanaryBuffer small(64);
    DWORD short_size = DWORD(c.bytes.size() - 1);
    EXPECT_EQ(RegQueryValueExA(key, c.value_name.c_str(), nullptr, nullptr, reinterpret_cast<BYTE*>(small.data()),
                               &short_size),
              ERROR_MORE_DATA);
    EXPECT_EQ(short_size, c.bytes.size());
  }
  // Value names come back in the code page.
  nt::test::CanaryBuffer value_name(64);
  size = 64;
  ASSERT_EQ(RegEnumValueA(key, 0, value_name.data(), &size, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
  EXPECT_EQ(value_name.text(size), kName.ansi);
  EXPECT_TRUE(value_name.untouched_past(size + 1));
  EXPECT_EQ(RegDeleteValueA(key, kOtherCase.c_str()), ERROR_SUCCESS);
  RegCloseKey(key);
  EXPECT_EQ(RegDeleteKeyA(HKEY_LOCAL_MACHINE, path.c_str()), ERROR_SUCCESS);
}

TEST_F(AnsiCalls, FileNamesAreTheHostsUtf8Names) {
  const std::string dir = "C:\\WINNT\\TEMP\\" + kName.ansi;
  nt::test::arm_last_error();
  ASSERT_TRUE(CreateDirectoryA(dir.c_str(), nullptr));
  EXPECT_TRUE(std::filesystem::is_directory(host("C:\\WINNT\\TEMP\\" + kName.utf8)));
  const std::string file = dir + "\\" + kName.ansi + ".txt";
  HANDLE h = CreateFileA(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  DWORD written = 0;
  ASSERT_TRUE(WriteFile(h, "x", 1, &written, nullptr));
  CloseHandle(h);
  const std::filesystem::path host_file = host("C:\\WINNT\\TEMP\\" + kName.utf8 + "\\" + kName.utf8 + ".txt");
  EXPECT_EQ(nt::test::read_file(host_file), "x");
  // Another case of the name is the same file.
  EXPECT_NE(GetFileAttributesA((dir + "\\" + kOtherCase + ".TXT").c_str()), INVALID_FILE_ATTRIBUTES);
  // A host file whose name the code page cannot write is listed with '?'.
  nt::test::write_file(host("C:\\WINNT\\TEMP\\" + kName.utf8 + "\\0" + kUnwritableUtf8 + ".txt"), "y");

  struct Case {
    std::string pattern;
    std::vector<std::string> names;
  } cases[] = {
      {dir + "\\*.txt", {"0?.txt", kName.ansi + ".txt"}},
      {dir + "\\" + kOtherCase + ".*", {kName.ansi + ".txt"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern);
    WIN32_FIND_DATAA data;
    std::memset(&data, 0xA5, sizeof data);
    HANDLE find = FindFirstFileA(c.pattern.c_str(), &data);
    ASSERT_NE(find, INVALID_HANDLE_VALUE);
    std::vector<std::string> names;
    do names.emplace_back(data.cFileName);
    while (FindNextFileA(find, &data));
    FindClose(find);
    EXPECT_EQ(names, c.names);
  }

  // The current directory and full path names are given in the code page,
  // the file part found after the last real backslash.
  ASSERT_TRUE(SetCurrentDirectoryA(dir.c_str()));
  nt::test::CanaryBuffer cwd(MAX_PATH);
  EXPECT_EQ(GetCurrentDirectoryA(0, nullptr), DWORD(dir.size() + 1));
  EXPECT_EQ(GetCurrentDirectoryA(MAX_PATH, cwd.data()), DWORD(dir.size()));
  EXPECT_EQ(cwd.text(dir.size() + 1), dir + '\0');
  nt::test::CanaryBuffer full(MAX_PATH);
  LPSTR file_part = nullptr;
  const std::string leaf = kName.ansi + ".txt";
  EXPECT_EQ(GetFullPathNameA(leaf.c_str(), MAX_PATH, full.data(), &file_part), DWORD(file.size()));
  EXPECT_EQ(full.text(file.size()), file);
  EXPECT_EQ(file_part, full.data() + dir.size() + 1);
  ASSERT_TRUE(SetCurrentDirectoryA("C:\\"));

  // A temporary name in that directory: three characters of the prefix, however many bytes.
  nt::test::CanaryBuffer temp(MAX_PATH + 1);
  UINT unique = GetTempFileNameA(dir.c_str(), kName.ansi.c_str(), 0x1A2B, temp.data());
  EXPECT_EQ(unique, 0x1A2Bu);
  const std::string temp_name = dir + "\\" + kFirstThree + "1A2B.tmp";
  EXPECT_EQ(temp.text(temp_name.size() + 1), temp_name + '\0');

  nt::test::arm_last_error();
  EXPECT_TRUE(DeleteFileA(file.c_str()));
  EXPECT_FALSE(std::filesystem::exists(host_file));
  EXPECT_FALSE(DeleteFileA(file.c_str()));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
  std::filesystem::remove(host("C:\\WINNT\\TEMP\\" + kName.utf8 + "\\0" + kUnwritableUtf8 + ".txt"));
  EXPECT_TRUE(RemoveDirectoryA(dir.c_str()));
}

TEST_F(AnsiCalls, EnvironmentAndProfileText) {
  ASSERT_TRUE(SetEnvironmentVariableA("ANSI_TEST", kName.ansi.c_str()));
  EXPECT_EQ(std::string(std::getenv("ANSI_TEST")), kName.utf8);  // the host environment is UTF-8
  env.set("ANSI_UNWRITABLE", "a" + kUnwritableUtf8);
  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {{"ANSI_TEST", kName.ansi}, {"ANSI_UNWRITABLE", "a?"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    nt::test::CanaryBuffer out(64);
    EXPECT_EQ(GetEnvironmentVariableA(c.name, nullptr, 0), DWORD(c.bytes.size() + 1));
    EXPECT_EQ(GetEnvironmentVariableA(c.name, out.data(), 64), DWORD(c.bytes.size()));
    EXPECT_EQ(out.text(c.bytes.size() + 1), c.bytes + '\0');
    EXPECT_TRUE(out.untouched_past(c.bytes.size() + 1));
  }
  nt::test::CanaryBuffer expanded(64);
  const std::string want = "<" + kName.ansi + ">";
  EXPECT_EQ(ExpandEnvironmentStringsA("<%ANSI_TEST%>", expanded.data(), 64), DWORD(want.size() + 1));
  EXPECT_EQ(expanded.text(want.size() + 1), want + '\0');
  env.unset("ANSI_TEST");

  // A profile file is text of the code page: sections, keys and values.
  nt::test::write_file(host("C:\\WINNT\\TEMP\\ansi.ini"),
                       "[" + kName.ansi + "]\r\n" + kName.ansi + "=" + kName.ansi + "\\end\r\n");
  nt::test::CanaryBuffer value(64);
  const std::string want_value = kName.ansi + "\\end";
  EXPECT_EQ(GetPrivateProfileStringA(kOtherCase.c_str(), kOtherCase.c_str(), "", value.data(), 64,
                                     "C:\\WINNT\\TEMP\\ansi.ini"),
            DWORD(want_value.size()));
  EXPECT_EQ(value.text(want_value.size() + 1), want_value + '\0');
  EXPECT_TRUE(value.untouched_past(want_value.size() + 1));
}

TEST_F(AnsiCalls, FormattedMessagesAreInTheCodePage) {
  const std::u16string unwritable = u"x" + kUnwritableWide;
  const ULONG_PTR args[] = {reinterpret_cast<ULONG_PTR>(kName.ansi.c_str()),
                            reinterpret_cast<ULONG_PTR>(unwritable.c_str())};
  const std::string format = "<%1> " + kName.ansi + " <%2!ls!>";
  const std::string want = "<" + kName.ansi + "> " + kName.ansi + " <x?>";
  nt::test::CanaryBuffer out(64);
  nt::test::arm_last_error();
  DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_STRING | FORMAT_MESSAGE_ARGUMENT_ARRAY, format.c_str(), 0, 0,
                           out.data(), 64, reinterpret_cast<va_list*>(const_cast<ULONG_PTR*>(args)));
  EXPECT_EQ(n, DWORD(want.size()));
  EXPECT_EQ(out.text(want.size() + 1), want + '\0');
  EXPECT_TRUE(out.untouched_past(want.size() + 1));
  // The wide call sees the same text as characters.
  nt::test::CanaryBuffer wide(128);
  const std::u16string wide_format = u"<%1!hs!>";
  n = FormatMessageW(FORMAT_MESSAGE_FROM_STRING | FORMAT_MESSAGE_ARGUMENT_ARRAY, w(wide_format), 0, 0,
                     reinterpret_cast<LPWSTR>(wide.data()), 64, reinterpret_cast<va_list*>(const_cast<ULONG_PTR*>(args)));
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(wide.data()), n), u"<" + kName.wide + u">");
}

}  // namespace
