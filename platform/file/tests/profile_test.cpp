// Profile files: sections returned as written (NT 4.0's form), cut to the buffer.
#include <cstring>
#include <vector>

#include "fixture.h"

namespace nt::test {
namespace {

// [Other] comes first with the same key, so a search that ignored sections would return "wrong".
// The rest mixes what a parser must cope with: blanks around keys, values and section names, an
// empty line, a line without '=', a section without lines, quotes and a bare LF.
const char kIni[] =
    "[Other]\r\n"
    "HOTFIXNAME=wrong\r\n"
    "[hotfix]\r\n"
    "HOTFIXNAME=Q1\r\n"
    "FILE =x\r\n"
    "  DESCRIPTION= spaced value  \r\n"
    "\r\n"
    "noequals\r\n"
    "[Empty]\r\n"
    "[ Last ]\n"
    "key = \"quoted\" \n";

// The file is written anew for each test, after the base fixture has set up its machine.
class ProfileTest : public MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    put("C:\\FIX\\HOTFIX.INI", kIni);
  }
};

// The lines of [hotfix] as the section call returns them: blanks kept, the line ending replaced by
// a NUL. The empty line is not among them.
const std::string L1 = std::string("HOTFIXNAME=Q1") + '\0';
const std::string L2 = std::string("FILE =x") + '\0';
const std::string L3 = std::string("  DESCRIPTION= spaced value  ") + '\0';
const std::string L4 = std::string("noequals") + '\0';
// The extra NUL that closes a list of NUL-terminated strings.
const std::string END(1, '\0');

TEST_F(ProfileTest, SectionLinesAsWritten) {
  CanaryBuffer buf(256);
  const std::string lines = L1 + L2 + L3 + L4;
  DWORD n = GetPrivateProfileSectionA("HOTFIX", buf.data(), static_cast<DWORD>(buf.size()), "C:\\fix\\hotfix.ini");
  EXPECT_EQ(n, lines.size());
  EXPECT_EQ(buf.text(n + 1), lines + END);
  EXPECT_TRUE(buf.untouched_past(n + 1));
}

// A section that does not fit fills the buffer up to its last two bytes, the
// last line cut there, and ends with two NULs: the result is nSize - 2.
TEST_F(ProfileTest, LongSectionsFillTheBufferAndCutTheLastLine) {
  const std::string all_lines = L1 + L2 + L3 + L4;
  const DWORD all = static_cast<DWORD>(all_lines.size());  // 61
  struct Case {
    DWORD size;
    DWORD result;
    std::string content;  // up to and including the final NUL
  } cases[] = {
      {all + 1, all, all_lines + END},
      {all, all - 2, all_lines.substr(0, all - 2) + END + END},
      {53, 51, all_lines.substr(0, 51) + END + END},
      {52, 50, L1 + L2 + L3.substr(0, 28) + END + END},  // "  DESCRIPTION= spaced value " cut
      {23, 21, L1 + L2 + END},                           // the NUL of L2 is the last byte that fits
      {22, 20, L1 + L2.substr(0, 6) + END + END},
      {15, 13, L1.substr(0, 13) + END + END},
      {3, 1, std::string("H") + END + END},
      {2, 0, END + END},
  };
  for (const Case& c : cases) {
    CanaryBuffer buf(c.size + 8);
    DWORD n = GetPrivateProfileSectionA("hotfix", buf.data(), c.size, "C:\\FIX\\HOTFIX.INI");
    EXPECT_EQ(n, c.result) << "size " << c.size;
    EXPECT_EQ(buf.text(c.content.size()), c.content) << "size " << c.size;
    EXPECT_TRUE(buf.untouched_past(c.size)) << "size " << c.size;  // nothing written past the buffer
  }
}

// An empty section and a missing section, file or directory all return 0. The empty one must still
// leave two NULs, so a caller walking the list stops at once.
TEST_F(ProfileTest, MissingSectionsAndFiles) {
  CanaryBuffer empty(16);
  EXPECT_EQ(GetPrivateProfileSectionA("Empty", empty.data(), 16, "C:\\FIX\\HOTFIX.INI"), 0u);
  EXPECT_EQ(empty.text(2), std::string("\0\0", 2));
  EXPECT_TRUE(empty.untouched_past(2));
  char buf[16] = "xxxxxxxx";
  EXPECT_EQ(GetPrivateProfileSectionA("Nowhere", buf, sizeof buf, "C:\\FIX\\HOTFIX.INI"), 0u);
  EXPECT_EQ(GetPrivateProfileSectionA("HOTFIX", buf, sizeof buf, "C:\\FIX\\NONE.INI"), 0u);
  EXPECT_EQ(GetPrivateProfileSectionA("HOTFIX", buf, sizeof buf, "C:\\NODIR\\HOTFIX.INI"), 0u);
}

