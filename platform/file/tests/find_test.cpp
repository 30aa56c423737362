// Directory searches: the Win32 wildcard rules, the order and the end codes.
#include <cstddef>

#include "core/text.h"
#include "fixture.h"
#include "last_error.h"

// Runs directory searches over a small fixed tree in C:\F and checks the names, their order, the
// data of an entry and the code that ends a search. Tests that only compare names go through
// find_all, which drains one search into a list; the others hold the handle themselves, to look at
// the entry data or change the tree between calls. Each test gets its own fixture, so it may
// delete, link or re-attribute entries freely. The assertions here pin the layout of the find
// structures at compile time.
static_assert(offsetof(WIN32_FIND_DATAA, ftLastWriteTime) == 20);
static_assert(offsetof(WIN32_FIND_DATAA, nFileSizeHigh) == 28);
static_assert(offsetof(WIN32_FIND_DATAA, cFileName) == 44);
static_assert(offsetof(WIN32_FIND_DATAA, cAlternateFileName) == 304);
// The names end at 304 + 14 = 318, and the DWORD members' alignment of 4 rounds that up to 320.
static_assert(sizeof(WIN32_FIND_DATAA) == 320);
// Holds only with two-byte characters: 44 + 260 * 2 = 564, and 564 + 14 * 2 = 592.
static_assert(offsetof(WIN32_FIND_DATAW, cAlternateFileName) == 564);
static_assert(sizeof(WIN32_FIND_DATAW) == 592);

namespace nt::test {
namespace {

class FindTest : public MachineTest {
 protected:
  void SetUp() override {
    // Must come first: it points NT_ROOT at this test's machine, which the CreateDirectoryA below
    // relies on, while put writes through the host path.
    MachineTest::SetUp();
    // The mixed case tells a case-blind sort from a byte sort: by bytes B.TXT would come before
    // a.b.txt, but the tests expect it after abc.doc.
    for (const char* f : {"a.txt", "B.TXT", "readme", "ab", "a.b.txt", "abc.doc", ".profile"})
      put((std::string("C:\\F\\") + f).c_str(), "12345");
    ASSERT_TRUE(CreateDirectoryA("C:\\F\\Sub", nullptr));
  }

  // Every name a search returns, in order, or "error N".
  static std::vector<std::string> find_all(const char* pattern) {
    WIN32_FIND_DATAA d;
    HANDLE h = FindFirstFileA(pattern, &d);
    if (h == INVALID_HANDLE_VALUE) return {"error " + std::to_string(GetLastError())};
    std::vector<std::string> names{d.cFileName};
    while (FindNextFileA(h, &d)) names.emplace_back(d.cFileName);
    // Read before FindClose, which may set a code of its own.
    DWORD end = GetLastError();
    EXPECT_TRUE(FindClose(h));
    // An unexpected end becomes an extra name, so the caller's comparison fails and shows the
    // code.
    if (end != ERROR_NO_MORE_FILES) names.push_back("ended with " + std::to_string(end));
    return names;
  }
};

TEST_F(FindTest, WildcardRules) {
  using V = std::vector<std::string>;
  // The names are compared as a whole list, so order counts too. Among the failures, a name
  // without a match in an existing directory gives 2, a directory part that is missing or is a
  // file gives 3, and the unreachable share gives 53.
  struct Case {
    const char* pattern;
    V names;
  } cases[] = {
      {"C:\\F\\*", {".", "..", ".profile", "a.b.txt", "a.txt", "ab", "abc.doc", "B.TXT", "readme", "Sub"}},
      {"C:\\F\\*.*", {".", "..", ".profile", "a.b.txt", "a.txt", "ab", "abc.doc", "B.TXT", "readme", "Sub"}},
      {"C:\\F\\*.txt", {"a.b.txt", "a.txt", "B.TXT"}},
      {"C:\\F\\?.txt", {"a.txt", "B.TXT"}},
      {"C:\\F\\ab?", {"ab"}},             // '?' also matches nothing at the end
      {"C:\\F\\ab??", {"ab"}},
      {"C:\\F\\a?.txt", {"a.txt"}},       // ... and nothing before a dot
      {"C:\\F\\*.", {"ab", "readme", "Sub"}},  // names without a dot
      {"C:\\F\\abc.*", {"abc.doc"}},
      {"C:\\F\\readme.*", {"readme"}},    // ".*" also matches a name without extension
      {"C:\\F\\A.TXT", {"a.txt"}},
      {"C:\\F\\sub", {"Sub"}},
      {"c:/f/*B*", {"a.b.txt", "ab", "abc.doc", "B.TXT", "Sub"}},
      {"C:\\F\\*.t?t", {"a.b.txt", "a.txt", "B.TXT"}},
      {"C:\\F\\nomatch*", {"error 2"}},
      {"C:\\F\\missing.txt", {"error 2"}},
      {"C:\\F\\", {"error 2"}},
      {"C:\\nodir\\*", {"error 3"}},
      {"C:\\F\\a.txt\\*", {"error 3"}},
      {"\\\\srv\\share\\*", {"error 53"}},
  };
  for (const Case& c : cases) EXPECT_EQ(find_all(c.pattern), c.names) << c.pattern;
}

TEST_F(FindTest, RootHasNoDotEntriesAndRelativePatternsUseTheCurrentDirectory) {
  std::vector<std::string> root = find_all("C:\\*");
  // Counting single names keeps the test independent of whatever else the root holds.
  EXPECT_EQ(std::count(root.begin(), root.end(), "."), 0);
  EXPECT_EQ(std::count(root.begin(), root.end(), ".."), 0);
  EXPECT_EQ(std::count(root.begin(), root.end(), "WINNT"), 1);
  ASSERT_TRUE(SetCurrentDirectoryA("C:\\F"));
  EXPECT_EQ(find_all("*.doc"), std::vector<std::string>{"abc.doc"});
  // An empty directory below the root still yields its two dot entries.
  EXPECT_EQ(find_all("Sub\\*"), (std::vector<std::string>{".", ".."}));
}

TEST_F(FindTest, FindDataDescribesTheEntry) {
  ASSERT_TRUE(SetFileAttributesA("C:\\F\\a.txt", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY));
  WIN32_FIND_DATAA d;
  HANDLE h = FindFirstFileA("C:\\F\\A.TXT", &d);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  // An exact match, so the archive bit that an ordinary file shows must be gone once other
  // attributes are set.
  EXPECT_EQ(d.dwFileAttributes, DWORD{FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY});
  EXPECT_EQ(d.nFileSizeLow, 5u);
  EXPECT_EQ(d.nFileSizeHigh, 0u);
  EXPECT_STREQ(d.cAlternateFileName, "");
  // A time left at zero or at the Unix epoch, whose high part is 0x019db1de, would fail here.
  EXPECT_GT(d.ftLastWriteTime.dwHighDateTime, 0x01d00000u);  // after 2015
  nt::test::arm_last_error();
  EXPECT_FALSE(FindNextFileA(h, &d));
  EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES);
  EXPECT_TRUE(FindClose(h));
  nt::test::arm_last_error();
  // The handle was closed just above, so a second close has to be refused.
  EXPECT_FALSE(FindClose(h));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);

