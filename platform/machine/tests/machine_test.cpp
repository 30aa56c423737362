// One definition of a machine: the default machine a program makes on first
// use is the machine `ntsys init` makes, file for file and value for value.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "testkit.h"

namespace fs = std::filesystem;

namespace nt::test {
namespace {

// Every entry below a machine directory: its kind and what it holds. The
// registry store is left to the registry comparison (its pages differ with
// the order of writes, its journal files with the connections still open).
std::map<std::string, std::string> files_of(const fs::path& root) {
  std::map<std::string, std::string> out;
  for (fs::recursive_directory_iterator it(root), end; it != end; ++it) {
    std::string name = it->path().lexically_relative(root).string();
    if (name.rfind("registry.db", 0) == 0) continue;
    if (it->is_symlink()) out[name] = "link " + fs::read_symlink(it->path()).string();
    else if (it->is_directory()) out[name] = "directory";
    else out[name] = "file " + digest(read_file(it->path()));
  }
  return out;
}

// A user of the default machine: no NT_ROOT, the data directory given.
RunOptions default_machine_user(const fs::path& data) {
  RunOptions o;
  o.unset = {"NT_ROOT", "NT_NETWORK", "NT_BIN_DIR", "NT_TOKEN", "NT_FAULTS"};
  o.env = {{"XDG_DATA_HOME", data.string()}};
  return o;
}

// The registry of the default machine under `data`, as `ntreg export` writes it.
std::string exported(const fs::path& ntreg, const fs::path& data, const char* root) {
  fs::path file = data / (std::string(root) + ".reg");
  RunResult r = run({ntreg.string(), "export", root, file.string(), "/y", "/regedit4"}, default_machine_user(data));
  EXPECT_EQ(r.exit_code, 0) << r.err;
  return read_file(file);
}

TEST(Machine, TheDefaultMachineIsTheMachineNtsysInitMakes) {
  // A program alone in its directory, with no ntsys beside it or in
  // NT_BIN_DIR, makes the default machine on its first call.
  TempDir first;
  fs::path alone = first.path() / "programs" / "ntreg";
  fs::create_directories(alone.parent_path());
  fs::copy_file(bin("ntreg"), alone);
  fs::path made_by_use = first.path() / "data";
  std::string used_hklm = exported(alone, made_by_use, "HKLM");

  TempDir second;
  fs::path made_by_init = second.path() / "data";
  RunResult init = run({bin("ntsys").string(), "init"}, default_machine_user(made_by_init));
  ASSERT_EQ(init.exit_code, 0) << init.err;
  std::string init_hklm = exported(bin("ntreg"), made_by_init, "HKLM");

  // The devices the device area adds are there too.
  EXPECT_NE(used_hklm.find("HARDWARE\\DEVICEMAP\\SERIALCOMM]"), std::string::npos);
  EXPECT_EQ(used_hklm, init_hklm);
  EXPECT_EQ(exported(alone, made_by_use, "HKU"), exported(bin("ntreg"), made_by_init, "HKU"));
  fs::path a = made_by_use / "veltra-nt" / "default", b = made_by_init / "veltra-nt" / "default";
  EXPECT_EQ(files_of(a), files_of(b));
  EXPECT_EQ(files_of(a).count("dosdevices/c:"), 1u);
}

TEST(Machine, ARestartListsThePortsAgain) {
  // A port link made or removed behind the tools' back is seen at the next
  // restart, as the serial driver lists the ports at boot.
  Machine m;
  ASSERT_EQ(m.ntsys({"port", "COM1", "--path", "/dev/null"}).exit_code, 0);
  fs::remove(m.root() / "dosdevices" / "com1");
  fs::create_symlink("/dev/null", m.root() / "dosdevices" / "com3");
  const std::string key = "HKLM\\HARDWARE\\DEVICEMAP\\SERIALCOMM";
  EXPECT_NE(m.ntreg({"query", key}).out.find("COM1"), std::string::npos);

  RunResult restart = m.ntsys({"restart"});
  EXPECT_EQ(restart.out, "Restarted; 0 pending file operations carried out.\n");
  EXPECT_EQ(restart.err, "");
  EXPECT_EQ(restart.exit_code, 0);
  EXPECT_EQ(m.ntreg({"query", key}).out,
            "\nHKEY_LOCAL_MACHINE\\HARDWARE\\DEVICEMAP\\SERIALCOMM\n    \\Device\\Serial2    REG_SZ    COM3\n\n");
}

}  // namespace
}  // namespace nt::test
