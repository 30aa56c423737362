// ntsys as an administrator uses it: init, info, drive, restart.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "env.h"
#include "sys/machine.h"
#include "sys/registry.h"
#include "testkit.h"
#include "windows.h"

namespace fs = std::filesystem;

namespace nt::test {
namespace {

// Runs the ntsys program as a child process and compares its output, exit code and effects with
// what each command promises. A test usually builds a Machine, calls ntsys on it and then looks
// behind the output, through the registry functions or at the host files and drive links. The text
// printed by info is compared whole, so info_for and default_drives build the expected text from
// the machine's own paths. The restart tests also make Win32 calls inside the test process, which
// works because their fixture points that process at the same machine as the child.
constexpr const char* kCurrentVersion = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";
constexpr const char* kEnvironment = "SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment";

// Reads the value's bytes as little-endian 16-bit units up to the first NUL: 34 00 2E 00 30 00 00
// 00 gives "4.0". Each unit is cut down to one char, so only ASCII data compares correctly. An
// absent value gives "<missing>", which keeps it apart from a value holding an empty string.
std::string text(const std::optional<nt::registry::Value>& v) {
  if (!v) return "<missing>";
  std::string out;
  // Testing i + 1 rather than size() - 1 keeps empty data from wrapping around and leaves an odd
  // last byte unread.
  for (size_t i = 0; i + 1 < v->data.size(); i += 2) {
    char16_t c = static_cast<char16_t>(v->data[i] | (v->data[i + 1] << 8));
    if (!c) break;
    out += static_cast<char>(c);
  }
  return out;
}

// Builds the complete output of info, so a line added there or a changed label has to be changed
// here too. The drives argument carries its own indentation and line feeds; the last two
// parameters default to what a plain test machine shows.
std::string info_for(const Machine& m, const std::string& drives, int pending, const std::string& system,
                     const std::string& computer = "TESTBOX", const std::string& code_pages = "ANSI 1252, OEM 437") {
  return "Machine:        " + m.root().string() + "\nNetwork:        " + m.network().string() +
         "\nComputer name:  " + computer + "\nSystem:         " + system + "\nCode pages:     " + code_pages +
         "\nDrives:\n" + drives +
         "Pending file operations: " + std::to_string(pending) + "\n";
}

// The C: link is relative, so info shows both the link's text and the directory it leads to, while
// Z: is absolute and shown once.
std::string default_drives(const Machine& m) {
  return "  C:  ../drive_c (" + m.drive_c().string() + "), free space not capped\n  Z:  /, free space not capped\n";
}

TEST(NtsysInit, MakesTheMachineANewServerHas) {
  Machine m;
  EXPECT_TRUE(fs::is_directory(m.drive_c() / "WINNT" / "system32"));
  EXPECT_EQ(fs::read_symlink(m.root() / "dosdevices" / "c:"), "../drive_c");
  EXPECT_EQ(fs::read_symlink(m.root() / "dosdevices" / "z:"), "/");
  fs::path r = m.root();
  // The types are the registry's own numbers: 1 is REG_SZ and 2 is REG_EXPAND_SZ. With type 2,
  // windir must still hold the text %SystemRoot%, not the expanded path.
  struct Value {
    const char* key;
    const char* name;
    DWORD type;
    const char* data;
  } values[] = {
      {kCurrentVersion, "CurrentVersion", 1, "4.0"},
      {kCurrentVersion, "CurrentBuildNumber", 1, "1381"},
      {"SYSTEM\\CurrentControlSet\\Control\\ComputerName\\ComputerName", "ComputerName", 1, "TESTBOX"},
      {kEnvironment, "SystemRoot", 1, "C:\\WINNT"},
      {kEnvironment, "windir", 2, "%SystemRoot%"},
  };
  for (const Value& v : values) {
    auto got = nt::registry::get_value(v.key, v.name, r);
    // Fatal, because the next two lines dereference the value.
    ASSERT_TRUE(got) << v.name;
    EXPECT_EQ(got->type, v.type) << v.name;
    EXPECT_EQ(text(got), v.data) << v.name;
  }
  // It is the absence of this value that info reports below as "no service pack"; an empty string
  // would be a different state.
  EXPECT_FALSE(nt::registry::get_value(kCurrentVersion, "CSDVersion", r));
  EXPECT_TRUE(nt::registry::key_exists("SOFTWARE\\Veltra\\Compatibility", r));
  EXPECT_TRUE(nt::registry::values("SOFTWARE\\Veltra\\Compatibility", r).empty());
  EXPECT_EQ(nt::registry::subkeys("System\\CurrentControlSet\\Control\\Veltra\\WinStations", r),
            (std::vector<std::string>{"Console", "TCP#1", "TCP#2"}));
  // The key for pending operations is there from the start, although info counts 0 operations.
  EXPECT_TRUE(nt::registry::key_exists(nt::machine::kPendingKey, r));

  RunResult info = m.ntsys({"info"});
  EXPECT_EQ(info.out, info_for(m, default_drives(m), 0, "Windows NT 4.0, build 1381, no service pack"));
  EXPECT_EQ(info.exit_code, 0);
}

TEST(NtsysInit, VersionOptions) {
  // In a DWORD CSDVersion the second byte is the service pack's number and the low byte its
  // letter: 0x0301 is 3 and 1, shown as "Service Pack 3A". The value 0 is shown as "Service Pack
  // 0", not as "no service pack", because the value exists.
  struct Case {
    std::vector<std::string> args;
    std::string system;  // as `ntsys info` shows it
    DWORD csd_type;      // 0: no CSDVersion
  } cases[] = {
      {{"--version", "3.51", "--build", "1057", "--csd", "Service Pack 5"}, "Windows NT 3.51, build 1057, Service Pack 5", 1},
      {{"--csd-dword", "0x0301"}, "Windows NT 4.0, build 1381, Service Pack 3A", 4},
      {{"--csd-dword", "0"}, "Windows NT 4.0, build 1381, Service Pack 0", 4},
      {{"--computer", "lower-case"}, "Windows NT 4.0, build 1381, no service pack", 0},
  };
  for (const Case& c : cases) {
    Machine m(c.args);
    RunResult info = m.ntsys({"info"});
    // The label in front and the line feed behind make this a match of the whole line: an expected
    // "Service Pack 3" would not be satisfied by "Service Pack 3A".
    EXPECT_NE(info.out.find("System:         " + c.system + "\n"), std::string::npos) << info.out;
    auto csd = nt::registry::get_value(kCurrentVersion, "CSDVersion", m.root());
    // A missing value counts as type 0, so one comparison checks both whether CSDVersion exists
    // and whether it is a string (1) or a DWORD (4).
    EXPECT_EQ(csd ? csd->type : 0u, c.csd_type);
  }
  Machine dword({"--csd-dword", "0x0301"});
  auto csd = nt::registry::get_value(kCurrentVersion, "CSDVersion", dword.root());
  ASSERT_TRUE(csd);
  // 0x0301 as four bytes, lowest first. The table above checks only the type and the text shown,
  // not the stored bytes.
  EXPECT_EQ(csd->data, (std::vector<BYTE>{0x01, 0x03, 0x00, 0x00}));
  // The name given in lower case is shown in capitals; the table's case with the same option looks
  // only at the system line.
  Machine named({"--computer", "lower-case"});
  EXPECT_NE(named.ntsys({"info"}).out.find("Computer name:  LOWER-CASE\n"), std::string::npos);
}

// The code pages of a machine: the ANSI code page `init --code-page` names
// with the OEM code page of its console, in the registry where NT keeps them,
// and shown by `info`. A machine made before machines had them is 1252/437.
TEST(NtsysInit, CodePages) {
  const char* key = "SYSTEM\\CurrentControlSet\\Control\\Nls\\CodePage";
  // Each ANSI code page has one OEM partner, which init must find by itself, since only the ANSI
  // one is passed. 932 is its own partner.
  struct Case {
    const char* ansi;
    const char* oem;
  } cases[] = {{"1250", "852"}, {"1251", "866"}, {"1252", "437"}, {"1253", "737"}, {"1254", "857"},
               {"1255", "862"}, {"1256", "720"}, {"1257", "775"}, {"932", "932"}};
  // Made without --code-page, so the next two checks are about init's default.
  Machine m;
  EXPECT_EQ(text(nt::registry::get_value(key, "ACP", m.root())), "1252");
  EXPECT_EQ(text(nt::registry::get_value(key, "OEMCP", m.root())), "437");
  for (const Case& c : cases) {
    // Each round re-creates the same machine in place, so m.root() and the paths in the expected
    // text stay valid. The computer name is passed again because info_for is given TESTBOX below.
    RunResult r = m.ntsys({"init", "--force", "--computer", "TESTBOX", "--code-page", c.ansi});
    ASSERT_EQ(r.exit_code, 0) << c.ansi << ": " << r.err;
    auto acp = nt::registry::get_value(key, "ACP", m.root());
    ASSERT_TRUE(acp);
    // The code pages are stored as decimal text, not as a DWORD.
    EXPECT_EQ(acp->type, static_cast<DWORD>(REG_SZ));
    EXPECT_EQ(text(acp), c.ansi);
    EXPECT_EQ(text(nt::registry::get_value(key, "OEMCP", m.root())), c.oem);
    EXPECT_EQ(m.ntsys({"info"}).out, info_for(m, default_drives(m), 0, "Windows NT 4.0, build 1381, no service pack",
                                              "TESTBOX", std::string("ANSI ") + c.ansi + ", OEM " + c.oem))
        << c.ansi;
  }
  // The loop's last round left 932/932 in the registry. If info shows 1252/437 once both values
  // are deleted, it can only be the fallback and not something left over from a round.
  ASSERT_TRUE(nt::registry::delete_value(key, "ACP", m.root()));
  ASSERT_TRUE(nt::registry::delete_value(key, "OEMCP", m.root()));
  EXPECT_EQ(m.ntsys({"info"}).out, info_for(m, default_drives(m), 0, "Windows NT 4.0, build 1381, no service pack"));
  RunResult help = m.ntsys({"init", "--help"});
  EXPECT_NE(help.out.find("--code-page N"), std::string::npos);
}

TEST(NtsysInit, RefusesBadArgumentsAndExistingMachines) {
  // The machine exists before the cases run, so the cases without --force also fix an order: a bad
  // argument is reported as such, before init complains that the directory already holds a
  // machine.
  Machine m;
  // An empty err means that the message is not compared; only the exit code and the empty standard
  // output count for that case. Code page 437 is refused although it is the OEM partner of 1252,
  // because the option takes ANSI code pages only.
  struct Case {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"init", "--csd", "x", "--csd-dword", "1"},
       "ntsys init: --csd and --csd-dword exclude each other\nTry \"ntsys init --help\".\n"},
      {{"init", "--computer", "bad name"},
       "ntsys init: \"bad name\" is not a valid computer name (1 to 15 letters, digits or - _ . ! @ # $ % ^ & ' ( ) { } "
       "~)\nTry \"ntsys init --help\".\n"},
      {{"init", "--csd-dword", "-1"},
       "ntsys init: --csd-dword needs a number from 0 to 0xFFFFFFFF\nTry \"ntsys init --help\".\n"},
      {{"init", "--computer"}, "ntsys init: --computer needs a name\nTry \"ntsys init --help\".\n"},
      {{"init", "--bogus"}, "ntsys init: unknown argument \"--bogus\"\nTry \"ntsys init --help\".\n"},
      {{"init", "--code-page", "65001", "--force"},
       "ntsys init: \"65001\" is not an ANSI code page of a machine (932, 1250, 1251, 1252, 1253, 1254, 1255, "
       "1256, 1257)\nTry \"ntsys init --help\".\n"},
      {{"init", "--code-page", "437", "--force"},
       "ntsys init: \"437\" is not an ANSI code page of a machine (932, 1250, 1251, 1252, 1253, 1254, 1255, "
       "1256, 1257)\nTry \"ntsys init --help\".\n"},
      {{"init", "--code-page"},
       "ntsys init: --code-page needs an ANSI code page of a machine (932, 1250, 1251, 1252, 1253, 1254, 1255, "
       "1256, 1257)\nTry \"ntsys init --help\".\n"},
      {{"init"}, "ntsys init: " + m.root().string() +
                     " already holds a machine; add --force to re-create it (everything on it is lost)\n"},
      {{"nonsense"}, ""},
  };
  for (const Case& c : cases) {
    RunResult r = m.ntsys(c.args);
    EXPECT_EQ(r.exit_code, 1) << c.args[0];
    if (!c.err.empty()) {
      EXPECT_EQ(r.err, c.err);
    }
    // A refusal writes nothing to standard output, so a script reading it gets no half result.
    EXPECT_EQ(r.out, "");
  }
  // A marker on the old machine: it has to be gone after --force, which shows that the machine is
  // made anew and not just updated.
  write_file(m.host("C:\\WINNT\\mine.txt"), "x");
  RunResult forced = m.ntsys({"init", "--force", "--computer", "TESTBOX", "--build", "2000"});
  EXPECT_EQ(forced.exit_code, 0) << forced.err;
  EXPECT_EQ(forced.out, "Created machine TESTBOX in " + m.root().string() + ".\n");
  EXPECT_FALSE(fs::exists(m.host("C:\\WINNT\\mine.txt")));
  // The build number must come from the new command line; 1381 here would mean that the old
  // registry survived.
  EXPECT_EQ(text(nt::registry::get_value(kCurrentVersion, "CurrentBuildNumber", m.root())), "2000");

