// ntsys and the rights of its caller: every command that changes the machine
// needs Administrators; showing the machine is open to everyone.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "env.h"
#include "sys/registry.h"
#include "testkit.h"
#include "windows.h"

namespace fs = std::filesystem;

namespace nt::test {
namespace {

// Everything a command could change: the machine directory's entries (links
// with their targets, files with their bytes and modes; the registry store's
// files by their contents below) and the registry's keys and values.
std::map<std::string, std::string> snapshot(const fs::path& root) {
  std::map<std::string, std::string> out;
  // The iterator doesn't enter directories through symbolic links by default, so a link is
  // recorded as a link and the tree behind it is not walked.
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    const fs::path& p = it->path();
    std::string name = fs::relative(p, root).string();
    // This is a prefix test, so every name that starts with registry.db is skipped. The registry
    // is compared by its keys and values below, and a store file whose bytes change while its
    // contents stay the same doesn't count as a change.
    if (name.rfind("registry.db", 0) == 0) continue;
    struct stat st;
    // lstat describes the link itself. With stat, the S_ISLNK branch below could never be taken,
    // and a link whose target is gone would be reported as a failure.
    if (lstat(p.c_str(), &st) != 0) {
      ADD_FAILURE() << "lstat " << p;
      continue;
    }
    std::string& entry = out[name];
    entry = std::to_string(st.st_mode);
    if (S_ISLNK(st.st_mode)) entry += " -> " + fs::read_symlink(p).string();
    else if (S_ISREG(st.st_mode)) entry += " " + read_file(p);
  }
  // Works as a stack of keys still to visit: each round takes one key and pushes its subkeys with
  // their full path. The order of visits doesn't matter, because the map sorts its entries.
  std::vector<std::string> keys = {"SYSTEM", "SOFTWARE", "HARDWARE"};
  while (!keys.empty()) {
    std::string key = keys.back();
    keys.pop_back();
    // The lookup creates the entry even for a key without values, so a command that only adds or
    // removes an empty key still changes the snapshot.
    std::string& entry = out["HKLM\\" + key];
    for (const nt::registry::Value& v : nt::registry::values(key, root))
      entry += v.name + "=" + std::to_string(v.type) + ":" + std::string(v.data.begin(), v.data.end()) + ";";
    for (const std::string& sub : nt::registry::subkeys(key, root)) keys.push_back(key + "\\" + sub);
  }
  return out;
}

// Gives each test its own machine, filled with things a command could change or remove. Commands
// run through m.ntsys act as the administrator, those run through restricted() as a caller without
// the rights, and the tests compare the two.
class NtsysRights : public ::testing::Test {
 protected:
  void SetUp() override {
    // Set before anything else because MoveFileExA below runs inside the test process and has to
    // reach the same machine as the ntsys commands.
    env.set("NT_ROOT", m.root().string());
    env.set("NT_NETWORK", m.network().string());
    // A token setting inherited from the environment would otherwise reach the setup commands,
    // which need the administrator's rights.
    env.unset("NT_TOKEN");
    write_file(data.path() / "image.bin", std::string(4096, '\0'));
    fs::create_directories(data.path() / "share");
    // Something for every command to change: a pending deletion, a mapped
    // drive, a COM port and a disk.
    write_file(m.host("C:\\WINNT\\old.dll"), "old");
    // With no new name given, the file is queued for deletion at the next restart. The restart
    // output expected in the first test depends on this one entry.
    ASSERT_TRUE(MoveFileExA("C:\\WINNT\\old.dll", nullptr, MOVEFILE_DELAY_UNTIL_REBOOT));
    for (std::vector<std::string> args : {
             std::vector<std::string>{"drive", "D:", "--path", (data.path() / "share").string()},
             std::vector<std::string>{"port", "COM1", "--path", "/dev/null"},
             std::vector<std::string>{"disk", "0", "--path", (data.path() / "image.bin").string()},
         }) {
      RunResult r = m.ntsys(args);
      // A fatal failure in SetUp keeps the test body from running, so no test works on a
      // half-prepared machine.
      ASSERT_EQ(r.exit_code, 0) << args[0] << ": " << r.err;
    }
  }

  RunResult restricted(const std::vector<std::string>& args) const {
    RunOptions o;
    o.env = {{"NT_TOKEN", "restricted"}};
    return m.run("ntsys", args, o);
  }

