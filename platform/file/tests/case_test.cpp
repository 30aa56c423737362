// One file per name: where a host directory holds names that differ in case
// alone, a Windows name reaches only the file it names.
#include <functional>
#include <map>

#include "fixture.h"
#include "last_error.h"

namespace nt::test {
namespace {

namespace fs = std::filesystem;

using CaseTest = MachineTest;

// The error these tests expect when a name matches several files by case alone and none of them
// exactly.
constexpr DWORD kAmbiguous = ERROR_FILE_EXISTS;

// The content a Windows name reads, or "<error N>".
std::string read_name(const std::string& path) {
  // A failed open comes back as text in the form error() builds, so one string comparison covers
  // both content and failure.
  HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return "<error " + std::to_string(GetLastError()) + ">";
  char buf[64] = {};
  DWORD got = 0;
  ReadFile(h, buf, sizeof buf - 1, &got, nullptr);
  CloseHandle(h);
  return std::string(buf, got);
}

std::string error(DWORD code) { return "<error " + std::to_string(code) + ">"; }

// Host files (relative to C:\data) -> content.
std::map<std::string, std::string> host_files(const fs::path& dir) {
  std::map<std::string, std::string> out;
  // Keys keep the host's own spelling, so a file renamed only in case shows up as a difference.
  // Directories themselves are not listed.
  for (auto& e : fs::recursive_directory_iterator(dir))
    if (e.is_regular_file()) out[fs::relative(e.path(), dir).string()] = read_file(e.path());
  return out;
}

// The rows pin the order of choice: an exact spelling first, then a single match that ignores
// case, and an error when several remain. Directories follow the same rule, as in DIR\F, where DIR
// is exact and F then finds its only candidate, f. The host file system must tell case apart for
// these files to exist side by side.
TEST_F(CaseTest, AnExactSpellingWinsAndSeveralOthersAreNeverChosen) {
  struct Case {
    std::vector<std::pair<const char*, const char*>> files;  // host name below C:\data -> content
    const char* name;                                         // asked below C:\data
    std::string expected;
  } cases[] = {
      {{{"x.dll", "lower"}, {"X.DLL", "upper"}}, "x.dll", "lower"},
      {{{"x.dll", "lower"}, {"X.DLL", "upper"}}, "X.DLL", "upper"},
      {{{"x.dll", "lower"}, {"X.DLL", "upper"}}, "X.dll", error(kAmbiguous)},
      {{{"x.dll", "lower"}, {"X.DLL", "upper"}, {"X.dll", "mixed"}}, "X.dll", "mixed"},
      {{{"X.DLL", "upper"}}, "x.dll", "upper"},
      {{{"Dir/f", "a"}, {"DIR/f", "b"}}, "Dir\\f", "a"},
      {{{"Dir/f", "a"}, {"DIR/f", "b"}}, "DIR\\F", "b"},
      {{{"Dir/f", "a"}, {"DIR/f", "b"}}, "dir\\f", error(kAmbiguous)},
  };
  int round = 0;
  for (const Case& c : cases) {
    // Each row gets a directory of its own, data1, data2 and so on, so neither files nor earlier
    // lookups carry over from the row before.
    fs::path dir = m.drive_c() / ("data" + std::to_string(++round));
    for (auto& [name, content] : c.files) write_file(dir / name, content);
    std::string path = "C:\\data" + std::to_string(round) + "\\" + c.name;
    EXPECT_EQ(read_name(path), c.expected) << path;
  }
}

// X.Dll matches x.dll and X.DLL equally well and neither exactly, so calls that read, write, move
// or delete through it must all fail with the same error.
TEST_F(CaseTest, ANameWithSeveralSpellingsChangesNothing) {
  write_file(m.drive_c() / "data" / "x.dll", "lower");
  write_file(m.drive_c() / "data" / "X.DLL", "upper");
  put("C:\\src.txt", "source");
  const std::string name = "C:\\data\\X.Dll";
  const struct {
    const char* what;
    std::function<BOOL()> run;
  } calls[] = {
      {"create always",
       [&] {
         HANDLE h = CreateFileA(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
         if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
         return h != INVALID_HANDLE_VALUE;
       }},
      {"open always",
       [&] {
         HANDLE h = CreateFileA(name.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, 0, nullptr);
         if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
         return h != INVALID_HANDLE_VALUE;
       nt::test::arm_last_error();
       }},
      {"attributes", [&] { return GetFileAttributesA(name.c_str()) != INVALID_FILE_ATTRIBUTES; }},
      {"set attributes", [&] { return SetFileAttributesA(name.c_str(), FILE_ATTRIBUTE_READONLY); }},
      {"copy onto", [&] { return CopyFileA("C:\\src.txt", name.c_str(), FALSE); }},
      {"copy from", [&] { return CopyFileA(name.c_str(), "C:\\copy.txt", FALSE); }},
      {"move", [&] { return MoveFileA(name.c_str(), "C:\\moved.txt"); }},
      {"move onto", [&] { return MoveFileExA("C:\\src.txt", name.c_str(), MOVEFILE_REPLACE_EXISTING); }},
      {"delete", [&] { return DeleteFileA(name.c_str()); }},
      {"make a directory", [&] { return CreateDirectoryA(name.c_str(), nullptr); }},
  };
  // Taken once after the setup and compared after every call: a stray copy.txt or moved.txt, a
  // missing source or changed content would all show.
  std::map<std::string, std::string> before = host_files(m.drive_c());
  for (const auto& c : calls) {
    EXPECT_FALSE(c.run()) << c.what;
    EXPECT_EQ(GetLastError(), kAmbiguous) << c.what;
    EXPECT_EQ(host_files(m.drive_c()), before) << c.what;
  }
}

TEST_F(CaseTest, CreatingAnotherSpellingOpensTheFileThatIsThere) {
  write_file(m.drive_c() / "data" / "X.DLL", "upper");
  ASSERT_TRUE(write_all("C:\\data\\x.dll", "rewritten"));
  // The content changes but the host name stays X.DLL; writing through another spelling must not
  // add a second file.
  EXPECT_EQ(host_files(m.drive_c() / "data"), (std::map<std::string, std::string>{{"X.DLL", "rewritten"}}));
  nt::test::arm_last_error();
  // A file blocks a directory of the same name even when both the directory part and the last part
  // are spelled differently.
  EXPECT_FALSE(CreateDirectoryA("C:\\DATA\\x.dll", nullptr));
  EXPECT_EQ(GetLastError(), DWORD{ERROR_ALREADY_EXISTS});
}

// A lone X.DLL normally answers to x.dll, as the table above shows. Once this process has moved or
// deleted the exact x.dll, however, the name must count as missing; otherwise the next write would
// land in the other file.
TEST_F(CaseTest, ANameMovedAsideDoesNotPassToItsOtherSpelling) {
  // As a hotfix replaces x.dll: moved aside, then written anew.
  write_file(m.drive_c() / "data" / "x.dll", "old x");
  write_file(m.drive_c() / "data" / "X.DLL", "other");
  ASSERT_TRUE(MoveFileExA("C:\\data\\x.dll", "C:\\data\\HFX1.tmp", MOVEFILE_REPLACE_EXISTING));
  nt::test::arm_last_error();
  EXPECT_EQ(GetFileAttributesA("C:\\data\\x.dll"), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetLastError(), DWORD{ERROR_FILE_NOT_FOUND});
  // Must create a new x.dll beside X.DLL rather than overwrite X.DLL, which the final comparison
  // checks through the content "other".
  ASSERT_TRUE(CopyFileA("C:\\data\\HFX1.tmp", "C:\\data\\x.dll", FALSE));
  ASSERT_TRUE(write_all("C:\\data\\x.dll", "new x"));
  // The same after a deletion.
  ASSERT_TRUE(DeleteFileA("C:\\data\\HFX1.tmp"));
  write_file(m.drive_c() / "data" / "hfx1.TMP", "other temp");
  write_file(m.drive_c() / "data" / "HFX1.tmp", "temp");
  // Confirms that the exact spelling is found before it is deleted, so the failure afterwards
  // comes from the deletion.
  ASSERT_EQ(read_name("C:\\data\\HFX1.tmp"), "temp");
  ASSERT_TRUE(DeleteFileA("C:\\data\\HFX1.tmp"));
  EXPECT_EQ(read_name("C:\\data\\HFX1.tmp"), error(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(host_files(m.drive_c() / "data"),
            (std::map<std::string, std::string>{{"x.dll", "new x"}, {"X.DLL", "other"}, {"hfx1.TMP", "other temp"}}));
}

TEST_F(CaseTest, ANameResolvedBeforeGivesWayToItsExactSpelling) {
  write_file(m.drive_c() / "data" / "x.dll", "lower");
  // This first lookup finds x.dll for X.DLL. The later reads fail if that answer is still used
  // after a real X.DLL has appeared.
  EXPECT_EQ(read_name("C:\\data\\X.DLL"), "lower");
  // Made behind the program's back: the exact spelling now wins, and a third
  // spelling has two files to choose from.
  write_file(m.drive_c() / "data" / "X.DLL", "upper");
  EXPECT_EQ(read_name("C:\\data\\X.DLL"), "upper");
  EXPECT_EQ(read_name("C:\\data\\x.dll"), "lower");
  EXPECT_EQ(read_name("C:\\data\\X.Dll"), error(kAmbiguous));
  // Spelling the directory differently does not disturb the exact match on the file name.
  EXPECT_EQ(read_name("C:\\DATA\\x.dll"), "lower");
}

}  // namespace
}  // namespace nt::test
