// Files through the Win32 calls: creation dispositions, reading and writing,
// share modes, copy, move, delayed operations, delete, temporary names,
// attributes, directories, free space and fault injection.
#include <sys/xattr.h>

#include <regex>

#include "file/internal.h"
#include "fixture.h"
#include "registry/internal.h"
#include "last_error.h"

namespace nt::test {
namespace {

using FileTest = MachineTest;

// Reads through the Win32 calls until a read succeeds with 0 bytes, which marks the end of the
// file. A failed open is returned as text, so a comparison with the expected content shows the
// error code.
std::string read_all(const char* path) {
  HANDLE h = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return "<error " + std::to_string(GetLastError()) + ">";
  std::string out;
  char buf[4096];
  DWORD got = 0;
  while (ReadFile(h, buf, sizeof buf, &got, nullptr) && got) out.append(buf, got);
  CloseHandle(h);
  return out;
}

// Each disposition meets an existing and a missing file. The last error matters on success as
// well: CREATE_ALWAYS and OPEN_ALWAYS open an existing file and still report ERROR_ALREADY_EXISTS.
// Disposition 0 is invalid and must leave the old content alone.
TEST_F(FileTest, CreationDispositions) {
  struct Case {
    DWORD disposition;
    bool exists;
    bool opens;
    DWORD error;  // last error after the call
    const char* content;  // afterwards
  } cases[] = {
      {CREATE_NEW, true, false, ERROR_FILE_EXISTS, "old"},
      {CREATE_NEW, false, true, ERROR_SUCCESS, ""},
      {CREATE_ALWAYS, true, true, ERROR_ALREADY_EXISTS, ""},
      {CREATE_ALWAYS, false, true, ERROR_SUCCESS, ""},
      {OPEN_EXISTING, true, true, ERROR_SUCCESS, "old"},
      {OPEN_EXISTING, false, false, ERROR_FILE_NOT_FOUND, nullptr},
      {OPEN_ALWAYS, true, true, ERROR_ALREADY_EXISTS, "old"},
      {OPEN_ALWAYS, false, true, ERROR_SUCCESS, ""},
      {TRUNCATE_EXISTING, true, true, ERROR_SUCCESS, ""},
      {TRUNCATE_EXISTING, false, false, ERROR_FILE_NOT_FOUND, nullptr},
      {0, true, false, ERROR_INVALID_PARAMETER, "old"},
  };
  for (const Case& c : cases) {
    // Cleans up on the host side, so the starting state does not depend on the calls under test.
    // Removing a file that is not there is no error.
    std::filesystem::remove(host("C:\\d.txt"));
    if (c.exists) put("C:\\d.txt", "old");
    nt::test::arm_last_error();
    HANDLE h = CreateFileA("C:\\d.txt", GENERIC_READ | GENERIC_WRITE, 0, nullptr, c.disposition, 0, nullptr);
    SCOPED_TRACE(testing::Message() << "disposition " << c.disposition << (c.exists ? " existing" : " missing"));
    EXPECT_EQ(h != INVALID_HANDLE_VALUE, c.opens);
    EXPECT_EQ(GetLastError(), c.error);
    if (h != INVALID_HANDLE_VALUE) {
      EXPECT_TRUE(CloseHandle(h));
    }
    // A null content means that the failed open must not have created the file.
    if (c.content) {
      EXPECT_EQ(get("C:\\d.txt"), c.content);
    } else {
      EXPECT_FALSE(exists("C:\\d.txt"));
    }
  }
}

TEST_F(FileTest, ReadWriteAndFilePointer) {
  HANDLE h = CreateFileA("C:\\rw.bin", GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  DWORD n = 0;
  ASSERT_TRUE(WriteFile(h, "hello world", 11, &n, nullptr));
  EXPECT_EQ(n, 11u);
  // Starts at 7 so that the 0 expected below can only have been written by the call.
  DWORD high = 7;
  EXPECT_EQ(GetFileSize(h, &high), 11u);
  EXPECT_EQ(high, 0u);

  // The rows run on one handle and build on each other. The file has 11 bytes: -11 from the end
  // gives 0, reading hello moves the pointer to 5, and 1 from there gives 6.
  struct Seek {
    LONG distance;
    DWORD method;
    DWORD result;
    const char* next;  // the next 5 bytes read
  } seeks[] = {
      {6, FILE_BEGIN, 6, "world"},
      {-11, FILE_END, 0, "hello"},
      {1, FILE_CURRENT, 6, "world"},
      {-5, FILE_END, 6, "world"},
  };
  for (const Seek& s : seeks) {
    EXPECT_EQ(SetFilePointer(h, s.distance, nullptr, s.method), s.result);
    // Larger than the 5 bytes asked for, so that anything written past the count returned is
    // noticed.
    CanaryBuffer buf(8);
    ASSERT_TRUE(ReadFile(h, buf.data(), 5, &n, nullptr));
    EXPECT_EQ(buf.text(n), s.next);
    EXPECT_TRUE(buf.untouched_past(n));
  }
  // At the end a read succeeds with nothing.
  char buf[4];
  EXPECT_TRUE(ReadFile(h, buf, sizeof buf, &n, nullptr));
  EXPECT_EQ(n, 0u);
  nt::test::arm_last_error();
  // The pointer stands at 11 after the last read, so -20 would lead to -9.
  EXPECT_EQ(SetFilePointer(h, -20, nullptr, FILE_CURRENT), INVALID_SET_FILE_POINTER);
  EXPECT_EQ(GetLastError(), ERROR_NEGATIVE_SEEK);
  LONG hi = 1;  // 4 GiB + 2: beyond 32 bits with the high part
  nt::test::arm_last_error();
  // The target is 1 * 2^32 + 2: the return value carries the low half, 2, and hi the high half, 1.
  // A low half can look like the failure value in general, which is why the last error is checked
  // too.
  EXPECT_EQ(SetFilePointer(h, 2, &hi, FILE_BEGIN), 2u);
  EXPECT_EQ(hi, 1);
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  EXPECT_TRUE(CloseHandle(h));
  nt::test::arm_last_error();
  // The first close ended the handle, so a second close and a later read must both report it as
  // invalid.
  EXPECT_FALSE(CloseHandle(h));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  nt::test::arm_last_error();
  EXPECT_FALSE(ReadFile(h, buf, 1, &n, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);

  HANDLE r = CreateFileA("C:\\rw.bin", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  nt::test::arm_last_error();
  // The access asked for at open time binds the handle: one opened for reading cannot write, and
  // the one below opened for writing cannot read.
  EXPECT_FALSE(WriteFile(r, "x", 1, &n, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  CloseHandle(r);
  HANDLE w = CreateFileA("C:\\rw.bin", GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  nt::test::arm_last_error();
  EXPECT_FALSE(ReadFile(w, buf, 1, &n, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  CloseHandle(w);
}

// Each row opens the same file twice and says whether the second open may join the first. The
// share mode of either side can refuse: a first open with R and SR blocks a writer, and a second
// open with share 0 is blocked by the reader already there.
TEST_F(FileTest, ShareModesInsideOneProcess) {
  put("C:\\s.txt", "data");
  constexpr DWORD R = GENERIC_READ, W = GENERIC_WRITE, SR = FILE_SHARE_READ, SW = FILE_SHARE_WRITE,
                  SD = FILE_SHARE_DELETE;
  struct Case {
    DWORD access1, share1, access2, share2;
    bool second_opens;
  } cases[] = {
      {R, SR, R, SR, true},
      {R, SR, W, SR | SW, false},      // the first does not share writing
      {W, SR, R, SR | SW, true},
      {W, SR, W, SR | SW, false},
      {R, SR | SW, W, SR, true},
      {R, 0, R, SR, false},            // exclusive
      {R, SR, R, 0, false},            // the second would exclude the first's reading
      {0, 0, R | W, 0, true},          // an attribute-only open takes no part
      {R, SR | SW | SD, W, SR | SW | SD, true},
  };
  for (const Case& c : cases) {
    // The first handle stays open during the second call, and both are closed before the next row,
    // so no restriction is carried along.
    HANDLE a = CreateFileA("C:\\s.txt", c.access1, c.share1, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(a, INVALID_HANDLE_VALUE);
    nt::test::arm_last_error();
    HANDLE b = CreateFileA("C:\\s.txt", c.access2, c.share2, nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_EQ(b != INVALID_HANDLE_VALUE, c.second_opens)
        << std::hex << c.access1 << "/" << c.share1 << " then " << c.access2 << "/" << c.share2;
    if (b == INVALID_HANDLE_VALUE) {
      EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    }
    else CloseHandle(b);
    CloseHandle(a);
  }
  // Closing the handle ends its restriction.
  HANDLE only = CreateFileA("C:\\s.txt", R, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  nt::test::arm_last_error();
  // Deleting needs every open handle to share deletion. A reader with share mode 0 prevents it;
  // the next handle, opened with SR and SD, does not.
  EXPECT_FALSE(DeleteFileA("C:\\s.txt"));
  EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
  CloseHandle(only);
  HANDLE shared = CreateFileA("C:\\s.txt", R, SR | SD, nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_TRUE(DeleteFileA("C:\\s.txt"));
  // The file name is already gone here; the handle must still close normally.
  CloseHandle(shared);
}

TEST_F(FileTest, MovingAFileInUseKeepsTheOpenHandle) {
  // How a hotfix replaces a file a running program holds open.
  put("C:\\WINNT\\system32\\inuse.dll", "old");
  // FILE_SHARE_DELETE is what allows the move below while this handle is open.
  HANDLE h = CreateFileA("C:\\WINNT\\system32\\inuse.dll", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_TRUE(MoveFileA("C:\\WINNT\\system32\\inuse.dll", "C:\\WINNT\\system32\\HFX1.tmp"));
  put("C:\\WINNT\\system32\\new.dll", "new");
  // The old name is free after the move, so this makes a new file and leaves the one behind the
  // handle untouched.
  EXPECT_TRUE(CopyFileA("C:\\WINNT\\system32\\new.dll", "C:\\WINNT\\system32\\inuse.dll", FALSE));
  char buf[4] = {};
  DWORD n = 0;
  // The handle belongs to the file and not to its name: it still reads the old bytes, which now
  // live under HFX1.tmp.
  EXPECT_TRUE(ReadFile(h, buf, 3, &n, nullptr));
  EXPECT_STREQ(buf, "old");
  CloseHandle(h);
  EXPECT_EQ(get("C:\\WINNT\\system32\\inuse.dll"), "new");
  EXPECT_EQ(get("C:\\WINNT\\system32\\HFX1.tmp"), "old");
}

// Covers a new target, replacement and refusal. A read-only target is never overwritten, and a
// hidden one only if the source is hidden as well. A refused copy must leave the target's old
// content in place.
TEST_F(FileTest, CopyFile) {
  struct Case {
    const char* name;
    const char* target_content;  // nullptr: no target before
    DWORD target_attributes;     // set on the target before
    DWORD source_attributes;
    BOOL fail_if_exists;
    DWORD error;  // 0: success
  } cases[] = {
      {"new target", nullptr, 0, FILE_ATTRIBUTE_NORMAL, TRUE, 0},
      {"replace", "old", FILE_ATTRIBUTE_NORMAL, FILE_ATTRIBUTE_NORMAL, FALSE, 0},
      {"fail if exists", "old", FILE_ATTRIBUTE_NORMAL, FILE_ATTRIBUTE_NORMAL, TRUE, ERROR_FILE_EXISTS},
      {"read-only target", "old", FILE_ATTRIBUTE_READONLY, FILE_ATTRIBUTE_NORMAL, FALSE, ERROR_ACCESS_DENIED},
      {"hidden target, plain source", "old", FILE_ATTRIBUTE_HIDDEN, FILE_ATTRIBUTE_NORMAL, FALSE, ERROR_ACCESS_DENIED},
      {"hidden target, hidden source", "old", FILE_ATTRIBUTE_HIDDEN, FILE_ATTRIBUTE_HIDDEN, FALSE, 0},
      {"attributes copied", nullptr, 0, FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_SYSTEM,
       FALSE, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Removing the directory from the host clears files that a previous row made read-only or
    // hidden, which DeleteFileA could refuse.
    std::filesystem::remove_all(m.drive_c() / "cp");
    ASSERT_TRUE(CreateDirectoryA("C:\\cp", nullptr));
    put("C:\\cp\\src.txt", "source bytes");
    ASSERT_TRUE(SetFileAttributesA("C:\\cp\\src.txt", c.source_attributes));
    if (c.target_content) {
      put("C:\\cp\\dst.txt", c.target_content);
      ASSERT_TRUE(SetFileAttributesA("C:\\cp\\dst.txt", c.target_attributes));
    }
    nt::test::arm_last_error();
    // The directory is spelled CP here and cp elsewhere, so the copy also has to find it without
    // regard to case.
    BOOL ok = CopyFileA("C:\\cp\\src.txt", "C:\\CP\\dst.txt", c.fail_if_exists);
    EXPECT_EQ(ok, c.error == 0);
    if (c.error) {
      EXPECT_EQ(GetLastError(), c.error);
      EXPECT_EQ(get("C:\\cp\\dst.txt"), c.target_content ? c.target_content : "");
    } else {
      EXPECT_EQ(get("C:\\cp\\dst.txt"), "source bytes");
      // The copy takes the source's attributes, loses NORMAL and gains ARCHIVE. Hidden, read-only
      // and system together are 0x7, so the target shows 0x27; a plain source gives 0x20.
      DWORD expected = (c.source_attributes & ~DWORD{FILE_ATTRIBUTE_NORMAL}) | FILE_ATTRIBUTE_ARCHIVE;
      EXPECT_EQ(GetFileAttributesA("C:\\cp\\dst.txt"), expected);
      // A copy keeps the source's modification time instead of getting a fresh one.
      EXPECT_EQ(std::filesystem::last_write_time(host("C:\\cp\\src.txt")),
                std::filesystem::last_write_time(host("C:\\cp\\dst.txt")));
    }
  }
  nt::test::arm_last_error();
  EXPECT_FALSE(CopyFileA("C:\\nothing.txt", "C:\\x.txt", FALSE));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

// MoveFileA, and MoveFileExA without the replace flag, refuse an existing target. With the flag
// the target is replaced unless it is read-only.
TEST_F(FileTest, MoveFile) {
  struct Case {
    const char* name;
    bool target_exists;
    DWORD target_attributes;
    DWORD flags;
    bool ex;  // MoveFileExA rather than MoveFileA
    DWORD error;
  } cases[] = {
      {"to a new name", false, 0, 0, false, 0},
      {"onto an existing file", true, FILE_ATTRIBUTE_NORMAL, 0, false, ERROR_ALREADY_EXISTS},
      {"onto an existing file, no flags", true, FILE_ATTRIBUTE_NORMAL, 0, true, ERROR_ALREADY_EXISTS},
      {"replacing", true, FILE_ATTRIBUTE_NORMAL, MOVEFILE_REPLACE_EXISTING, true, 0},
      {"replacing a read-only file", true, FILE_ATTRIBUTE_READONLY, MOVEFILE_REPLACE_EXISTING, true,
       ERROR_ACCESS_DENIED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(m.drive_c() / "mv");
    ASSERT_TRUE(CreateDirectoryA("C:\\mv", nullptr));
    put("C:\\mv\\a.txt", "A");
    if (c.target_exists) {
      put("C:\\mv\\b.txt", "B");
      SetFileAttributesA("C:\\mv\\b.txt", c.target_attributes);
    }
    nt::test::arm_last_error();
    // The extended form names the target as MV\B.TXT, so an existing b.txt must be recognised
    // under a different spelling.
    BOOL ok = c.ex ? MoveFileExA("C:\\mv\\a.txt", "C:\\MV\\B.TXT", c.flags) : MoveFileA("C:\\mv\\a.txt", "C:\\mv\\b.txt");
    EXPECT_EQ(ok, c.error == 0);
    if (c.error) {
      EXPECT_EQ(GetLastError(), c.error);
      // A refused move must lose nothing: source and target both keep their content.
      EXPECT_EQ(get("C:\\mv\\a.txt"), "A");
      EXPECT_EQ(get("C:\\mv\\b.txt"), "B");
    } else {
      EXPECT_FALSE(exists("C:\\mv\\a.txt"));
      EXPECT_EQ(read_all("C:\\mv\\b.txt"), "A");
    }
  }
  nt::test::arm_last_error();
  EXPECT_FALSE(MoveFileA("C:\\mv\\none.txt", "C:\\mv\\x.txt"));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  // A change of case only renames the file.
  put("C:\\mv\\lower.txt", "l");
  // Source and target find the same file when case is ignored, yet this must not be refused as a
  // move onto an existing file.
  EXPECT_TRUE(MoveFileA("C:\\mv\\lower.txt", "C:\\mv\\LOWER.TXT"));
  // Asked of the host directly, because a Windows lookup would accept either spelling and could
  // not show that the name really changed.
  EXPECT_TRUE(std::filesystem::exists(m.drive_c() / "mv" / "LOWER.TXT"));
  EXPECT_FALSE(std::filesystem::exists(m.drive_c() / "mv" / "lower.txt"));
}

// A delayed move or deletion is only recorded in the registry. The test follows the records
// through replacement, order, refused flags and a caller without administrator rights.
TEST_F(FileTest, DelayedOperationsAreRegistryValues) {
  put("C:\\WINNT\\HFXA.tmp", "x");
  // A null destination stands for deletion at the next start.
  ASSERT_TRUE(MoveFileExA("C:\\WINNT\\HFXA.tmp", nullptr, MOVEFILE_DELAY_UNTIL_REBOOT));
  // Nothing puts b.dll in place first; registering the move does not depend on it.
  ASSERT_TRUE(MoveFileExA("C:\\WINNT\\b.dll", "C:\\WINNT\\c.dll", MOVEFILE_DELAY_UNTIL_REBOOT));
  // The same source (in any case) replaces its entry and keeps its place.
  ASSERT_TRUE(MoveFileExA("c:\\winnt\\hfxa.tmp", "C:\\WINNT\\kept.tmp",
                          MOVEFILE_DELAY_UNTIL_REBOOT | MOVEFILE_REPLACE_EXISTING));
  std::vector<nt::file::PendingOperation> ops = nt::file::pending_operations();
  // Three calls leave two entries, because the third names the source of the first again.
  ASSERT_EQ(ops.size(), 2u);
  // The entry keeps the spelling it was first registered with, although the later call wrote it in
  // lower case. Only its destination and replace flag are new.
  EXPECT_EQ(ops[0].source, "C:\\WINNT\\HFXA.tmp");
  EXPECT_EQ(ops[0].destination, "C:\\WINNT\\kept.tmp");
  EXPECT_TRUE(ops[0].replace);
  EXPECT_EQ(ops[1].source, "C:\\WINNT\\b.dll");
  EXPECT_EQ(ops[1].destination, "C:\\WINNT\\c.dll");
  // Nothing happens to the files before the restart.
  EXPECT_EQ(get("C:\\WINNT\\HFXA.tmp"), "x");
  // The source path serves as the value name under the pending key, which is how one source can
  // have only one entry.
  auto value = nt::registry::get_value(nt::file::kPendingKey, "C:\\WINNT\\b.dll");
  ASSERT_TRUE(value);
  // Type 1 is REG_SZ.
  EXPECT_EQ(value->type, 1u);
  nt::test::arm_last_error();
  // Copying is not allowed together with a delay, so the combination is refused whatever the paths
  // are.
  EXPECT_FALSE(MoveFileExA("C:\\a", "C:\\b", MOVEFILE_DELAY_UNTIL_REBOOT | MOVEFILE_COPY_ALLOWED));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  // Registering one writes HKLM, which only Administrators may do.
  env.set("NT_TOKEN", "restricted");
  nt::test::arm_last_error();
  EXPECT_FALSE(MoveFileExA("C:\\WINNT\\d.dll", nullptr, MOVEFILE_DELAY_UNTIL_REBOOT));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  // Administrator rights come back before the final count, which shows that neither refused call
  // left an entry behind.
  env.unset("NT_TOKEN");
  EXPECT_EQ(nt::file::pending_operations().size(), 2u);
}

// The rows run in order on the same files: the first deletes plain.txt through another spelling,
// so the second finds it missing. A missing directory gives a different error from a missing file,
// and a directory cannot be deleted as a file.
TEST_F(FileTest, DeleteFile) {
  put("C:\\del\\plain.txt", "x");
  put("C:\\del\\ro.txt", "x");
  ASSERT_TRUE(SetFileAttributesA("C:\\del\\ro.txt", FILE_ATTRIBUTE_READONLY));
  struct Case {
    const char* path;
    DWORD error;
  } cases[] = {
      {"C:\\del\\PLAIN.txt", 0},
      {"C:\\del\\plain.txt", ERROR_FILE_NOT_FOUND},
      {"C:\\del\\ro.txt", ERROR_ACCESS_DENIED},
      {"C:\\del", ERROR_ACCESS_DENIED},
      {"C:\\nodir\\x.txt", ERROR_PATH_NOT_FOUND},
  };
  for (const Case& c : cases) {
    nt::test::arm_last_error();
    EXPECT_EQ(DeleteFileA(c.path), c.error == 0) << c.path;
    if (c.error) {
      EXPECT_EQ(GetLastError(), c.error) << c.path;
    }
  }
  EXPECT_TRUE(exists("C:\\del\\ro.txt"));
}

// With number 0 the call picks a free name and creates the empty file. With any other number it
// only builds the name.
TEST_F(FileTest, TempFileNames) {
  char a[MAX_PATH], b[MAX_PATH];
  // Only the first three letters of the prefix are used, so HFXLONG becomes HFX. The call below
  // ends its directory in a backslash, which must not be doubled in the result.
  UINT na = GetTempFileNameA("C:\\WINNT\\TEMP", "HFXLONG", 0, a);
  UINT nb = GetTempFileNameA("C:\\WINNT\\TEMP\\", "HFX", 0, b);
  ASSERT_NE(na, 0u);
  ASSERT_NE(nb, 0u);
  std::regex form(R"(C:\\WINNT\\TEMP\\HFX[0-9A-F]{1,4}\.tmp)");
  EXPECT_TRUE(std::regex_match(a, form)) << a;
  EXPECT_TRUE(std::regex_match(b, form)) << b;
  EXPECT_STRNE(a, b);
  char hex[8];
  std::snprintf(hex, sizeof hex, "%X", na);
  // The returned number is the one in the name, in upper case hexadecimal without leading zeros.
  EXPECT_EQ(std::string(a), std::string("C:\\WINNT\\TEMP\\HFX") + hex + ".tmp");
  EXPECT_EQ(read_all(a), "");  // created, empty
  EXPECT_EQ(read_all(b), "");

  CanaryBuffer given(MAX_PATH);
  EXPECT_EQ(GetTempFileNameA("C:\\WINNT", "ab", 0x1A2B, given.data()), 0x1A2Bu);
  EXPECT_STREQ(given.data(), "C:\\WINNT\\ab1A2B.tmp");
  // sizeof counts the terminator, so nothing may be written after the end of the string.
  EXPECT_TRUE(given.untouched_past(sizeof "C:\\WINNT\\ab1A2B.tmp"));
  char c[MAX_PATH];
  EXPECT_FALSE(exists("C:\\WINNT\\ab1A2B.tmp"));  // a given number creates nothing
  nt::test::arm_last_error();
  // A missing directory is reported as ERROR_DIRECTORY here, not as ERROR_PATH_NOT_FOUND.
  EXPECT_EQ(GetTempFileNameA("C:\\nodir", "HFX", 0, c), 0u);
  EXPECT_EQ(GetLastError(), ERROR_DIRECTORY);
}

// Read-only lives in the write bits of the host mode; the other attributes are stored as
// hexadecimal text in an extended attribute. Read-only alone therefore stores 0x0, and system with
// archive stores 0x4 + 0x20 = 0x24. Each row checks the Windows view and both host records.
TEST_F(FileTest, AttributesRoundTripThroughModeAndExtendedAttribute) {
  put("C:\\attr.txt", "x");
  EXPECT_EQ(GetFileAttributesA("C:\\attr.txt"), DWORD{FILE_ATTRIBUTE_ARCHIVE});  // written by the host
  struct Case {
    DWORD set;
    DWORD get;
    const char* xattr;
    bool writable;
  } cases[] = {
      {FILE_ATTRIBUTE_READONLY, FILE_ATTRIBUTE_READONLY, "0x0", false},
      {FILE_ATTRIBUTE_HIDDEN, FILE_ATTRIBUTE_HIDDEN, "0x2", true},
      {FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE, FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE, "0x24", true},
      {FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_READONLY,
       FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_READONLY, "0x6", false},
      {FILE_ATTRIBUTE_NORMAL, FILE_ATTRIBUTE_NORMAL, "0x0", true},
      {FILE_ATTRIBUTE_ARCHIVE, FILE_ATTRIBUTE_ARCHIVE, "0x20", true},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(SetFileAttributesA("C:\\ATTR.TXT", c.set)) << c.set;
    EXPECT_EQ(GetFileAttributesA("C:\\attr.txt"), c.get) << c.set;
    char buf[32] = {};
    // getxattr adds no terminator, so one byte of the zeroed buffer is held back to end the
    // string.
    ssize_t n = getxattr(host("C:\\attr.txt").c_str(), "user.DOSATTRIB", buf, sizeof buf - 1);
    ASSERT_GT(n, 0);
    EXPECT_STREQ(buf, c.xattr);
    struct stat st;
    ASSERT_EQ(stat(host("C:\\attr.txt").c_str(), &st), 0);
    // 0222 covers the write bits of owner, group and others, so a read-only file must have lost
    // all three.
    EXPECT_EQ((st.st_mode & 0222) != 0, c.writable) << c.set;
  }
  // A directory reports only the directory bit, without archive.
  EXPECT_EQ(GetFileAttributesA("C:\\WINNT"), DWORD{FILE_ATTRIBUTE_DIRECTORY});
  nt::test::arm_last_error();
  EXPECT_EQ(GetFileAttributesA("C:\\none"), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  // Created files carry what CreateFile asked for, plus archive.
  HANDLE h = CreateFileA("C:\\hidden.txt", GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                         FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  DWORD n = 0;
  // Read-only restricts later opens and not the handle that created the file; the open for writing
  // further down is refused.
  EXPECT_TRUE(WriteFile(h, "ok", 2, &n, nullptr));  // the creating handle may still write
  CloseHandle(h);
  EXPECT_EQ(GetFileAttributesA("C:\\hidden.txt"),
            DWORD{FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE});
  nt::test::arm_last_error();
  EXPECT_EQ(CreateFileA("C:\\hidden.txt", GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
}

// The rows form one sequence on a shared tree, so their order matters: Dir must exist before Sub
// can be made in it, and before the failing removals are tried.
TEST_F(FileTest, Directories) {
  struct Case {
    const char* op;
    const char* path;
    DWORD error;
  } cases[] = {
      {"mkdir", "C:\\Dir", 0},
      {"mkdir", "C:\\DIR", ERROR_ALREADY_EXISTS},
      {"mkdir", "C:\\no\\such", ERROR_PATH_NOT_FOUND},
      {"mkdir", "C:\\Dir\\Sub", 0},
      {"rmdir", "C:\\dir", ERROR_DIR_NOT_EMPTY},
      {"rmdir", "C:\\dir\\file.txt", ERROR_DIRECTORY},
      {"rmdir", "C:\\dir\\none", ERROR_FILE_NOT_FOUND},
      {"rmdir", "C:\\dir\\sub", 0},
  };
  for (const Case& c : cases) {
    // Matches only the rmdir row, since the mkdir rows spell the path differently. The file helps
    // to keep the directory from being empty, and the next row then tries to remove that file as
    // if it were a directory.
    if (std::string(c.path) == "C:\\dir") put("C:\\Dir\\file.txt", "x");
    nt::test::arm_last_error();
    BOOL ok = std::string(c.op) == "mkdir" ? CreateDirectoryA(c.path, nullptr) : RemoveDirectoryA(c.path);
    EXPECT_EQ(ok, c.error == 0) << c.op << " " << c.path;
    if (c.error) {
      EXPECT_EQ(GetLastError(), c.error) << c.op << " " << c.path;
    }
  }
  EXPECT_FALSE(exists("C:\\Dir\\Sub"));
}

// A directory opened with backup semantics and write access can be flushed
// (its entries made durable) but neither read nor written as a file.
TEST_F(FileTest, DirectoryHandlesFlushButHoldNoData) {
  ASSERT_TRUE(CreateDirectoryA("C:\\Dir", nullptr));
  put("C:\\Dir\\file.txt", "x");
  struct Case {
    DWORD access, flags, error;
  } cases[] = {
      {GENERIC_READ | GENERIC_WRITE, FILE_FLAG_BACKUP_SEMANTICS, 0},
      {GENERIC_WRITE, FILE_FLAG_BACKUP_SEMANTICS, 0},
      {GENERIC_READ, FILE_FLAG_BACKUP_SEMANTICS, ERROR_ACCESS_DENIED},  // flushing needs write access
      {GENERIC_WRITE, 0, ERROR_ACCESS_DENIED},                           // opening needs backup semantics
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.access << " " << c.flags);
    nt::test::arm_last_error();
    HANDLE h = CreateFileA("C:\\Dir", c.access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, c.flags, nullptr);
    // Without backup semantics the open itself must fail, so there is no handle for the checks
    // below.
    if (c.flags == 0) {
      EXPECT_EQ(h, INVALID_HANDLE_VALUE);
      EXPECT_EQ(GetLastError(), c.error);
      continue;
    }
    ASSERT_NE(h, INVALID_HANDLE_VALUE) << GetLastError();
    nt::test::arm_last_error();
    // Only write access allows the flush; the handle opened for reading is valid but gets
    // ERROR_ACCESS_DENIED.
    EXPECT_EQ(FlushFileBuffers(h), c.error == 0);
    if (c.error) {
      EXPECT_EQ(GetLastError(), c.error);
    }
    // Starts at 7 to prove that the failed write sets the count to 0.
    DWORD done = 7;
    char byte = 'y';
    EXPECT_FALSE(WriteFile(h, &byte, 1, &done, nullptr));
    EXPECT_EQ(done, 0u);
    EXPECT_TRUE(CloseHandle(h));
  }
  EXPECT_EQ(get("C:\\Dir\\file.txt"), "x");
  EXPECT_TRUE(DeleteFileA("C:\\Dir\\file.txt"));
  // Works only if the handles above were really released and the directory is empty again.
  EXPECT_TRUE(RemoveDirectoryA("C:\\Dir"));  // no handle keeps it
}

// A cap set for one drive limits the free space it reports, in clusters and in bytes, while other
// drives are unaffected. The host needs at least 1,000,000 free bytes for the exact figures to
// hold.
TEST_F(FileTest, FreeSpaceIsCappedPerDrive) {
  DWORD spc = 0, bps = 0, free_clusters = 0, total = 0;
  ASSERT_TRUE(GetDiskFreeSpaceA("C:\\", &spc, &bps, &free_clusters, &total));
  EXPECT_EQ(bps, 512u);
  uint64_t cluster = uint64_t{spc} * bps;
  ASSERT_GT(cluster, 0u);
  ASSERT_TRUE(nt::file::set_free_bytes_cap('C', 1'000'000));
  ASSERT_TRUE(GetDiskFreeSpaceA("C:\\", &spc, &bps, &free_clusters, &total));
  EXPECT_LE(uint64_t{free_clusters} * cluster, 1'000'000u);
  // The cap is rounded down to whole clusters, so less than one cluster may be missing. With
  // 4096-byte clusters, 244 fit and make 999,424 bytes.
  EXPECT_GT(uint64_t{free_clusters} * cluster, 1'000'000u - cluster);
  ULARGE_INTEGER caller{}, all{}, free_all{};
  ASSERT_TRUE(GetDiskFreeSpaceExA("C:\\WINNT", &caller, &all, &free_all));
  // This call counts bytes, so the cap appears exactly, without the rounding to clusters.
  EXPECT_EQ(caller.QuadPart, 1'000'000u);
  EXPECT_EQ(free_all.QuadPart, 1'000'000u);
  EXPECT_GE(all.QuadPart, caller.QuadPart);
  // Another drive keeps its real free space.
  ASSERT_TRUE(GetDiskFreeSpaceExA("Z:\\", &caller, nullptr, nullptr));
  EXPECT_GT(caller.QuadPart, 0u);
  nt::test::arm_last_error();
  // A drive letter with nothing behind it gives a path error.
  EXPECT_FALSE(GetDiskFreeSpaceA("Q:\\", &spc, &bps, &free_clusters, &total));
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
}

TEST_F(FileTest, InjectedFaultsFailTheNamedCall) {
  put("C:\\f.txt", "x");
  // #2 limits the first fault to the second CreateFileA call, and the number after the equals sign
  // is the error reported. CopyFileA has no count and fails on its first call here.
  env.set("NT_FAULTS", "CreateFileA#2=5,CopyFileA=112");
  struct Step {
    bool ok;
    // The third open succeeds again, so a counted fault fires once and does not stick.
    DWORD error;
  } steps[] = {{true, 0}, {false, ERROR_ACCESS_DENIED}, {true, 0}};
  for (const Step& s : steps) {
    nt::test::arm_last_error();
    HANDLE h = CreateFileA("C:\\f.txt", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_EQ(h != INVALID_HANDLE_VALUE, s.ok);
    if (!s.ok) {
      EXPECT_EQ(GetLastError(), s.error);
    }
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
  }
  nt::test::arm_last_error();
  EXPECT_FALSE(CopyFileA("C:\\f.txt", "C:\\g.txt", FALSE));
  EXPECT_EQ(GetLastError(), ERROR_DISK_FULL);
  // An injected failure must leave no target behind, not even an empty one.
  EXPECT_FALSE(exists("C:\\g.txt"));
}

}  // namespace
}  // namespace nt::test