  WIN32_FIND_DATAW w;
  h = FindFirstFileW(L"C:\\F\\s*", &w);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_EQ(nt::to_utf8(nt::wide_view(w.cFileName)), "Sub");
  EXPECT_EQ(w.dwFileAttributes, DWORD{FILE_ATTRIBUTE_DIRECTORY});
  nt::test::arm_last_error();
  EXPECT_FALSE(FindNextFileW(h, &w));
  EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES);
  FindClose(h);
}

// Host symbolic links show as Windows links do: what they point to plus the
// reparse point bit, and removing a directory link leaves its target alone.
TEST_F(FindTest, SymbolicLinksAreReparsePoints) {
  std::filesystem::create_directory_symlink(host("C:\\F\\Sub"), host("C:\\F\\dirlink"));
  std::filesystem::create_symlink(host("C:\\F\\ab"), host("C:\\F\\filelink"));
  // Nothing ever creates C:\F\gone, so this link has no target to take attributes from and is
  // expected to look like a plain file.
  std::filesystem::create_symlink(host("C:\\F\\gone"), host("C:\\F\\dangling"));
  struct Case {
    const char* name;
    DWORD attributes;
  } cases[] = {
      {"dirlink", FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT},
      {"filelink", FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_REPARSE_POINT},
      {"dangling", FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_REPARSE_POINT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = std::string("C:\\F\\") + c.name;
    // The direct query and the search must report the same attributes for a link.
    EXPECT_EQ(GetFileAttributesA(path.c_str()), c.attributes);
    WIN32_FIND_DATAA d;
    HANDLE h = FindFirstFileA(path.c_str(), &d);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(d.dwFileAttributes, c.attributes);
    FindClose(h);
  }
  nt::test::arm_last_error();
  // A link to a file is no directory, even though it carries the reparse point bit.
  EXPECT_FALSE(RemoveDirectoryA("C:\\F\\filelink"));
  EXPECT_EQ(GetLastError(), ERROR_DIRECTORY);
  ASSERT_TRUE(RemoveDirectoryA("C:\\F\\dirlink"));
  // is_symlink looks at the link itself without following it, so this shows that the link is gone
  // whatever became of its target.
  EXPECT_FALSE(std::filesystem::is_symlink(host("C:\\F\\dirlink")));
  EXPECT_TRUE(std::filesystem::is_directory(host("C:\\F\\Sub")));
  EXPECT_EQ(GetFileAttributesA("C:\\F\\Sub"), DWORD{FILE_ATTRIBUTE_DIRECTORY});
}

TEST_F(FindTest, EntriesDeletedDuringTheSearchAreSkipped) {
  WIN32_FIND_DATAA d;
  HANDLE h = FindFirstFileA("C:\\F\\*.txt", &d);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_STREQ(d.cFileName, "a.b.txt");
  // Deleted only after the search has begun: a.txt would have come next, so the search must pass
  // over it to B.TXT instead of returning a stale name or ending early.
  ASSERT_TRUE(DeleteFileA("C:\\F\\a.txt"));
  ASSERT_TRUE(FindNextFileA(h, &d));
  EXPECT_STREQ(d.cFileName, "B.TXT");
  FindClose(h);
}

}  // namespace
}  // namespace nt::test
