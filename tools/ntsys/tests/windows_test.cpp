// ntsys init --windows: a machine made from a Windows installation (a tree
// with system32 files and hive files written by ntreg save), its control set
// in use, its pending file operations and its hives after a restart.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "sys/text.h"
#include "testkit.h"

namespace fs = std::filesystem;
using nt::test::Machine;
using nt::test::RunOptions;
using nt::test::RunResult;

namespace {

// Builds a small Windows installation on disk, makes a machine from it with ntsys init --windows
// and checks that the machine works on the installation's own files and hives. The fixture writes
// a .reg text, imports it into the machine builder and saves two subtrees as the hive files SYSTEM
// and SOFTWARE. The tests then create the new machine under target's network directory and run
// ntsys and ntreg on it. After a restart, builder loads a copy of the SYSTEM hive to see what was
// really written to the file.
std::string utf16le_with_bom(const std::string& utf8) {
  // FF FE is the byte order mark for low byte first, and the loop writes the units that way: "A"
  // becomes 41 00. Registry files with the 5.00 header are UTF-16 text.
  std::string out = "\xff\xfe";
  for (char16_t u : nt::to_utf16(utf8)) {
    out.push_back(static_cast<char>(u & 0xFF));
    out.push_back(static_cast<char>(u >> 8));
  }
  return out;
}

// hex(7) data of the strings, each with its NUL, and the list's final NUL.
std::string multi_sz(const std::vector<std::string>& strings) {
  std::string out;
  // One unit takes six characters, such as "41,00,", plus the NUL, so 7 of the 8 bytes are used.
  char buf[8];
  auto unit = [&](char16_t u) {
    std::snprintf(buf, sizeof buf, "%02x,%02x,", u & 0xFF, u >> 8);
    out += buf;
  };
  // An empty string is kept as a lone NUL: {"A", ""} gives 41,00,00,00 for the first, 00,00 for
  // the second and 00,00 for the end of the list. The pending deletion in SetUp depends on that.
  for (const std::string& s : strings) {
    for (char16_t u : nt::to_utf16(s)) unit(u);
    unit(0);
  }
  unit(0);
  // Drops the comma after the last byte. The list's final NUL was just added, so out is never
  // empty here.
  out.pop_back();
  return out;
}

// Returns void because ASSERT needs it. A failure ends only this helper and marks the test as
// failed; the calling function goes on with its next line.
void ok(const Machine& m, const std::vector<std::string>& args) {
  RunResult r = m.run("ntreg", args);
  ASSERT_EQ(r.exit_code, 0) << args[0] << ": " << r.err;
}

// A failed query gives a text starting with "<missing>", so callers can search one string both for
// expected data and for absence.
std::string query(const Machine& m, const std::string& key, const std::string& value) {
  RunResult r = m.run("ntreg", {"query", key, "/v", value});
  return r.exit_code == 0 ? r.out : "<missing> " + r.err;
}

// An installation made for the test: WINNT\system32 with two files and the
// hives SOFTWARE and SYSTEM, whose SYSTEM holds ControlSet001 and
// ControlSet002 and Select\Current = 2, and two file operations pending in
// ControlSet002 (a replacement and a deletion).
class WindowsInstallation : public ::testing::Test {
 protected:
  void SetUp() override {
    system32 = inst / "WINNT" / "system32";
    fs::create_directories(system32 / "config");
    nt::test::write_file(system32 / "old.dll", "old");
    nt::test::write_file(system32 / "new.dll", "new");
    nt::test::write_file(inst / "WINNT" / "temp.txt", "scratch");
    // The keys are built under builder's own SOFTWARE key, away from its real SYSTEM key. Each of
    // the two becomes the root of a hive file when it is saved.
    const std::string sys = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Build\\SYSTEM";
    const std::string sw = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Build\\SOFTWARE";
    std::string reg = "Windows Registry Editor Version 5.00\r\n\r\n";
    reg += "[" + sys + "\\Select]\r\n\"Current\"=dword:00000002\r\n\"Default\"=dword:00000002\r\n\r\n";
    // The two control sets carry different names and code pages, so every result tells which set
    // was read: INSTBOX and 1250/852 can only come from ControlSet002, the one Select names.
    reg += "[" + sys + "\\ControlSet001\\Control\\ComputerName\\ComputerName]\r\n\"ComputerName\"=\"OLDBOX\"\r\n\r\n";
    reg += "[" + sys + "\\ControlSet002\\Control\\ComputerName\\ComputerName]\r\n\"ComputerName\"=\"INSTBOX\"\r\n\r\n";
    reg += "[" + sys + "\\ControlSet002\\Control\\Nls\\CodePage]\r\n\"ACP\"=\"1250\"\r\n\"OEMCP\"=\"852\"\r\n\r\n";
    reg += "[" + sys + "\\ControlSet001\\Control\\Nls\\CodePage]\r\n\"ACP\"=\"1252\"\r\n\"OEMCP\"=\"437\"\r\n\r\n";
    // The strings go in pairs of source and target. The "!" before old.dll allows replacing it,
    // and the empty target after temp.txt means deletion: four strings, two operations.
    reg += "[" + sys + "\\ControlSet002\\Control\\Session Manager]\r\n\"PendingFileRenameOperations\"=hex(7):" +
           multi_sz({"\\??\\C:\\WINNT\\system32\\new.dll", "!\\??\\C:\\WINNT\\system32\\old.dll",
                     "\\??\\C:\\WINNT\\temp.txt", ""}) +
           "\r\n\r\n";
    reg += "[" + sw + "\\Microsoft\\Windows NT\\CurrentVersion]\r\n\"CurrentVersion\"=\"4.0\"\r\n"
           "\"CurrentBuildNumber\"=\"1381\"\r\n\"CSDVersion\"=\"Service Pack 6\"\r\n";
    nt::test::write_file(builder.root() / "inst.reg", utf16le_with_bom(reg));
    ok(builder, {"import", (builder.root() / "inst.reg").string()});
    ok(builder, {"save", sys, (system32 / "config" / "SYSTEM").string()});
    ok(builder, {"save", sw, (system32 / "config" / "SOFTWARE").string()});
    // Read before init runs, as the reference for the backup that init makes.
    system_hive = nt::test::read_file(system32 / "config" / "SYSTEM");
    software_hive = nt::test::read_file(system32 / "config" / "SOFTWARE");
  }

