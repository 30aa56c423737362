// One definition of a machine: the default machine a program makes on first
// use is the machine `ntsys init` makes, file for file and value for value.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "env.h"
#include "testkit.h"
#include "windows.h"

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

// GetVersion and GetVersionEx tell the machine's CurrentVersion key; values
// that are missing or malformed read as 4.0, build 1381, no service pack.
TEST(Machine, VersionCallsReadTheMachinesCurrentVersion) {
  struct Row {
    std::vector<std::string> init;
    DWORD version;  // GetVersion
    const char* csd;
  } rows[] = {
      {{}, (1381u << 16) | 4u, ""},
      {{"--csd", "Service Pack 3"}, (1381u << 16) | 4u, "Service Pack 3"},
      {{"--version", "3.51", "--build", "1057"}, (1057u << 16) | (51u << 8) | 3u, ""},
      {{"--version", "four", "--build", "13x1", "--csd-dword", "768"}, (1381u << 16) | 4u, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::PrintToString(row.init));
    Machine m(row.init);
    EnvGuard env;
    env.set("NT_ROOT", m.root().string());
    env.set("NT_NETWORK", m.network().string());
    EXPECT_EQ(GetVersion(), row.version);
    OSVERSIONINFOA info{};
    info.dwOSVersionInfoSize = sizeof info;
    ASSERT_TRUE(GetVersionExA(&info));
    EXPECT_EQ(info.dwMajorVersion, row.version & 0xFF);
    EXPECT_EQ(info.dwMinorVersion, (row.version >> 8) & 0xFF);
    EXPECT_EQ(info.dwBuildNumber, row.version >> 16);
    EXPECT_EQ(info.dwPlatformId, static_cast<DWORD>(VER_PLATFORM_WIN32_NT));
    EXPECT_STREQ(info.szCSDVersion, row.csd);
  }
}

}  // namespace
}  // namespace nt::test