// Unlike section lines, single values come back trimmed and without their quotes. Trailing blanks
// of the default are cut too, and a null default yields an empty string.
TEST_F(ProfileTest, Strings) {
  struct Case {
    const char* section;
    const char* key;
    const char* def;
    std::string result;
  } cases[] = {
      {"HOTFIX", "hotfixname", "d", "Q1"},
      {"HOTFIX", "DESCRIPTION", "d", "spaced value"},
      {"HOTFIX", "FILE", "d", "x"},
      {"last", "KEY", "d", "quoted"},
      {"HOTFIX", "missing", "default  ", "default"},
      {"none", "x", nullptr, ""},
  };
  for (const Case& c : cases) {
    CanaryBuffer buf(64);
    DWORD n = GetPrivateProfileStringA(c.section, c.key, c.def, buf.data(), 64, "C:\\FIX\\HOTFIX.INI");
    EXPECT_EQ(buf.text(n + 1), c.result + END) << c.section << "/" << c.key;
    EXPECT_TRUE(buf.untouched_past(n + 1)) << c.section << "/" << c.key;
  }
  CanaryBuffer names(64);
  // A null section asks for the section names, in file order and trimmed. The four names with
  // their NULs take 24 bytes and the closing NUL makes 25; the explicit length keeps the embedded
  // NULs in the expected string.
  DWORD n = GetPrivateProfileStringA(nullptr, nullptr, "", names.data(), 64, "C:\\FIX\\HOTFIX.INI");
  EXPECT_EQ(names.text(n + 1), std::string("Other\0hotfix\0Empty\0Last\0\0", 25));
  EXPECT_TRUE(names.untouched_past(n + 1));
  CanaryBuffer small(16);
  // Size 5 leaves room for four characters and the NUL, so the value is cut in the middle of a
  // word.
  EXPECT_EQ(GetPrivateProfileStringA("HOTFIX", "DESCRIPTION", "", small.data(), 5, "C:\\FIX\\HOTFIX.INI"), 4u);
  EXPECT_STREQ(small.data(), "spac");
  EXPECT_TRUE(small.untouched_past(5));
}

// Writing follows the file area's rights: a profile under %SystemRoot% needs
// Administrators, one in TEMP or a user's directory does not; a refused or
// failed write leaves the file as it was, and no temporary file behind.
TEST_F(ProfileTest, WritingKeepsToTheRightsAndLeavesNothingHalfDone) {
  put("C:\\WINNT\\system.ini", "[boot]\r\nshell=progman.exe\r\n");
  put("C:\\WINNT\\TEMP\\user.ini", "[a]\r\nk=1\r\n");
  {
    EnvGuard token("NT_TOKEN", "restricted");
    SetLastError(0);
    EXPECT_FALSE(WritePrivateProfileStringA("boot", "shell", "other.exe", "C:\\WINNT\\system.ini"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_FALSE(WritePrivateProfileStringA("new", "k", "v", "newfile.ini"));  // the Windows directory
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_FALSE(exists("C:\\WINNT\\newfile.ini"));
    EXPECT_TRUE(WritePrivateProfileStringA("a", "k", "2", "C:\\WINNT\\TEMP\\user.ini"));
    EXPECT_EQ(get("C:\\WINNT\\TEMP\\user.ini"), "[a]\r\nk=2\r\n");
  }
  EXPECT_EQ(get("C:\\WINNT\\system.ini"), "[boot]\r\nshell=progman.exe\r\n");
  // An administrator may; a name without a directory is in the Windows directory.
  EXPECT_TRUE(WritePrivateProfileStringA("boot", "shell", "other.exe", "system.ini"));
  EXPECT_EQ(get("C:\\WINNT\\system.ini"), "[boot]\r\nshell=other.exe\r\n");
  // An injected failure changes nothing.
  {
    ScopedFaults faults("WritePrivateProfileStringA=5");
    SetLastError(0);
    EXPECT_FALSE(WritePrivateProfileStringA("boot", "shell", "third.exe", "system.ini"));
    EXPECT_EQ(GetLastError(), 5u);
  }
  EXPECT_EQ(get("C:\\WINNT\\system.ini"), "[boot]\r\nshell=other.exe\r\n");
  // Nothing but the profile is left in its directory.
  for (const auto& entry : std::filesystem::directory_iterator(m.host("C:\\WINNT"))) {
    EXPECT_EQ(entry.path().filename().string().find(".~"), std::string::npos) << entry.path();
  }
}

// The 16-bit string call gives what the 8-bit one gives, in UTF-16.
TEST_F(ProfileTest, WideStringsMatchTheEightBitOnes) {
  CanaryBuffer buf(64);
  DWORD n = GetPrivateProfileStringW(L"HOTFIX", L"DESCRIPTION", L"", reinterpret_cast<LPWSTR>(buf.data()), 32,
                                     L"C:\\FIX\\HOTFIX.INI");
  EXPECT_EQ(n, 12u);
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(buf.data()), n + 1), std::u16string(u"spaced value\0", 13));
  EXPECT_TRUE(buf.untouched_past(2 * (n + 1)));
  EXPECT_EQ(GetPrivateProfileIntA("Last", "missing", 7, "C:\\FIX\\HOTFIX.INI"), 7u);
}

}  // namespace
}  // namespace nt::test
