// Windows paths: full path names, case-insensitive resolution through the
// drive links, errors, and the current directory.
#include "fixture.h"
#include "last_error.h"

namespace nt::test {
namespace {

using PathTest = MachineTest;

// Each row gives the input, the absolute name expected for it and the text the file-part pointer
// must lead to. Surplus ".." is dropped at the drive root, "C:x" is taken against the current
// directory on C:, and trailing dots and blanks are cut from the last name. A name ending in a
// backslash has no file part, so the pointer must come back null.
TEST_F(PathTest, FullPathNames) {
  ASSERT_TRUE(SetCurrentDirectoryA("C:\\WINNT"));
  struct Case {
    const char* in;
    const char* full;
    const char* file_part;  // nullptr: none
  } cases[] = {
      {"C:\\a\\b", "C:\\a\\b", "b"},
      {"C:/a/b", "C:\\a\\b", "b"},
      {"C:\\a\\..\\..\\..\\b", "C:\\b", "b"},
      {"C:\\a\\.\\b\\.", "C:\\a\\b", "b"},
      {"C:\\a\\\\b", "C:\\a\\b", "b"},
      {"x.txt", "C:\\WINNT\\x.txt", "x.txt"},
      {"..\\x", "C:\\x", "x"},
      {"..\\..\\..\\x", "C:\\x", "x"},
      {"\\x", "C:\\x", "x"},
      {"C:x", "C:\\WINNT\\x", "x"},
      {"D:x", "D:\\x", "x"},
      {"C:\\a\\b. . ", "C:\\a\\b", "b"},
      {"C:\\a\\", "C:\\a\\", nullptr},
      {"system32/../system32/", "C:\\WINNT\\system32\\", nullptr},
      {"C:\\", "C:\\", nullptr},
      {"\\\\?\\C:\\a", "C:\\a", "a"},
  };
  // The case's input is streamed into each check so a failure names its row.
  for (const Case& c : cases) {
    CanaryBuffer buf(MAX_PATH);
    LPSTR part = nullptr;
    DWORD n = GetFullPathNameA(c.in, MAX_PATH, buf.data(), &part);
    EXPECT_EQ(n, std::string(c.full).size()) << c.in;
    EXPECT_STREQ(buf.data(), c.full) << c.in;
    // A successful call returns the length without the NUL, so n + 1 bytes may be written and the
    // rest of the canary must survive.
    EXPECT_TRUE(buf.untouched_past(n + 1)) << c.in;
    if (c.file_part) {
      ASSERT_NE(part, nullptr) << c.in;
      EXPECT_STREQ(part, c.file_part) << c.in;
    } else {
      EXPECT_EQ(part, nullptr) << c.in;
    }
  }
  CanaryBuffer small(16);
  // With too little room the result is the size needed, NUL included: "C:\WINNT\x.txt" has 14
  // characters, so sizeof gives 15. The successful "x.txt" row above returns 14.
  EXPECT_EQ(GetFullPathNameA("x.txt", 4, small.data(), nullptr), sizeof "C:\\WINNT\\x.txt");
  EXPECT_TRUE(small.untouched_past(4));
}

// Follows one directory tree through lookup, creation, renaming and removal, spelling the names in
// a different case from the one on disk.
TEST_F(PathTest, ComponentsMatchWithoutRegardToCase) {
  put("C:\\WINNT\\Profiles\\Drivers\\etc\\HOSTS", "127.0.0.1 localhost\n");
  // Every component after the drive differs in case from what was put, so each directory level has
  // to be matched, not just the file name.
  HANDLE h = CreateFileA("c:\\winnt\\PROFILES\\drivers\\ETC\\hosts", GENERIC_READ, FILE_SHARE_READ, nullptr,
                         OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE) << GetLastError();
  CanaryBuffer buf(64);
  DWORD got = 0;
  EXPECT_TRUE(ReadFile(h, buf.data(), static_cast<DWORD>(buf.size()), &got, nullptr));
  EXPECT_EQ(buf.text(got), "127.0.0.1 localhost\n");
  EXPECT_TRUE(buf.untouched_past(got));
  CloseHandle(h);

  // A new name keeps the case it was given; existing directories keep theirs.
  ASSERT_TRUE(write_all("c:\\winnt\\profiles\\NewFile.TXT", "x"));
  // The host file system is asked directly, since a Windows path would match in any case and could
  // not show which spelling was stored.
  EXPECT_TRUE(std::filesystem::exists(m.drive_c() / "WINNT" / "Profiles" / "NewFile.TXT"));
  ASSERT_TRUE(CreateDirectoryA("c:\\Winnt\\MixedCase", nullptr));
  EXPECT_TRUE(std::filesystem::is_directory(m.drive_c() / "WINNT" / "MixedCase"));
  // Right after a change the same directory still resolves in any case.
  EXPECT_NE(GetFileAttributesA("C:\\WINNT\\PROFILES\\newfile.txt"), INVALID_FILE_ATTRIBUTES);

  // A name resolved once follows renames made behind the program's back.
  std::filesystem::rename(m.drive_c() / "WINNT" / "Profiles", m.drive_c() / "WINNT" / "PROFILES");
  // Both renames change nothing but case. The lookup above resolved to Profiles/NewFile.TXT, so a
  // remembered host name would now lead nowhere, while a fresh look at the directories finds the
  // new spelling.
  std::filesystem::rename(m.drive_c() / "WINNT" / "PROFILES" / "NewFile.TXT",
                          m.drive_c() / "WINNT" / "PROFILES" / "newfile.txt");
  EXPECT_NE(GetFileAttributesA("C:\\WINNT\\PROFILES\\newfile.txt"), INVALID_FILE_ATTRIBUTES);
  // Removal is the opposite check: a remembered success must not outlive the file. The parent
  // directory still exists, so the error is about the file and not the path.
  std::filesystem::remove(m.drive_c() / "WINNT" / "PROFILES" / "newfile.txt");
  nt::test::arm_last_error();
  EXPECT_EQ(GetFileAttributesA("C:\\WINNT\\PROFILES\\newfile.txt"), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

// The error tells which part of the name failed. A missing last component gives
// ERROR_FILE_NOT_FOUND, while a missing directory, a file used as a directory or an unlinked drive
// gives ERROR_PATH_NOT_FOUND. Network names fail alike with either slash, and characters barred
// from names give ERROR_INVALID_NAME.
TEST_F(PathTest, ResolutionErrors) {
  put("C:\\WINNT\\file.txt", "x");
  struct Case {
    const char* path;
    DWORD error;
  } cases[] = {
      {"C:\\nodir\\x", ERROR_PATH_NOT_FOUND},
      {"C:\\WINNT\\nofile", ERROR_FILE_NOT_FOUND},
      {"C:\\WINNT\\file.txt\\x", ERROR_PATH_NOT_FOUND},
      {"\\\\server\\share\\x", ERROR_BAD_NETPATH},
      {"//server/share/x", ERROR_BAD_NETPATH},
      {"Q:\\x", ERROR_PATH_NOT_FOUND},
      {"C:\\WINNT\\a|b", ERROR_INVALID_NAME},
      {"C:\\WINNT\\x*", ERROR_INVALID_NAME},
      {"C:\\WINNT\\a\"b", ERROR_INVALID_NAME},
      {"", ERROR_PATH_NOT_FOUND},
  };
  for (const Case& c : cases) {
    nt::test::arm_last_error();
    // OPEN_EXISTING keeps a missing name an error; a creating disposition would make
    // C:\WINNT\nofile instead of reporting it.
    HANDLE h = CreateFileA(c.path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_EQ(h, INVALID_HANDLE_VALUE) << c.path;
    EXPECT_EQ(GetLastError(), c.error) << c.path;
  }
}

TEST_F(PathTest, DotDotStaysOnTheDrive) {
  // drive_c's parent holds the machine's registry: ".." must not reach it.
  EXPECT_EQ(GetFileAttributesA("C:\\..\\registry.db"), INVALID_FILE_ATTRIBUTES);
  // The name collapses to C:\registry.db, whose directory exists, so the file itself is what is
  // missing.
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  ASSERT_TRUE(write_all("C:\\..\\..\\escape.txt", "x"));
  EXPECT_TRUE(exists("C:\\escape.txt"));
  EXPECT_FALSE(std::filesystem::exists(m.root().parent_path() / "escape.txt"));
}

// The current directory is the host process's own, so the test moves it with chdir and expects the
// Windows call to translate it back, then goes the other way with SetCurrentDirectoryA.
TEST_F(PathTest, CurrentDirectoryMapsBackToDrives) {
  std::filesystem::create_directories(m.drive_c() / "WINNT" / "system32" / "Deep Dir");
  char buf[MAX_PATH];
  struct Case {
    std::filesystem::path host;
    std::string windows;
  } cases[] = {
      {m.drive_c() / "WINNT" / "system32" / "Deep Dir", "C:\\WINNT\\system32\\Deep Dir"},
      {m.drive_c(), "C:\\"},
      {m.root(), "Z:" + std::string(m.root().string()).replace(0, 0, "")},
  };
  // The machine's directory lies above drive_c, so C: cannot name it and Z: is expected. Its host
  // path needs its slashes turned: /tmp/m would become Z:\tmp\m.
  for (char& c : cases[2].windows)
    if (c == '/') c = '\\';
  for (const Case& c : cases) {
    ASSERT_EQ(chdir(c.host.c_str()), 0);
    CanaryBuffer dir(MAX_PATH);
    DWORD n = GetCurrentDirectoryA(MAX_PATH, dir.data());
    EXPECT_EQ(std::string(dir.data()), c.windows);
    EXPECT_EQ(n, c.windows.size());
    EXPECT_TRUE(dir.untouched_past(n + 1));
    CanaryBuffer tiny(8);
    // For "C:\" the success result is 3 and this one is 4, because the NUL counts in the size
    // needed.
    EXPECT_EQ(GetCurrentDirectoryA(2, tiny.data()), c.windows.size() + 1);  // too small: the size needed
    EXPECT_TRUE(tiny.untouched_past(2));
  }
  // Relative paths resolve against it.
  ASSERT_EQ(chdir((m.drive_c() / "WINNT").c_str()), 0);
  // The relative name is written from WINNT and read back by its absolute name, which proves where
  // it landed.
  ASSERT_TRUE(write_all("system32\\rel.txt", "r"));
  EXPECT_EQ(get("C:\\WINNT\\system32\\rel.txt"), "r");

  // The directory is found in any case, but its name is reported as the caller spelled it, with
  // only the slashes turned. After a plain chdir the host's spelling was reported instead.
  ASSERT_TRUE(SetCurrentDirectoryA("c:/winnt/SYSTEM32"));
  ASSERT_EQ(GetCurrentDirectoryA(sizeof buf, buf), std::string("c:\\winnt\\SYSTEM32").size());
  EXPECT_STREQ(buf, "c:\\winnt\\SYSTEM32");
  nt::test::arm_last_error();
  EXPECT_FALSE(SetCurrentDirectoryA("C:\\WINNT\\nowhere"));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  nt::test::arm_last_error();
  // The name exists but is a file, which is a different error from the missing name just above.
  EXPECT_FALSE(SetCurrentDirectoryA("C:\\WINNT\\system32\\rel.txt"));
  EXPECT_EQ(GetLastError(), ERROR_DIRECTORY);
}

// The link is made by running the ntsys command and must be seen by calls in this process. The
// last check masks the directory bit; INVALID_FILE_ATTRIBUTES has every bit set, so a failed
// lookup would also give a nonzero result there.
TEST_F(PathTest, DriveLinksAnAdministratorMadeAreFollowed) {
  TempDir elsewhere;
  write_file(elsewhere.path() / "Data" / "x.txt", "on D");
  RunResult r = m.ntsys({"drive", "D:", "--path", elsewhere.path().string()});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  HANDLE h = CreateFileA("d:\\DATA\\X.TXT", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE) << GetLastError();
  CanaryBuffer buf(8);
  DWORD got = 0;
  ReadFile(h, buf.data(), 4, &got, nullptr);
  CloseHandle(h);
  EXPECT_EQ(buf.text(got), "on D");
  EXPECT_TRUE(buf.untouched_past(got));
  // ".." stops at D:'s root, not at the host directory above it.
  EXPECT_EQ(GetFileAttributesA("D:\\..\\..\\Data\\x.txt") & FILE_ATTRIBUTE_DIRECTORY, 0u);
}

// Uses no machine fixture: NT_ROOT points at an empty directory, so there is nothing to resolve
// drives against.
TEST(MachineRoot, MissingMachineIsReportedOnceAndFailsCalls) {
  TempDir empty;
  EnvGuard env("NT_ROOT", empty.path().string());
  // Capture has to begin before the first call, because the message is expected once and would
  // otherwise be missed.
  testing::internal::CaptureStderr();
  nt::test::arm_last_error();
  EXPECT_EQ(GetFileAttributesA("C:\\WINNT"), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
  nt::test::arm_last_error();
  // A second failing call, this time one that would create a file. The whole captured text is
  // compared below, so a repeated message would fail the test.
  EXPECT_EQ(CreateFileA("C:\\x", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "NT_ROOT names " + empty.path().string() +
                     ", which holds no machine. Create one there with \"ntsys init\" (or unset NT_ROOT to use the "
                     "default machine).\n");
  // Neither call may leave anything behind in a directory that is not a machine.
  EXPECT_TRUE(std::filesystem::is_empty(empty.path()));
}

}  // namespace
}  // namespace nt::test
