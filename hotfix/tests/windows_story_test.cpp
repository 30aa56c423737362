// The story of a server that no longer starts after a hotfix: its disk is a
// Windows installation (here a copy of a machine's C: with hive files saved
// from its registry, SYSTEM shaped as an installation's: ControlSet001,
// ControlSet002 and Select\Current = 2), made into a machine with
// `ntsys init --windows`, where `hotfix /L` lists the hotfix and `hotfix /R`
// takes it out. The hive files then hold what the same removal leaves on a
// machine of our own.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "install_fixture.h"
#include "sys/text.h"

namespace hftest {
namespace {

namespace fs = std::filesystem;

std::string from_utf16(const std::string& bytes) {
  std::u16string units;
  for (size_t i = 2; i + 1 < bytes.size(); i += 2)
    units.push_back(static_cast<char16_t>(static_cast<uint8_t>(bytes[i]) | static_cast<uint8_t>(bytes[i + 1]) << 8));
  return nt::to_utf8(units);
}

std::string to_utf16(const std::string& text) {
  std::string out = "\xff\xfe";
  for (char16_t u : nt::to_utf16(text)) {
    out.push_back(static_cast<char>(u & 0xFF));
    out.push_back(static_cast<char>(u >> 8));
  }
  return out;
}

std::string replace_all(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) text.replace(at, from.size(), to);
  return text;
}

// The sections of an export whose key starts with `prefix` (its text without the header).
std::string sections(const std::string& text, const std::string& prefix) {
  std::string out;
  bool keep = false;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(pos, end - pos + 1);
    pos = end + 1;
    if (!line.empty() && line[0] == '[') keep = line.rfind("[" + prefix, 0) == 0;
    if (keep) out += line;
  }
  return out;
}

class WindowsStory : public InstallTest {
 protected:
  nt::test::RunResult on_disk(const std::string& program, const std::vector<std::string>& args) const {
    nt::test::RunOptions o;
    o.env = {{"NT_ROOT", root.string()}, {"NT_NETWORK", m.network().string()}, {"TZ", "UTC"}};
    o.cwd = disk;
    std::vector<std::string> argv = {nt::test::bin(program).string()};
    argv.insert(argv.end(), args.begin(), args.end());
    return nt::test::run(argv, o);
  }
  std::string export_of(const nt::test::Machine& machine, const std::string& key) const {
    fs::path file = scratch.path() / "export.reg";
    auto r = machine.run("ntreg", {"export", key, file.string(), "/y"});
    EXPECT_EQ(r.exit_code, 0) << key << ": " << r.err;
    return from_utf16(nt::test::read_file(file));
  }

  nt::test::TempDir scratch;
  fs::path disk = scratch.path() / "disk";
  fs::path root = scratch.path() / "machine";
  nt::test::Machine builder;
};

TEST_F(WindowsStory, RemovingAHotfixFromAnInstallationLeavesWhatItLeavesHere) {
  auto installed = install();
  ASSERT_EQ(installed.exit_code, 0) << installed.out << installed.err;

  // The installation: C: as it is now, SOFTWARE saved, SYSTEM reshaped.
  fs::copy(m.drive_c(), disk, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
  fs::path config = disk / "WINNT" / "system32" / "config";
  fs::create_directories(config);
  auto r = m.ntreg({"save", "HKLM\\SOFTWARE", (config / "SOFTWARE").string()});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  std::string system = export_of(m, "HKEY_LOCAL_MACHINE\\SYSTEM");
  system = replace_all(system, "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet", "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Shape\\ControlSet002");
  system = replace_all(system, "[HKEY_LOCAL_MACHINE\\SYSTEM", "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Shape");
  system += "\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Shape\\ControlSet001\\Control\\ComputerName\\ComputerName]\r\n"
            "\"ComputerName\"=\"LASTGOOD\"\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Shape\\Select]\r\n"
            "\"Current\"=dword:00000002\r\n\"LastKnownGood\"=dword:00000001\r\n";
  nt::test::write_file(builder.root() / "system.reg", to_utf16(system));
  ASSERT_EQ(builder.ntreg({"import", (builder.root() / "system.reg").string()}).exit_code, 0);
  r = builder.ntreg({"save", "HKLM\\SOFTWARE\\Shape", (config / "SYSTEM").string()});
  ASSERT_EQ(r.exit_code, 0) << r.err;

  r = on_disk("ntsys", {"init", "--windows", disk.string()});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find("its ControlSet002 shown as CurrentControlSet"), std::string::npos) << r.out;

  // The same listing as here, then the same removal on both.
  auto ours = hotfix({"/L"});
  auto theirs = on_disk("hotfix", {"/L"});
  EXPECT_EQ(theirs.exit_code, 0) << theirs.err;
  EXPECT_NE(theirs.out.find("FIX1"), std::string::npos) << theirs.out;
  EXPECT_EQ(theirs.out, ours.out);
  ours = hotfix({"/R", "FIX1"});
  theirs = on_disk("hotfix", {"/R", "FIX1"});
  ASSERT_EQ(ours.exit_code, 0) << ours.out;
  EXPECT_EQ(theirs.exit_code, 0) << theirs.out << theirs.err;
  EXPECT_EQ(theirs.out, ours.out);
  ASSERT_EQ(m.ntsys({"restart"}).exit_code, 0);
  r = on_disk("ntsys", {"restart"});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(nt::test::read_file(disk / "WINNT" / "system32" / "srv.dll"), get(std::string(kSys) + "srv.dll"));
  EXPECT_FALSE(fs::exists(disk / "WINNT" / "system32" / "new.dll"));

  // The hive files as another machine loads them.
  fs::copy_file(config / "SOFTWARE", builder.root() / "SOFTWARE.copy");
  fs::copy_file(config / "SYSTEM", builder.root() / "SYSTEM.copy");
  ASSERT_EQ(builder.ntreg({"load", "HKLM\\HiveSoftware", (builder.root() / "SOFTWARE.copy").string()}).exit_code, 0);
  ASSERT_EQ(builder.ntreg({"load", "HKLM\\HiveSystem", (builder.root() / "SYSTEM.copy").string()}).exit_code, 0);
  std::string software_here = export_of(m, "HKEY_LOCAL_MACHINE\\SOFTWARE");
  std::string software_file = replace_all(export_of(builder, "HKEY_LOCAL_MACHINE\\HiveSoftware"),
                                          "[HKEY_LOCAL_MACHINE\\HiveSoftware", "[HKEY_LOCAL_MACHINE\\SOFTWARE");
  EXPECT_NE(software_here.find("Windows NT\\CurrentVersion]"), std::string::npos);
  EXPECT_EQ(software_file, software_here);
  // The control set in use holds what CurrentControlSet holds here, but for
  // the key of pending operations, which a Windows start does not keep.
  std::string set_here = sections(export_of(m, "HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet"), "");
  set_here = replace_all(set_here, "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\Session Manager\\FileRenameOperations]\r\n\r\n", "");
  std::string set_file = replace_all(sections(export_of(builder, "HKEY_LOCAL_MACHINE\\HiveSystem\\ControlSet002"), ""),
                                     "[HKEY_LOCAL_MACHINE\\HiveSystem\\ControlSet002", "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet");
  EXPECT_NE(set_here.find("ComputerName\\ComputerName]"), std::string::npos);
  EXPECT_EQ(set_file, set_here);
  EXPECT_NE(export_of(builder, "HKEY_LOCAL_MACHINE\\HiveSystem\\ControlSet001").find("LASTGOOD"), std::string::npos);
}

}  // namespace
}  // namespace hftest