  // A machine on the installation: ntsys init --windows in an empty NT_ROOT.
  RunResult init(fs::path& root) {
    // Only a path is chosen here; init has to create the machine in it. The caller gets it back
    // through root for its later commands.
    root = target.network() / "FROMWIN";
    RunOptions o;
    o.env = {{"NT_ROOT", root.string()}};
    return nt::test::run({nt::test::bin("ntsys").string(), "init", "--windows", inst.string()}, o);
  }
  // Runs a program on the new machine. Machine's own run helper would not do, since this machine
  // is not a Machine object, so both variables are set by hand.
  RunResult on(const fs::path& root, const std::string& program, const std::vector<std::string>& args) {
    RunOptions o;
    o.env = {{"NT_ROOT", root.string()}, {"NT_NETWORK", target.network().string()}};
    std::vector<std::string> argv = {nt::test::bin(program).string()};
    argv.insert(argv.end(), args.begin(), args.end());
    return nt::test::run(argv, o);
  }

  // Must stay ahead of inst, whose initializer calls dir.path(); members are initialized in the
  // order of their declaration.
  nt::test::TempDir dir;
  fs::path inst = dir.path() / "disk";
  fs::path system32;
  Machine builder, target;
  std::string system_hive, software_hive;
};

TEST_F(WindowsInstallation, TheMachineIsTheInstallation) {
  fs::path root;
  RunResult r = init(root);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  fs::path config = system32 / "config";
  EXPECT_NE(r.out.find("Created machine INSTBOX in " + root.string() + " from the Windows installation in " +
                       inst.string() + ".\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("HKEY_LOCAL_MACHINE\\SYSTEM is " + (config / "SYSTEM").string() +
                       ", its ControlSet002 shown as CurrentControlSet.\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("Code pages: ANSI 1250, OEM 852.\n"), std::string::npos) << r.out;
  // The backup named in the output holds the hives as they were.
  size_t at = r.out.find("The hives as they were are in ");
  // Fatal, because the substr below needs a real position. The 30 it skips is the length of the
  // phrase searched for, and the path ends at the full stop followed by a line feed, so dots
  // inside the path do no harm.
  ASSERT_NE(at, std::string::npos);
  fs::path backup = r.out.substr(at + 30, r.out.find(".\n", at) - at - 30);
  EXPECT_EQ(nt::test::read_file(backup / "SYSTEM"), system_hive);
  EXPECT_EQ(nt::test::read_file(backup / "SOFTWARE"), software_hive);

  RunResult info = on(root, "ntsys", {"info"});
  ASSERT_EQ(info.exit_code, 0) << info.err;
  EXPECT_NE(info.out.find("Computer name:  INSTBOX\n"), std::string::npos) << info.out;
  EXPECT_NE(info.out.find("System:         Windows NT 4.0, build 1381, Service Pack 6\n"), std::string::npos);
  // C: leads to the directory given to --windows itself, not to a copy, which is why the restart
  // test can look for its results under inst.
  EXPECT_NE(info.out.find("  C:  " + inst.string()), std::string::npos) << info.out;
  EXPECT_NE(info.out.find("ControlSet002 is CurrentControlSet"), std::string::npos) << info.out;
  EXPECT_NE(info.out.find("Pending file operations: 2\n"), std::string::npos) << info.out;
  // C: is the installation's root.
  RunResult q = on(root, "ntreg", {"query", "HKLM\\SYSTEM\\CurrentControlSet\\Control\\ComputerName\\ComputerName"});
  EXPECT_NE(q.out.find("ComputerName    REG_SZ    INSTBOX"), std::string::npos) << q.out << q.err;
}

TEST_F(WindowsInstallation, ARestartCarriesOutItsOperationsAndWritesItsHives) {
  fs::path root;
  ASSERT_EQ(init(root).exit_code, 0);
  // Written through CurrentControlSet, so the new name has to end up in ControlSet002. /f keeps
  // ntreg from asking before it overwrites.
  RunResult r = on(root, "ntreg", {"add", "HKLM\\SYSTEM\\CurrentControlSet\\Control\\ComputerName\\ComputerName", "/v",
                                   "ComputerName", "/d", "RENAMED", "/f"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  r = on(root, "ntsys", {"restart"});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  // The content of new.dll under the old name: the replacement was a rename, so new.dll itself
  // must be gone.
  EXPECT_EQ(nt::test::read_file(system32 / "old.dll"), "new");
  EXPECT_FALSE(fs::exists(system32 / "new.dll"));
  EXPECT_FALSE(fs::exists(inst / "WINNT" / "temp.txt"));
  // Still the installation's registry after the restart.
  EXPECT_NE(on(root, "ntsys", {"info"}).out.find("Computer name:  RENAMED\n"), std::string::npos);

  // The hive file as another machine loads it: the change in ControlSet002,
  // ControlSet001 untouched, no operation left pending, no CurrentControlSet.
  fs::copy_file(system32 / "config" / "SYSTEM", builder.root() / "SYSTEM.copy");
  // Loads the copy and not the installation's file, so that looking at the hive cannot change it.
  ok(builder, {"load", "HKLM\\Check", (builder.root() / "SYSTEM.copy").string()});
  EXPECT_NE(query(builder, "HKLM\\Check\\ControlSet002\\Control\\ComputerName\\ComputerName", "ComputerName")
                .find("RENAMED"),
            std::string::npos);
  EXPECT_NE(query(builder, "HKLM\\Check\\ControlSet001\\Control\\ComputerName\\ComputerName", "ComputerName")
                .find("OLDBOX"),
            std::string::npos);
  EXPECT_NE(query(builder, "HKLM\\Check\\ControlSet002\\Control\\Session Manager", "PendingFileRenameOperations")
                .find("<missing>"),
            std::string::npos);
  EXPECT_NE(query(builder, "HKLM\\Check\\ControlSet002\\Control\\Session Manager\\FileRenameOperations", "x")
                .find("<missing>"),
            std::string::npos);
  // CurrentControlSet is only a view of the selected set while the machine is in use; it must not
  // be written into the file as a key of its own.
  EXPECT_EQ(builder.run("ntreg", {"query", "HKLM\\Check\\CurrentControlSet"}).exit_code, 1);
  ok(builder, {"unload", "HKLM\\Check"});
}

// Passes the parent of the installation: WINNT lies one level further down, in "disk", and init
// must not go looking for it there.
TEST_F(WindowsInstallation, ADirectoryWithoutAnInstallationIsRefused) {
  fs::path root = target.network() / "NOWIN";
  RunOptions o;
  o.env = {{"NT_ROOT", root.string()}};
  RunResult r = nt::test::run({nt::test::bin("ntsys").string(), "init", "--windows", dir.path().string()}, o);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.err.find("holds no Windows installation"), std::string::npos) << r.err;
  // Refused before anything is set up, so NT_ROOT is not left with half a machine.
  EXPECT_FALSE(fs::exists(root / "dosdevices"));
}

}  // namespace
