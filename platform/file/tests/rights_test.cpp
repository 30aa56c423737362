// System files belong to Administrators: everyone reads, and only
// Administrators change the root of the system drive, %SystemRoot% (but its
// TEMP) and the machine's own files, by whatever name they are reached.
#include <sys/stat.h>
#include <sys/xattr.h>

#include <algorithm>
#include <functional>
#include <map>

#include "file/internal.h"
#include "fixture.h"
#include "last_error.h"

namespace nt::test {
namespace {

namespace fs = std::filesystem;

// Every entry below `dir`: its mode, link target, bytes and DOS attributes.
void snapshot_into(const fs::path& dir, std::map<std::string, std::string>& out) {
  // The error code overloads end the walk on a failure instead of throwing out of the test.
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    const fs::path& p = it->path();
    // Matches by prefix, so files named after the store with a suffix are skipped as well.
    if (p.filename().string().rfind("registry.db", 0) == 0) continue;  // the store changes by reading
    struct stat st;
    // lstat describes a link itself, so replacing a link or pointing it elsewhere shows up as a
    // change.
    if (lstat(p.c_str(), &st) != 0) continue;
    std::string entry = std::to_string(st.st_mode);
    if (S_ISLNK(st.st_mode)) entry += " -> " + fs::read_symlink(p).string();
    if (S_ISREG(st.st_mode)) entry += " " + read_file(p);
    char attr[32] = {};
    // getxattr would follow a link and report its target, so links are left out. One byte of the
    // zeroed buffer is held back to keep the text terminated.
    if (!S_ISLNK(st.st_mode) && getxattr(p.c_str(), "user.DOSATTRIB", attr, sizeof attr - 1) > 0) entry += attr;
    // Keyed by path, so creating, deleting or renaming an entry changes the map just as editing
    // one does.
    out[p.string()] = entry;
  }
}

// Builds a machine with system files, open places and several second names for the same files, so
// the tests can tell a rule about the file reached from a rule about the name used.
class RightsTest : public MachineTest {
 protected:
  // The tree is laid out before a test sets NT_TOKEN, so the restricted token does not affect the
  // setup.
  void SetUp() override {
    MachineTest::SetUp();
    put("C:\\boot.ini", "[boot loader]\r\n");
    put("C:\\WINNT\\system32\\x.dll", "system file");
    put("C:\\WINNT\\TEMP\\t.txt", "temporary");
    put("C:\\Users\\bob\\notes.txt", "bob's");
    fs::create_directories(m.drive_c() / "WINNT" / "old");
    fs::create_directories(m.drive_c() / "Empty");
    write_file(m.root() / "machine.ini", "[security]\n");
    write_file(other.path() / "d.txt", "on D");
    // D: is another host directory; S: reaches %SystemRoot% by a second name;
    // a link in TEMP leads to a system file.
    fs::create_symlink(other.path(), m.root() / "dosdevices" / "d:");
    // With this link S:\system32\x.dll and C:\WINNT\system32\x.dll are one file, and a check of
    // the drive letter alone would miss that.
    fs::create_symlink(m.drive_c() / "WINNT", m.root() / "dosdevices" / "s:");
    fs::create_symlink(m.drive_c() / "WINNT" / "system32" / "x.dll", m.drive_c() / "WINNT" / "TEMP" / "sys.lnk");
    // This link's target does not exist. Writing through it would create a file in system32,
    // although the name used lies in TEMP.
    fs::create_symlink(m.drive_c() / "WINNT" / "system32" / "new.dll", m.drive_c() / "WINNT" / "TEMP" / "new.lnk");
  }

  // The machine's directory as a Windows path (through Z:).
  std::string machine(const char* name) const { return nt::file::windows_path_of((m.root() / name).string()); }

  // Two walks are needed because the directory iterator does not descend through the d: link into
  // the other tree.
  std::map<std::string, std::string> snapshot() const {
    std::map<std::string, std::string> out;
    snapshot_into(m.root(), out);
    snapshot_into(other.path(), out);
    return out;
  }