  // A directory with other files is not taken over.
  TempDir busy;
  write_file(busy.path() / "keep.txt", "mine");
  RunOptions o;
  // NT_ROOT is set by hand and the program started directly, because a Machine would bring a
  // directory that already holds a machine.
  o.env = {{"NT_ROOT", busy.path().string()}};
  RunResult r = run({bin("ntsys").string(), "init"}, o);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(read_file(busy.path() / "keep.txt"), "mine");
}

TEST(NtsysDrive, MapsDrivesAndCapsFreeSpace) {
  Machine m;
  TempDir data;
  // The steps share one machine and run in order: the second reads back what the first stored, and
  // the third changes only the cap and must keep the path. The first passes "d:" and expects "D:",
  // so letters are accepted in either case. Reordering the steps changes the expected output.
  struct Step {
    std::vector<std::string> args;
    int exit_code;
    std::string out, err;
  } steps[] = {
      {{"drive", "d:", "--path", data.path().string(), "--free-bytes", "5000"}, 0,
       "D:  " + data.path().string() + ", free space capped at 5000 bytes\n", ""},
      {{"drive", "D:"}, 0, "D:  " + data.path().string() + ", free space capped at 5000 bytes\n", ""},
      {{"drive", "D:", "--free-bytes", "unlimited"}, 0, "D:  " + data.path().string() + ", free space not capped\n", ""},
      {{"drive", "C:", "--free-bytes", "12x"}, 1, "",
       "ntsys drive: --free-bytes needs a number of bytes or \"unlimited\"\nTry \"ntsys drive --help\".\n"},
      {{"drive", "E:"}, 1, "", "ntsys drive: E: is not mapped; map it with --path DIR\n"},
      {{"drive", "E:", "--path", (data.path() / "none").string()}, 1, "",
       "ntsys drive: " + (data.path() / "none").string() + " is not a directory\n"},
      {{"drive", "EE:"}, 1, "", "ntsys drive: \"EE:\" is not a drive letter\nTry \"ntsys drive --help\".\n"},
      {{"drive", "C:", "--size", "1"}, 1, "", "ntsys drive: unknown argument \"--size\"\nTry \"ntsys drive --help\".\n"},
  };
  for (const Step& s : steps) {
    RunResult r = m.ntsys(s.args);
    EXPECT_EQ(r.exit_code, s.exit_code) << s.args[1];
    EXPECT_EQ(r.out, s.out);
    EXPECT_EQ(r.err, s.err);
  }
  RunResult cap = m.ntsys({"drive", "C:", "--free-bytes", "1048576"});
  EXPECT_EQ(cap.exit_code, 0);
  // Comparing the whole text also shows that the refused steps left nothing behind: there is no
  // line for E:, and D: still has the path of the first step with the cap lifted by the third.
  EXPECT_EQ(m.ntsys({"info"}).out,
            info_for(m,
                     "  C:  ../drive_c (" + m.drive_c().string() + "), free space capped at 1048576 bytes\n  D:  " +
                         data.path().string() + ", free space not capped\n  Z:  /, free space not capped\n",
                     0, "Windows NT 4.0, build 1381, no service pack"));
  RunResult gone = m.ntsys({"drive", "D:", "--remove"});
  EXPECT_EQ(gone.out, "D: unmapped.\n");
  // symlink_status looks at the link itself. A plain exists() follows it and would call a link
  // with a missing target gone.
  EXPECT_FALSE(fs::exists(fs::symlink_status(m.root() / "dosdevices" / "d:")));
}