  // Members are destroyed in reverse order: env restores the variables first, while the
  // directories they name still exist.
  Machine m;
  TempDir data;
  EnvGuard env;  // what the test set is undone when the fixture goes
};

TEST_F(NtsysRights, CommandsThatChangeTheMachineNeedAdministrators) {
  std::string image = (data.path() / "image.bin").string();
  // Covers both new objects and ones SetUp made: Q:, disk 1 and COM2 would be added, while D:,
  // disk 0 and COM1 already exist, so a refusal there can't be put down to a missing object.
  const std::vector<std::vector<std::string>> changing = {
      {"init", "--force"},
      {"init", "--computer", "OTHER", "--force"},
      {"restart"},
      {"drive", "Q:", "--path", "/tmp"},
      {"drive", "C:", "--path", "/tmp"},
      {"drive", "D:", "--remove"},
      {"drive", "C:", "--free-bytes", "1000"},
      {"drive", "C:", "--type", "cdrom"},
      {"drive", "D:", "--disk", "0", "--partition", "1"},
      {"disk", "1", "--path", image},
      {"disk", "0", "--remove"},
      {"port", "COM2", "--path", "/dev/null"},
      {"port", "COM1", "--path", "/dev/zero"},
      {"port", "COM1", "--remove"},
  };
  // Taken once, before the loop. Every refused command is held against the same state, so a change
  // would also show in the commands after it.
  const std::map<std::string, std::string> before = snapshot(m.root());
  for (const std::vector<std::string>& args : changing) {
    std::string line;
    for (const std::string& a : args) line += a + " ";
    RunResult r = restricted(args);
    EXPECT_EQ(r.exit_code, 1) << line;
    EXPECT_EQ(r.err, "ntsys " + args[0] + ": Access is denied.\n") << line;
    EXPECT_EQ(r.out, "") << line;
    EXPECT_EQ(snapshot(m.root()), before) << line;
  }
  // The same commands work for an administrator: the refusal came from the rights.
  RunResult restart = m.ntsys({"restart"});
  // The count of 1 also shows that the refused restart in the loop left the pending deletion in
  // place.
  EXPECT_EQ(restart.out, "Deleted C:\\WINNT\\old.dll\nRestarted; 1 pending file operation carried out.\n");
  EXPECT_EQ(m.ntsys({"port", "COM1", "--remove"}).exit_code, 0);
  RunResult init = m.ntsys({"init", "--force"});
  EXPECT_EQ(init.exit_code, 0) << init.err;
}

TEST_F(NtsysRights, ShowingTheMachineStaysOpen) {
  const std::vector<std::vector<std::string>> showing = {
      {"info"}, {"message", "5"}, {"drive", "C:"}, {"drive", "D:"}, {"disk", "0"}, {"port", "COM1"},
      {"init", "--help"}, {"restart", "--help"},
  };
  const std::map<std::string, std::string> before = snapshot(m.root());
  for (const std::vector<std::string>& args : showing) {
    // The administrator's output serves as the expected text, so the test needs no fixed copy of
    // what each command prints.
    RunResult admin = m.ntsys(args);
    RunResult user = restricted(args);
    EXPECT_EQ(user.exit_code, 0) << args[0] << ": " << user.err;
    EXPECT_EQ(user.out, admin.out) << args[0];
    EXPECT_EQ(user.err, admin.err) << args[0];
  }
  EXPECT_EQ(snapshot(m.root()), before);
}

TEST_F(NtsysRights, ANewMachineNeedsNoRightsWhereNothingIsLost) {
  TempDir net;
  RunOptions o;
  // The order of these entries matters: NT_ROOT is at index 1, and the second half of the test
  // replaces it by that index.
  o.env = {{"NT_TOKEN", "restricted"}, {"NT_ROOT", (net.path() / "NEW1").string()}, {"NT_NETWORK", net.path().string()}};
  RunResult r = run({bin("ntsys").string(), "init"}, o);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(fs::is_directory(net.path() / "NEW1" / "drive_c" / "WINNT"));
  // A directory holding other files is lost to --force: that needs the rights.
  fs::create_directories(net.path() / "NEW2");
  write_file(net.path() / "NEW2" / "notes.txt", "keep");
  o.env[1].second = (net.path() / "NEW2").string();
  RunResult forced = run({bin("ntsys").string(), "init", "--force"}, o);
  EXPECT_EQ(forced.exit_code, 1);
  EXPECT_EQ(forced.err, "ntsys init: Access is denied.\n");
  EXPECT_EQ(read_file(net.path() / "NEW2" / "notes.txt"), "keep");
}

TEST_F(NtsysRights, ATokenThatCannotBeReadGrantsNothing) {
  RunOptions o;
  // NT_TOKEN is not set here, so the caller is the one whose restart succeeds in the first test.
  // The fault setting is the only difference, and the result must be the same refusal a restricted
  // caller gets.
  o.env = {{"NT_FAULTS", "OpenProcessToken=5"}};
  const std::map<std::string, std::string> before = snapshot(m.root());
  RunResult r = m.run("ntsys", {"restart"}, o);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "ntsys restart: Access is denied.\n");
  EXPECT_EQ(snapshot(m.root()), before);
}

}  // namespace
}  // namespace nt::test
