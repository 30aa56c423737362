// The name routines called directly, on a machine of code page 932 and on one
// of 1252: in 932 the bytes 0x95 0x5C are one character (表) and 0x83 'h' is
// another (ド); in 1252 every byte is a character of its own, so the same
// bytes split at 0x5C and 'h' is a letter.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "hotfix.h"
extern "C" {
#include "install.h"
}
#include "windows.h"

#include "env.h"
#include "testkit.h"

namespace hftest {
namespace {

class Names : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    japanese = new nt::test::Machine({"--code-page", "932"});
    western = new nt::test::Machine();
  }
  static void TearDownTestSuite() {
    delete japanese;
    delete western;
    japanese = western = nullptr;
  }
  // Points the process at the machine of this code page.
  static std::unique_ptr<nt::test::EnvGuard> use(UINT cp) {
    auto guard = std::make_unique<nt::test::EnvGuard>("NT_ROOT", (cp == 932 ? japanese : western)->root().string());
    EXPECT_EQ(GetACP(), cp);
    return guard;
  }
  static inline nt::test::Machine* japanese = nullptr;
  static inline nt::test::Machine* western = nullptr;
};

TEST_F(Names, PathsSplitAndFoldAtSeparatorCharacters) {
  struct Case {
    UINT cp;
    std::string path;
    std::string dir, file;  // SplitPath
    bool ends_with_separator;
    std::string folded;  // FoldName
  } cases[] = {
      // 表示.dll: the second byte of 表 is 0x5C.
      {932, "C:\\WINNT\\system32\\\x95\x5C\x8E\xA6.dll", "C:\\WINNT\\system32", "\x95\x5C\x8E\xA6.dll", false,
       "C:\\WINNT\\SYSTEM32\\\x95\x5C\x8E\xA6.DLL"},
      {1252, "C:\\WINNT\\system32\\\x95\x5C\x8E\xA6.dll", "C:\\WINNT\\system32\\\x95", "\x8E\xA6.dll", false,
       "C:\\WINNT\\SYSTEM32\\\x95\\\x8E\xA6.DLL"},
      // ドソ: a directory whose last byte is 0x5C, and a second byte 'h' that stays as it is.
      {932, "C:\\\x83h\x83\x5C", "C:", "\x83h\x83\x5C", false, "C:\\\x83h\x83\x5C"},
      {1252, "C:\\\x83h\x83\x5C", "C:\\\x83h\x83", "", true, "C:\\\x83H\x83"},
      {932, "\x95\x5C", ".", "\x95\x5C", false, "\x95\x5C"},
      {932, "C:\\dir\\", "C:\\dir", "", true, "C:\\DIR"},
      // ".." takes the whole of the component before it: ソソ, or the second 0x83 in 1252.
      {932, "C:\\a\\\x83\x5C\x83\x5C\\..", "C:\\a\\\x83\x5C\x83\x5C", "..", false, "C:\\A"},
      {1252, "C:\\a\\\x83\x5C\x83\x5C\\..", "C:\\a\\\x83\x5C\x83\x5C", "..", false, "C:\\A\\\x83"},
      // Trailing dots and blanks go, the character before them stays whole.
      {932, "C:\\x/\x95\x5C. .", "C:", "x/\x95\x5C. .", false, "C:\\X\\\x95\x5C"},
  };
  for (const Case& c : cases) {
    auto machine = use(c.cp);
    const std::string label = std::to_string(c.cp) + " " + c.path;
    char dir[HF_PATH_SIZE], file[HF_PATH_SIZE], folded[MAX_PATH];
    SplitPath(c.path.c_str(), dir, file);
    EXPECT_EQ(dir, c.dir) << label;
    EXPECT_EQ(file, c.file) << label;
    EXPECT_EQ(EndsWithSeparator(c.path.c_str()) != FALSE, c.ends_with_separator) << label;
    ASSERT_TRUE(FoldName(c.path.c_str(), folded, sizeof(folded))) << label;
    EXPECT_EQ(folded, c.folded) << label;
  }
}

TEST_F(Names, ScansStepByCharacters) {
  // The offset each scan finds, -1 for none.
  auto offset = [](const char* text, const char* found) { return found ? static_cast<int>(found - text) : -1; };
  struct Case {
    UINT cp;
    std::string text;
    int last_separator, first_separator, hotfix_part;
    std::string upper;  // UpperCaseLetters
  } cases[] = {
      {932, "\x95\x5CHOTFIX\\x\x83h", 8, 8, -1, "\x95\x5CHOTFIX\\X\x83h"},
      {1252, "\x95\x5CHOTFIX\\x\x83h", 8, 1, 1, "\x95\x5CHOTFIX\\X\x83H"},
      {932, "\x95\x5CHOTFIX.EXE", -1, -1, -1, "\x95\x5CHOTFIX.EXE"},
      {1252, "\x95\x5CHOTFIX.EXE", 1, 1, 1, "\x95\x5CHOTFIX.EXE"},
      {932, "ab\x83h\x83o.dll", -1, -1, -1, "AB\x83h\x83o.DLL"},
      {1252, "ab\x83h\x83o.dll", -1, -1, -1, "AB\x83H\x83O.DLL"},
      // A first byte at the very end has no second one: it is a character alone.
      {932, "x\\\x95", 1, 1, -1, "X\\\x95"},
  };
  for (const Case& c : cases) {
    auto machine = use(c.cp);
    const std::string label = std::to_string(c.cp) + " " + c.text;
    const char* text = c.text.c_str();
    EXPECT_EQ(offset(text, LastSeparator(text)), c.last_separator) << label;
    EXPECT_EQ(offset(text, FindCharacter(text, '\\')), c.first_separator) << label;
    EXPECT_EQ(offset(text, FindPart(text, "\\HOTFIX")), c.hotfix_part) << label;
    std::string upper = c.text;
    UpperCaseLetters(upper.data());
    EXPECT_EQ(upper, c.upper) << label;
  }
}

TEST_F(Names, NamesCompareWithoutCaseByCharacters) {
  struct Case {
    UINT cp;
    std::string a, b;
    bool same;
  } cases[] = {
      // ド (0x83 'h') and ネ (0x83 'H') are two characters in 932, one text in 1252.
      {932, "C:\\\x83h.dll", "c:\\\x83H.DLL", false},
      {1252, "C:\\\x83h.dll", "c:\\\x83H.DLL", true},
      {932, "C:\\\x83h.dll", "c:\\\x83h.DLL", true},
      // A lone first byte at the end is not the whole character.
      {932, "a\x95", "a\x95\x5C", false},
      {932, "\x95\x5C" "a", "\x95\x5C" "A", true},
  };
  for (const Case& c : cases) {
    auto machine = use(c.cp);
    const std::string label = std::to_string(c.cp) + " " + c.a + " " + c.b;
    EXPECT_EQ(CompareNoCase(c.a.c_str(), c.b.c_str()) == 0, c.same) << label;
    EXPECT_EQ(CompareNoCase(c.b.c_str(), c.a.c_str()) == 0, c.same) << label;
    EXPECT_EQ(SameTarget(c.a.c_str(), c.b.c_str()) != FALSE, c.same) << label;
  }
}

}  // namespace
}  // namespace hftest