  // The host directory behind D:, outside the machine's own tree.
  TempDir other;
};

// FALSE with the last error, or TRUE; a handle that opened is closed again.
BOOL opened(HANDLE h) {
  if (h == INVALID_HANDLE_VALUE) return FALSE;
  CloseHandle(h);
  return TRUE;
}

// Shares reading and closes at once, so what is tested is whether the open is granted. The
// disposition decides whether granting it would also create or truncate the file.
BOOL open_file(const std::string& path, DWORD access, DWORD disposition, DWORD flags = 0) {
  return opened(CreateFileA(path.c_str(), access, FILE_SHARE_READ, nullptr, disposition, flags, nullptr));
}

BOOL temp_name(const std::string& dir) {
  char name[MAX_PATH];
  // The zero makes the call choose a number and create the file, so success means the directory
  // was changed and not merely that a name was found.
  return GetTempFileNameA(dir.c_str(), "HFX", 0, name) != 0;
}

// One attempted change. The text appears in failure messages and is also the key by which the
// administrator part of a test finds the call again.
struct Call {
  std::string what;
  std::function<BOOL()> run;
};

// Builds the attempts without running them. The paths inside the machine's directory come in as
// arguments because they depend on where the fixture put it. Together the entries cover writing,
// creating, deleting, moving, copying and attributes, under direct names, the S: drive and links.
std::vector<Call> changes_to_system_files(const std::string& machine_ini, const std::string& registry,
                                          const std::string& devices, const std::string& drive_dir,
                                          const std::string& new_setting) {
  // Captured by copy in the lambdas, as are the arguments, because the calls run after this
  // function has returned.
  const std::string sys = "C:\\WINNT\\system32\\x.dll";
  return {
      {"write C:\\boot.ini", [] { return open_file("C:\\boot.ini", GENERIC_WRITE, OPEN_EXISTING); }},
      {"write a system file", [=] { return open_file(sys, GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING); }},
      {"write it as S:", [] { return open_file("S:\\System32\\X.DLL", GENERIC_WRITE, OPEN_EXISTING); }},
      {"write it through a link in TEMP",
       [] { return open_file("C:\\WINNT\\TEMP\\sys.lnk", GENERIC_WRITE, OPEN_EXISTING); }},
      {"write machine.ini", [=] { return open_file(machine_ini, GENERIC_WRITE, OPEN_EXISTING); }},
      {"write the registry store", [=] { return open_file(registry, GENERIC_WRITE, OPEN_EXISTING); }},
      {"truncate a system file", [=] { return open_file(sys, GENERIC_WRITE, CREATE_ALWAYS); }},
      {"truncate C:\\boot.ini", [] { return open_file("C:\\boot.ini", GENERIC_WRITE, TRUNCATE_EXISTING); }},
      {"create in the root", [] { return open_file("C:\\new.txt", GENERIC_WRITE, CREATE_NEW); }},
      {"create in %SystemRoot%", [] { return open_file("C:\\WINNT\\new.txt", GENERIC_WRITE, CREATE_ALWAYS); }},
      {"create for reading", [] { return open_file("C:\\WINNT\\system32\\new.dll", GENERIC_READ, OPEN_ALWAYS); }},
      {"create as S:", [] { return open_file("S:\\new.txt", GENERIC_WRITE, CREATE_NEW); }},
      {"create among the device links", [=] { return open_file(devices + "\\q.txt", GENERIC_WRITE, CREATE_NEW); }},
      {"create beside the store", [=] { return open_file(new_setting, GENERIC_WRITE, CREATE_NEW); }},
      {"open to delete on close",
       [=] { return open_file(sys, GENERIC_READ, OPEN_EXISTING, FILE_FLAG_DELETE_ON_CLOSE); }},
      {"open with DELETE access", [=] { return open_file(sys, DELETE, OPEN_EXISTING); }},
      {"delete C:\\boot.ini", [] { return DeleteFileA("C:\\boot.ini"); }},
      {"delete a system file", [=] { return DeleteFileA(sys.c_str()); }},
      {"move the device links", [=] { return MoveFileA(devices.c_str(), (devices + "2").c_str()); }},
      {"delete machine.ini", [=] { return DeleteFileA(machine_ini.c_str()); }},
      {"move a system file out", [=] { return MoveFileA(sys.c_str(), "C:\\WINNT\\TEMP\\x.dll"); }},
      {"move C:\\boot.ini to D:", [] { return MoveFileA("C:\\boot.ini", "D:\\boot.ini"); }},
      {"move into %SystemRoot%", [] { return MoveFileA("C:\\WINNT\\TEMP\\t.txt", "C:\\WINNT\\t.txt"); }},
      {"move into the root", [] { return MoveFileA("D:\\d.txt", "C:\\d.txt"); }},
      {"move over a system file",
       [=] { return MoveFileExA("C:\\WINNT\\TEMP\\t.txt", sys.c_str(), MOVEFILE_REPLACE_EXISTING); }},
      {"move the drive's directory", [=] { return MoveFileA(drive_dir.c_str(), (drive_dir + "2").c_str()); }},
      {"rename %SystemRoot%", [] { return MoveFileA("C:\\WINNT", "C:\\WINNT2"); }},
      {"copy over a system file", [=] { return CopyFileA("C:\\WINNT\\TEMP\\t.txt", sys.c_str(), FALSE); }},
      {"copy into %SystemRoot%", [] { return CopyFileA("D:\\d.txt", "C:\\WINNT\\d.txt", TRUE); }},
      {"copy through a link in TEMP", [] { return CopyFileA("D:\\d.txt", "C:\\WINNT\\TEMP\\sys.lnk", FALSE); }},
      {"copy through a link in TEMP to a new system file",
       [] { return CopyFileA("D:\\d.txt", "C:\\WINNT\\TEMP\\new.lnk", FALSE); }},
      {"make a directory in the root", [] { return CreateDirectoryA("C:\\NewDir", nullptr); }},
      {"make a directory as S:", [] { return CreateDirectoryA("S:\\NewDir", nullptr); }},
      {"remove a directory in %SystemRoot%", [] { return RemoveDirectoryA("C:\\WINNT\\old"); }},
      {"remove a directory in the root", [] { return RemoveDirectoryA("C:\\Empty"); }},
      {"attributes of C:\\boot.ini",
       [] { return SetFileAttributesA("C:\\boot.ini", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY); }},
      {"attributes of a system file", [=] { return SetFileAttributesA(sys.c_str(), FILE_ATTRIBUTE_NORMAL); }},
      {"attributes through a link", [] { return SetFileAttributesA("C:\\WINNT\\TEMP\\sys.lnk", FILE_ATTRIBUTE_READONLY); }},
      {"attributes of %SystemRoot%", [] { return SetFileAttributesA("C:\\WINNT", FILE_ATTRIBUTE_HIDDEN); }},
      {"a temporary file in system32", [] { return temp_name("C:\\WINNT\\system32"); }},
  };
}

// Runs the whole table with a restricted token, then a sample of it without one. The second half
// shows that the calls are able to succeed, so a refusal is not due to a bad path or a missing
// file.
TEST_F(RightsTest, OnlyAdministratorsChangeSystemFiles) {
  std::vector<Call> calls = changes_to_system_files(machine("machine.ini"), machine("registry.db"),
                                                    machine("dosdevices"), machine("drive_c"),
                                                    machine("settings.ini"));
  env.set("NT_TOKEN", "restricted");
  // One snapshot serves the whole loop, since no call in it may change anything.
  std::map<std::string, std::string> before = snapshot();
  for (const Call& c : calls) {
    nt::test::arm_last_error();
    // Three things must hold for each attempt: it fails, the error is access denied and not some
    // other failure, and no entry differs. Comparing inside the loop ties a change to the call
    // that first caused it, including a file truncated before the refusal.
    EXPECT_FALSE(c.run()) << c.what;
    EXPECT_EQ(GetLastError(), DWORD{ERROR_ACCESS_DENIED}) << c.what;
    EXPECT_EQ(snapshot(), before) << c.what;
  }
  // Reading stays open to everyone, a copy out of %SystemRoot% included.
  EXPECT_TRUE(open_file("C:\\WINNT\\system32\\x.dll", GENERIC_READ, OPEN_EXISTING));
  // OPEN_ALWAYS with read access changes nothing when the file exists. The table's "create for
  // reading" uses the same disposition on a missing file, where it would create one.
  EXPECT_TRUE(open_file("S:\\system32\\x.dll", GENERIC_READ, OPEN_ALWAYS));
  EXPECT_TRUE(open_file("C:\\WINNT\\TEMP\\sys.lnk", GENERIC_READ, OPEN_EXISTING));
  // Needs read access to the source and write access in TEMP, so a protected source must not block
  // the copy.
  EXPECT_TRUE(CopyFileA("C:\\boot.ini", "C:\\WINNT\\TEMP\\boot.copy", TRUE)) << GetLastError();
  EXPECT_EQ(get("C:\\WINNT\\TEMP\\boot.copy"), "[boot loader]\r\n");

  // The same calls work for an administrator: the refusals came from the rule.
  env.unset("NT_TOKEN");
  // The order matters: deleting C:\boot.ini comes last because the first entry has to open it.
  for (const char* what : {"write C:\\boot.ini", "create in %SystemRoot%", "attributes of a system file",
                           "make a directory as S:", "a temporary file in system32", "delete C:\\boot.ini"}) {
    // Calls are found by their text, so rewording an entry in the table without this list stops
    // the test at the assertion below.
    auto c = std::find_if(calls.begin(), calls.end(), [&](const Call& x) { return x.what == what; });
    ASSERT_NE(c, calls.end()) << what;
    EXPECT_TRUE(c->run()) << what << ": error " << GetLastError();
  }
}

// The counterpart with the same restricted token: TEMP, a user's directory and D: stay writable
// even though TEMP lies inside the protected %SystemRoot%.
TEST_F(RightsTest, OtherPlacesStayOpen) {
  env.set("NT_TOKEN", "restricted");
  // The calls build on a shared tree and run in order. The copy to D: needs TEMP's t.txt, so it
  // stands before the call that deletes that file.
  const Call calls[] = {
      {"write in TEMP", [] { return MachineTest::write_all("C:\\WINNT\\TEMP\\mine.txt", "mine"); }},
      {"a directory in TEMP", [] { return CreateDirectoryA("C:\\WINNT\\TEMP\\sub", nullptr); }},
      {"a temporary file in TEMP", [] { return temp_name("C:\\WINNT\\TEMP"); }},
      {"write in a user's directory", [] { return MachineTest::write_all("C:\\Users\\bob\\notes.txt", "new"); }},
      {"attributes in a user's directory",
       [] { return SetFileAttributesA("C:\\Users\\bob\\notes.txt", FILE_ATTRIBUTE_HIDDEN); }},
      {"a directory in a user's directory", [] { return CreateDirectoryA("C:\\Users\\bob\\sub", nullptr); }},
      {"write on D:", [] { return MachineTest::write_all("D:\\new.txt", "on D"); }},
      {"move from D: to TEMP", [] { return MoveFileA("D:\\d.txt", "C:\\WINNT\\TEMP\\d.txt"); }},
      {"copy from TEMP to D:", [] { return CopyFileA("C:\\WINNT\\TEMP\\t.txt", "D:\\t.txt", TRUE); }},
      {"delete in TEMP", [] { return DeleteFileA("C:\\WINNT\\TEMP\\t.txt"); }},
      {"delete a link in TEMP, not its target", [] { return DeleteFileA("C:\\WINNT\\TEMP\\sys.lnk"); }},
  };
  // Success alone is not enough, so the lines after this read the results back, partly through the
  // host to see where the bytes landed.
  for (const Call& c : calls) EXPECT_TRUE(c.run()) << c.what << ": error " << GetLastError();
  EXPECT_EQ(get("C:\\WINNT\\TEMP\\mine.txt"), "mine");
  EXPECT_EQ(get("C:\\Users\\bob\\notes.txt"), "new");
  EXPECT_EQ(read_file(other.path() / "new.txt"), "on D");
  // "temporary" is the text the setup gave TEMP's t.txt; the source is gone by now, so the copy
  // has to stand on its own.
  EXPECT_EQ(read_file(other.path() / "t.txt"), "temporary");
  EXPECT_EQ(get("C:\\WINNT\\TEMP\\d.txt"), "on D");
  // Deleting sys.lnk is allowed because the link lies in TEMP; its target in system32 must still
  // hold its old text.
  EXPECT_EQ(get("C:\\WINNT\\system32\\x.dll"), "system file");
}

// Sets the variable to C:\Users, which would swap the outcomes if it were believed: WINNT would be
// open and C:\Users closed. Both directions are therefore checked.
TEST_F(RightsTest, TheSystemDirectoryIsTheMachinesNotTheCallers) {
  // A caller's own SystemRoot names nothing: the registry's value decides.
  env.set("NT_TOKEN", "restricted");
  env.set("SystemRoot", "C:\\Users");
  EXPECT_FALSE(write_all("C:\\WINNT\\system32\\x.dll", "changed"));
  // Read straight after the refused write, before another call can replace the error.
  EXPECT_EQ(GetLastError(), DWORD{ERROR_ACCESS_DENIED});
  EXPECT_TRUE(write_all("C:\\Users\\bob\\x.txt", "open")) << GetLastError();
  env.unset("SystemRoot");
  EXPECT_EQ(get("C:\\WINNT\\system32\\x.dll"), "system file");
}

}  // namespace
}  // namespace nt::test