// A disk image with two primary partitions and the given disk signature.
fs::path disk_image(const fs::path& dir, const std::string& name, const char* signature) {
  fs::path image = dir / name;
  { std::ofstream(image).close(); }
  // 16 << 20 is 16777216 bytes, or 32768 sectors of 512. The second partition ends at sector 10240
  // + 8192 = 18432, so both fit. The file has to exist before it can be resized, hence the empty
  // stream above.
  fs::resize_file(image, 16 << 20);
  RunOptions o;
  // The label-id becomes the disk signature in the master boot record. The second partition starts
  // right behind the first: 2048 + 8192 = 10240.
  o.input = std::string("label: dos\nlabel-id: ") + signature +
            "\nunit: sectors\nstart=2048, size=8192, type=7\nstart=10240, size=8192, type=7\n";
  // The image is a plain file, so sfdisk is told not to check for use or inform the kernel about
  // new partitions.
  RunResult r = run({"/sbin/sfdisk", "-q", "--no-reread", "--no-tell-kernel", image.string()}, o);
  // EXPECT and not ASSERT, since a fatal assertion cannot be used in a function that returns a
  // value.
  EXPECT_EQ(r.exit_code, 0) << r.err;
  return image;
}

TEST(NtsysDrive, DisksWithTheSameSignatureAreNotMappedToEitherDisk) {
  Machine m;
  TempDir data;
  fs::path volume = data.path() / "vol";
  fs::create_directories(volume);
  // Two pairs with equal signatures. The twins are both attached before any drive is mapped;
  // own.img is mapped first and meets its double, late.img, only afterwards.
  const char* const images[][2] = {
      {"twin0.img", "0x0000AAAA"}, {"twin1.img", "0x0000AAAA"}, {"own.img", "0x0000BBBB"}, {"late.img", "0x0000BBBB"}};
  for (size_t i = 0; i < 4; ++i) disk_image(data.path(), images[i][0], images[i][1]);
  // Attaches an image as the physical drive with number n and returns what the command printed, so
  // that a caller can look for the note about a shared signature.
  auto disk = [&](int n, const char* image) {
    RunResult r = m.ntsys({"disk", std::to_string(n), "--path", (data.path() / image).string()});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    return r.out;
  };
  disk(0, "twin0.img");
  // Attaching the second twin succeeds and only prints a warning; the refusal comes when a drive
  // is to be mapped to one of them.
  std::string shown = disk(1, "twin1.img");
  EXPECT_NE(shown.find("  signature 0000AAAA, 16777216 bytes\n"
                       "  the same signature as PhysicalDrive0: drives cannot be mapped to either disk\n"),
            std::string::npos)
      << shown;

  // Refused with the reason, and nothing changed: no link, no MountedDevices entry, no type.
  for (const char* n : {"0", "1"}) {
    // Tried with both numbers because the refusal has to work in both directions: disk 0 was
    // attached first, without any conflict, and is refused all the same.
    RunResult r = m.ntsys({"drive", "D:", "--path", volume.string(), "--disk", n, "--partition", "2", "--type",
                           "removable"});
    EXPECT_EQ(r.exit_code, 1) << n;
    EXPECT_EQ(r.out, "");
    std::string self = std::string("PhysicalDrive") + n, other = n[0] == '0' ? "PhysicalDrive1" : "PhysicalDrive0";
    EXPECT_EQ(r.err, "ntsys drive: " + self + " and " + other +
                         " have the same disk signature 0000AAAA, so the system cannot tell them apart; give one of "
                         "them another signature (bytes 440 to 443 of its master boot record)\n");
  }
  // The command carried a path, a partition and a type, all valid by themselves. These three
  // checks show that the signature is tested before any of them is stored.
  EXPECT_FALSE(fs::exists(fs::symlink_status(m.root() / "dosdevices" / "d:")));
  EXPECT_FALSE(nt::registry::get_value("SYSTEM\\MountedDevices", "\\DosDevices\\D:", m.root()));
  EXPECT_EQ(m.ntsys({"info"}).out.find("removable"), std::string::npos);

  // A disk with a signature of its own is mapped.
  disk(2, "own.img");
  RunResult r = m.ntsys({"drive", "D:", "--path", volume.string(), "--disk", "2", "--partition", "2"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "D:  " + volume.string() + ", free space not capped, \\Device\\Harddisk2\\Partition2\n");
  // A disk added later with the same signature: the drive names neither disk rather than a wrong one.
  disk(3, "late.img");
  // Only a query, yet the answer differs from the one above: signature 0000BBBB now fits disks 2
  // and 3, so the \Device\Harddisk2\Partition2 part is dropped. The mapping to the directory
  // stays, and the exit code is still 0.
  r = m.ntsys({"drive", "D:"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "D:  " + volume.string() + ", free space not capped\n");
}

class NtsysRestart : public ::testing::Test {
 protected:
  // MoveFileExA and SetFileAttributesA run in the test process and find their machine through
  // these variables. Without them the operations would be queued on another machine than the one
  // m.ntsys restarts.
  void SetUp() override {
    env.set("NT_ROOT", m.root().string());
    env.set("NT_NETWORK", m.network().string());
  }
  // Declared before env and therefore destroyed after it: the variables are restored before the
  // machine they name goes away.
  Machine m;
  EnvGuard env;  // what the test set is undone when the fixture goes
};

// Queues four operations, the second of which must fail, and checks that the others are still
// carried out in the order they were queued.
TEST_F(NtsysRestart, CarriesOutPendingOperationsInOrder) {
  write_file(m.host("C:\\WINNT\\HFX1.tmp"), "old kernel");
  write_file(m.host("C:\\WINNT\\a.txt"), "a");
  write_file(m.host("C:\\WINNT\\ro.txt"), "read-only");
  // Read-only, to show that the attribute does not keep a pending deletion from being carried out.
  ASSERT_TRUE(SetFileAttributesA("C:\\WINNT\\ro.txt", FILE_ATTRIBUTE_READONLY));
  ASSERT_TRUE(MoveFileExA("C:\\WINNT\\HFX1.tmp", nullptr, MOVEFILE_DELAY_UNTIL_REBOOT));
  // Queuing does not check that the file exists, so the call succeeds and the error shows up only
  // at the restart.
  ASSERT_TRUE(MoveFileExA("C:\\WINNT\\missing.tmp", nullptr, MOVEFILE_DELAY_UNTIL_REBOOT));
  ASSERT_TRUE(MoveFileExA("C:\\WINNT\\a.txt", "C:\\WINNT\\b.txt", MOVEFILE_DELAY_UNTIL_REBOOT));
  ASSERT_TRUE(MoveFileExA("C:\\WINNT\\ro.txt", nullptr, MOVEFILE_DELAY_UNTIL_REBOOT));
  EXPECT_NE(m.ntsys({"info"}).out.find("Pending file operations: 4\n"), std::string::npos);

  RunResult r = m.ntsys({"restart"});
  EXPECT_EQ(r.out,
            "Deleted C:\\WINNT\\HFX1.tmp\n"
            "Renamed C:\\WINNT\\a.txt to C:\\WINNT\\b.txt\n"
            "Deleted C:\\WINNT\\ro.txt\n"
            "Restarted; 3 pending file operations carried out, 1 failed.\n");
  // The failure goes to standard error alone; on standard output it appears just in the final
  // count, 3 carried out and 1 failed out of 4.
  EXPECT_EQ(r.err, "ntsys restart: cannot delete C:\\WINNT\\missing.tmp: the file does not exist\n");
  // One failed operation is enough for exit code 1, although the restart itself went through.
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_FALSE(fs::exists(m.host("C:\\WINNT\\HFX1.tmp")));
  EXPECT_FALSE(fs::exists(m.host("C:\\WINNT\\ro.txt")));
  EXPECT_EQ(read_file(m.host("C:\\WINNT\\b.txt")), "a");
  // The failed deletion is dropped with the rest and not kept for another try, which is why the
  // second restart below has nothing to do and returns 0.
  EXPECT_TRUE(nt::machine::pending_operations(m.root()).empty());

  RunResult again = m.ntsys({"restart"});
  EXPECT_EQ(again.out, "Restarted; 0 pending file operations carried out.\n");
  EXPECT_EQ(again.exit_code, 0);
}

// Two equal renames onto existing files, differing only in MOVEFILE_REPLACE_EXISTING. The flag has
// to survive from the call to the restart, separately for each operation.
TEST_F(NtsysRestart, ARenameDoesNotReplaceUnlessAskedTo) {
  write_file(m.host("C:\\x.new"), "new");
  write_file(m.host("C:\\x.dll"), "old");
  write_file(m.host("C:\\y.new"), "new y");
  write_file(m.host("C:\\y.dll"), "old y");
  ASSERT_TRUE(MoveFileExA("C:\\x.new", "C:\\x.dll", MOVEFILE_DELAY_UNTIL_REBOOT));
  ASSERT_TRUE(MoveFileExA("C:\\y.new", "C:\\y.dll", MOVEFILE_DELAY_UNTIL_REBOOT | MOVEFILE_REPLACE_EXISTING));
  RunResult r = m.ntsys({"restart"});
  // Compared whole, so it also shows that the rename of y.new caused no message.
  EXPECT_EQ(r.err, "ntsys restart: cannot rename C:\\x.new to C:\\x.dll: the destination already exists\n");
  EXPECT_EQ(read_file(m.host("C:\\x.dll")), "old");
  EXPECT_EQ(read_file(m.host("C:\\y.dll")), "new y");
}

TEST(Ntsys, HelpAndMissingMachine) {
  for (const char* cmd : {"init", "info", "drive", "restart"}) {
    RunResult r = run({bin("ntsys").string(), cmd, "--help"});
    EXPECT_EQ(r.exit_code, 0) << cmd;
    // rfind with position 0 can match only at the very start, so the usage line has to come first
    // in the output.
    EXPECT_EQ(r.out.rfind(std::string("Usage: ntsys ") + cmd, 0), 0u) << r.out;
  }
  RunResult top = run({bin("ntsys").string(), "--help"});
  EXPECT_EQ(top.exit_code, 0);
  EXPECT_NE(top.out.find("  restart    carry out the file operations pending until the next restart\n"),
            std::string::npos);
  // Without a command the program fails, whereas asking for --help succeeds.
  EXPECT_EQ(run({bin("ntsys").string()}).exit_code, 1);

  TempDir empty;
  RunOptions o;
  o.env = {{"NT_ROOT", empty.path().string()}};
  for (const char* cmd : {"info", "restart"}) {
    RunResult r = run({bin("ntsys").string(), cmd}, o);
    EXPECT_EQ(r.exit_code, 1);
    // Two messages one after the other: the first explains what is wrong with NT_ROOT and is the
    // same for both commands, the second names the command that gave up.
    EXPECT_EQ(r.err, "NT_ROOT names " + empty.path().string() +
                         ", which holds no machine. Create one there with \"ntsys init\" (or unset NT_ROOT to use "
                         "the default machine).\nntsys " + cmd + ": no machine to work on.\n");
  }
}

TEST(Ntsys, ANewUserSession) {
  // The default machine, as someone trying the tool for the first time meets it.
  TempDir data;
  RunOptions o;
  // Both variables are removed, not emptied, so that the program falls back to its default place
  // even if the test run itself has them set.
  o.unset = {"NT_ROOT", "NT_NETWORK"};
  // Moves the default place into the temporary directory; the real user's default machine is not
  // touched.
  o.env = {{"XDG_DATA_HOME", data.path().string()}};
  fs::path root = data.path() / "veltra-nt" / "default";
  // No --force and no --computer: the directory does not exist yet, and the name shown is DEFAULT.
  // The later commands reuse o and so find this same machine.
  RunResult init = run({bin("ntsys").string(), "init"}, o);
  EXPECT_EQ(init.out, "Created machine DEFAULT in " + root.string() + ".\n");
  RunResult info = run({bin("ntsys").string(), "info"}, o);
  EXPECT_NE(info.out.find("Computer name:  DEFAULT\n"), std::string::npos);
  EXPECT_NE(info.out.find("Machine:        " + root.string() + "\n"), std::string::npos);
  RunResult drive = run({bin("ntsys").string(), "drive", "D:", "--path", data.path().string()}, o);
  EXPECT_EQ(drive.exit_code, 0) << drive.err;
  RunResult restart = run({bin("ntsys").string(), "restart"}, o);
  EXPECT_EQ(restart.out, "Restarted; 0 pending file operations carried out.\n");
  EXPECT_EQ(restart.exit_code, 0);
}

}  // namespace
}  // namespace nt::test
