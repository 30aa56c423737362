// Install and remove as transactions: a 20-file hotfix installed, reinstalled
// and removed with the process killed at platform calls in turn (as a power
// loss would, sometimes followed by a restart), then `hotfix /L` and `/R` or
// `/I` as an administrator would run them; runs of several processes at once;
// the machine lock.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <thread>

#include "install_fixture.h"
#include "env.h"

namespace hftest {
namespace {

namespace fs = std::filesystem;

constexpr int kFiles = 20;
const char* const kRecovered = "\nHotfix: Recovered hotfix FIX20: its interrupted ";

// One target of the 20-file hotfix: its path, original and hotfix version,
// and the attributes the original carries.
struct Target {
  std::string path, original, replacement;
  DWORD attributes;
  bool existed;
};

class Journal : public InstallTest {
 protected:
  void SetUp() override {
    InstallTest::SetUp();
    env_.set("NT_ROOT", m.root().string());
    std::vector<std::string> lines = {"HOTFIXNAME=FIX20", "DESCRIPTION=Twenty files"};
    for (int i = 1; i <= kFiles; ++i) {
      char name[16];
      std::snprintf(name, sizeof name, "f%02d.%s", i, i % 3 == 0 ? "txt" : "dll");
      Target t;
      t.path = std::string(kSys) + name;
      t.existed = i != kFiles;  // the last one is new to the system
      t.original = i % 3 == 0 ? "original text " + std::to_string(i) : pe_image(0x31000000 + i, 300 + 40 * i);
      t.replacement = i % 3 == 0 ? "replacement text " + std::to_string(i) : pe_image(0x32000000 + i, 500 + 30 * i);
      t.attributes = i % 4 == 1 ? FILE_ATTRIBUTE_READONLY : i % 4 == 2 ? FILE_ATTRIBUTE_HIDDEN : FILE_ATTRIBUTE_ARCHIVE;
      if (t.existed) {
        put(t.path, t.original);
        EXPECT_TRUE(SetFileAttributesA(t.path.c_str(), t.attributes));
      }
      put(std::string("C:\\FIX20\\") + name, t.replacement);
      lines.push_back("FILE=%SystemRoot%\\system32\\" + std::string(name) +
                      (!t.existed ? " /NEW" : i % 2 == 0 ? " /REQ" : ""));
      targets.push_back(t);
    }
    ini("C:\\FIX20", lines);
  }
  nt::test::EnvGuard env_;  // what the test set is undone when the fixture goes

  nt::test::RunResult run(const std::vector<std::string>& args, const std::string& faults = {}) const {
    std::vector<std::pair<std::string, std::string>> env;
    if (!faults.empty()) env.emplace_back("NT_FAULTS", faults);
    return hotfix(args, std::move(env));
  }

  // Every original byte and attribute in place; the hotfix not in the archive.
  void expect_originals(const std::string& context) const {
    for (const Target& t : targets) {
      if (t.existed) {
        EXPECT_EQ(get(t.path), t.original) << t.path << context;
        EXPECT_EQ(GetFileAttributesA(t.path.c_str()), t.attributes) << t.path << context;
      }
    }
    EXPECT_FALSE(m.archive().exists("FIX20")) << context;
  }
  // Every file the hotfix's own, the archive entry whole, every original in the backup directory.
  void expect_installed(const std::string& context) const {
    for (const Target& t : targets) EXPECT_EQ(get(t.path), t.replacement) << t.path << context;
    auto files = file_records("FIX20");
    EXPECT_EQ(files.size(), static_cast<size_t>(kFiles)) << context;
    EXPECT_EQ(m.dword_value("FIX20", "Valid"), 1u) << context;
    auto backup = text("FIX20", "Backup Dir");
    ASSERT_TRUE(backup) << context;
    for (const Target& t : targets)
      if (t.existed) {
        EXPECT_EQ(get(*backup + "\\" + t.path.substr(t.path.rfind('\\') + 1)), t.original) << t.path << context;
      }
  }
  bool archived() const { return m.archive().exists("FIX20"); }

  // Fault points of a clean run, every k-th one and the first of every kind of call.
  static std::vector<std::string> sample(const std::vector<std::string>& points, size_t wanted) {
    std::vector<std::string> chosen;
    std::set<std::string> kinds;
    const size_t step = std::max<size_t>(1, points.size() / wanted);
    for (size_t i = 0; i < points.size(); ++i) {
      const std::string kind = points[i].substr(0, points[i].find('#'));
      if (kinds.insert(kind).second || i % step == 0) chosen.push_back(points[i]);
    }
    return chosen;
  }

  std::vector<std::string> trace_of(const std::vector<std::string>& args) {
    nt::test::TempDir work;
    const fs::path trace = work.path() / "trace";
    auto clean = hotfix(args, {{"NT_FAULTS_TRACE", trace.string()}});
    EXPECT_EQ(clean.exit_code, 0) << clean.out;
    return fault_points(trace);
  }

  // Copies keep the extended attributes that hold the files' DOS attributes.
  static void copy_tree(const fs::path& from, const fs::path& to) {
    fs::remove_all(to);
    const std::string command = "cp -a '" + from.string() + "' '" + to.string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
  }
  void save() { copy_tree(m.root(), saved.path() / "m"); }
  void restore() const { copy_tree(saved.path() / "m", m.root()); }
  // Host entries next to the machine: nothing may appear or go there.
  std::set<std::string> outside() const {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(m.network())) names.insert(e.path().filename().string());
    return names;
  }

  // Kills `args` at `point`; every other point a restart follows, as after a
  // power loss (which deletes the HFX files). Then the listing, which finishes
  // the interrupted run. Returns the listing's output.
  // Points before the journal was written change nothing: no restart there.
  std::string crash_and_list(const std::vector<std::string>& args, const std::string& point, bool restart) {
    auto crashed = run(args, point + "=crash");
    EXPECT_TRUE(crashed.exit_code == -1 || crashed.exit_code == 0) << crashed.exit_code << crashed.out;
    journaled = fs::exists(m.host("C:\\WINNT\\HOTFIX\\HOTFIX.JNL"));
    if (restart && journaled) {
      auto r = m.ntsys({"restart"});
      EXPECT_EQ(r.exit_code, 0) << r.err;
    }
    auto list = run({"/L"});
    EXPECT_EQ(list.exit_code, 0) << list.out;
    return list.out;
  }

  std::vector<Target> targets;
  nt::test::TempDir saved;
  bool journaled = false;  // the killed run had written its journal
};

TEST_F(Journal, InstallKilledAtAnyCallIsUndoneByTheNextCommand) {
  const std::set<std::string> before = outside();
  save();
  const auto chosen = sample(trace_of({"/I", "C:\\FIX20"}), 12);
  int undone = 0, complete = 0, restarted = 0;
  for (size_t i = 0; i < chosen.size(); ++i) {
    const std::string& point = chosen[i];
    SCOPED_TRACE(point);
    restore();
    const bool restart = i % 2 == 1;
    restarted += restart;
    const std::string list = crash_and_list({"/I", "C:\\FIX20"}, point, restart);
    EXPECT_FALSE(fs::exists(m.host("C:\\WINNT\\HOTFIX\\HOTFIX.JNL"))) << list;
    if (archived()) {
      ++complete;
      expect_installed(list);
      auto r = run({"/R", "FIX20"});
      EXPECT_EQ(r.exit_code, 0) << r.out;
      expect_originals(r.out);
    } else {
      ++undone;
      // No partial entry, no backup directory of its own left.
      expect_originals(list);
      EXPECT_FALSE(fs::exists(m.host("C:\\WINNT\\HOTFIX\\HF0001"))) << list;
      // As an administrator would: install again.
      if (journaled) {
        auto r = run({"/I", "C:\\FIX20"});
        ASSERT_EQ(r.exit_code, 0) << r.out;
        expect_installed(r.out);
      }
    }
    EXPECT_EQ(outside(), before);
  }
  std::printf("install crash points: %zu (undone %d, complete %d, with restart %d)\n", chosen.size(), undone,
              complete, restarted);
  EXPECT_GT(undone, 0);
}

TEST_F(Journal, ReinstallKilledAtAnyCallLeavesTheHotfixRemovable) {
  ASSERT_EQ(run({"/I", "C:\\FIX20"}).exit_code, 0);
  save();
  const auto chosen = sample(trace_of({"/I", "C:\\FIX20"}), 8);
  for (size_t i = 0; i < chosen.size(); ++i) {
    const std::string& point = chosen[i];
    SCOPED_TRACE(point);
    restore();
    const std::string list = crash_and_list({"/I", "C:\\FIX20"}, point, i % 2 == 0);
    // Undone or complete, the entry of the hotfix is whole either way.
    expect_installed(list);
    auto r = run({"/R", "FIX20"});
    EXPECT_EQ(r.exit_code, 0) << list << r.out;
    expect_originals(list);
  }
  std::printf("reinstall crash points: %zu\n", chosen.size());
}

TEST_F(Journal, RemoveKilledAtAnyCallIsCompletedOrNeverStarted) {
  ASSERT_EQ(run({"/I", "C:\\FIX20"}).exit_code, 0);
  save();
  const auto chosen = sample(trace_of({"/R", "FIX20"}), 12);
  int completed = 0, untouched = 0;
  for (size_t i = 0; i < chosen.size(); ++i) {
    const std::string& point = chosen[i];
    SCOPED_TRACE(point);
    restore();
    const std::string list = crash_and_list({"/R", "FIX20"}, point, i % 2 == 1);
    if (archived()) {
      // Killed before its journal was written: nothing was changed.
      ++untouched;
      EXPECT_EQ(list.find(kRecovered), std::string::npos) << list;
      expect_installed(list);
      auto r = run({"/R", "FIX20"});
      EXPECT_EQ(r.exit_code, 0) << r.out;
    } else {
      ++completed;
      EXPECT_FALSE(fs::exists(m.host("C:\\WINNT\\HOTFIX\\HF0001"))) << list;
    }
    expect_originals(list);
  }
  std::printf("remove crash points: %zu (completed %d, untouched %d)\n", chosen.size(), completed, untouched);
  EXPECT_GT(completed, 0);
}

// The next command names the hotfix it recovered, once, before its own work.
TEST_F(Journal, RecoveryIsReportedOnceByWhicheverCommandComesNext) {
  struct Case {
    std::vector<std::string> crashed, next;
    std::string line;
  } cases[] = {
      {{"/I", "C:\\FIX20"}, {"/V"}, std::string(kRecovered) + "install was undone."},
      {{"/I", "C:\\FIX20"}, {"/I", "C:\\FIX20"}, std::string(kRecovered) + "install was undone."},
      {{"/R", "FIX20"}, {"/L"}, std::string(kRecovered) + "removal was completed."},
      {{"/R", "FIX20"}, {"/QFEUPD"}, std::string(kRecovered) + "removal was completed."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.crashed[0] + " then " + c.next[0]);
    fs::remove_all(m.host("C:\\WINNT\\HOTFIX"));
    ASSERT_TRUE(m.archive().remove_key(""));
    if (c.crashed[0] == "/R") {
      ASSERT_EQ(run({"/I", "C:\\FIX20"}).exit_code, 0);
    }
    // The tenth file's step: some files are replaced or restored by then.
    EXPECT_EQ(run(c.crashed, "MoveFileExA#25=crash").exit_code, -1);
    auto next = run(c.next);
    EXPECT_NE(next.out.find(c.line), std::string::npos) << next.out;
    EXPECT_EQ(next.out.find(c.line), next.out.rfind(c.line)) << next.out;
    if (c.next[0] == "/I") {
      EXPECT_EQ(next.exit_code, 0) << next.out;
      expect_installed(next.out);
      ASSERT_EQ(run({"/R", "FIX20"}).exit_code, 0);
    }
    expect_originals(next.out);
    auto again = run({"/L"});
    EXPECT_EQ(again.out.find("Recovered"), std::string::npos) << again.out;
  }
}

// A recovery that cannot finish stops the command (exit 3) and keeps the
// journal; the next command finishes it.
TEST_F(Journal, ARecoveryThatFailsIsRetried) {
  EXPECT_EQ(run({"/I", "C:\\FIX20"}, "MoveFileExA#25=crash").exit_code, -1);
  auto failed = run({"/V"}, "CopyFileA=5,MoveFileExA=5");
  EXPECT_EQ(failed.exit_code, 3);
  EXPECT_NE(failed.out.find("\nHotfix: The interrupted command on hotfix FIX20 could not be finished yet;"),
            std::string::npos)
      << failed.out;
  EXPECT_EQ(failed.out.find("Verifying"), std::string::npos) << failed.out;
  auto next = run({"/V"});
  EXPECT_NE(next.out.find(std::string(kRecovered) + "install was undone."), std::string::npos) << next.out;
  expect_originals(next.out);
}

// The recovery itself with one platform call failing (every k-th call of the
// recovering command, and the first of every kind): it either finishes the
// interrupted run, or stops with exit code 3 and keeps the journal, and the
// next command finishes it. Never an original lost, never half a remove.
TEST_F(Journal, EveryFailingCallOfARecoveryEndsRecoveredOrRetried) {
  save();
  for (const char* interrupted : {"/I", "/R"}) {
    SCOPED_TRACE(interrupted);
    restore();
    const bool remove = std::string(interrupted) == "/R";
    if (remove) {
      ASSERT_EQ(run({"/I", "C:\\FIX20"}).exit_code, 0);
    }
    const std::vector<std::string> args =
        remove ? std::vector<std::string>{"/R", "FIX20"} : std::vector<std::string>{"/I", "C:\\FIX20"};
    ASSERT_EQ(run(args, "MoveFileExA#25=crash").exit_code, -1);
    nt::test::TempDir crashed;
    copy_tree(m.root(), crashed.path() / "m");
    const std::string line = std::string(kRecovered) + (remove ? "removal was completed." : "install was undone.");
    const auto chosen = sample(trace_of({"/V"}), 16);
    int recovered = 0, retried = 0;
    for (const std::string& point : chosen) {
      SCOPED_TRACE(point);
      copy_tree(crashed.path() / "m", m.root());
      auto r = hotfix({"/V"}, failing_at(point));
      if (fs::exists(m.host("C:\\WINNT\\HOTFIX\\HOTFIX.JNL"))) {
        ++retried;
        // Stopped, or finished with only its journal left (it could not be closed or deleted).
        EXPECT_TRUE(r.exit_code == 3 || r.out.find(line) != std::string::npos) << r.out;
        auto next = run({"/V"});
        EXPECT_NE(next.out.find(line), std::string::npos) << r.out << next.out;
        EXPECT_FALSE(fs::exists(m.host("C:\\WINNT\\HOTFIX\\HOTFIX.JNL"))) << next.out;
      } else {
        ++recovered;
      }
      expect_originals(r.out);
      EXPECT_FALSE(fs::exists(m.host(targets.back().path))) << "a file new to the system stays" << r.out;
    }
    std::printf("%s recovery fault points: %zu (recovered %d, retried %d)\n", interrupted, chosen.size(), recovered,
                retried);
  }
}

// One hotfix installed by 8 processes at once (one install, then seven
// reinstalls, one at a time), then removed by 8 at once: one removal
// succeeds, the others find nothing to remove, every original comes back.
TEST_F(Journal, EightProcessesInstallingAndRemovingOneHotfix) {
  constexpr int kRuns = 8;
  for (const char* command : {"/I", "/R"}) {
    std::vector<nt::test::RunResult> results(kRuns);
    std::vector<std::thread> runs;
    for (int i = 0; i < kRuns; ++i)
      runs.emplace_back([&, i] {
        results[i] = std::string(command) == "/I" ? run({"/I", "C:\\FIX20"}) : run({"/R", "FIX20"});
      });
    for (auto& t : runs) t.join();
    int succeeded = 0;
    for (const auto& r : results) {
      EXPECT_TRUE(r.exit_code == 0 || r.exit_code == 3) << r.out;
      succeeded += r.exit_code == 0;
      if (r.exit_code == 3) {
        // Refused for a reason an administrator understands, never half done.
        const bool known = r.out.find("The fix is already installed.") != std::string::npos ||
                           r.out.find("Error locating fix 'FIX20'") != std::string::npos;
        EXPECT_TRUE(known) << r.out;
      }
    }
    if (std::string(command) == "/I") {
      EXPECT_EQ(succeeded, kRuns);
      expect_installed(" after the installs");
    } else {
      EXPECT_EQ(succeeded, 1);
      expect_originals(" after the removals");
    }
  }
  EXPECT_FALSE(fs::exists(m.host("C:\\WINNT\\HOTFIX\\HOTFIX.JNL")));
}

// Eight different hotfixes installed at once, then removed at once: none fails.
TEST_F(Journal, EightDifferentHotfixesAtOnce) {
  constexpr int kRuns = 8;
  for (int i = 1; i <= kRuns; ++i) {
    const std::string file = "conc" + std::to_string(i) + ".dll", dir = "C:\\SRC" + std::to_string(i);
    put(std::string(kSys) + file, pe_image(0x30000000 + i, 400));
    put(dir + "\\" + file, pe_image(0x38000000 + i, 800));
    ini(dir, {"HOTFIXNAME=CONC" + std::to_string(i), "DESCRIPTION=concurrent",
              "FILE=%SystemRoot%\\system32\\" + file + " /REQ"});
  }
  for (const char* command : {"/I", "/R"}) {
    std::vector<nt::test::RunResult> results(kRuns);
    std::vector<std::thread> runs;
    for (int i = 0; i < kRuns; ++i)
      runs.emplace_back([&, i] {
        const std::string n = std::to_string(i + 1);
        results[i] = std::string(command) == "/I" ? run({"/I", "C:\\SRC" + n}) : run({"/R", "CONC" + n});
      });
    for (auto& t : runs) t.join();
    for (int i = 0; i < kRuns; ++i) {
      EXPECT_EQ(results[i].exit_code, 0) << command << " " << i + 1 << results[i].out;
      const std::string file = std::string(kSys) + "conc" + std::to_string(i + 1) + ".dll";
      EXPECT_EQ(get(file), std::string(command) == "/I" ? pe_image(0x38000000 + i + 1, 800)
                                                        : pe_image(0x30000000 + i + 1, 400));
    }
  }
  EXPECT_TRUE(m.subkeys("").empty());
}

// A real full disk: drive C: on a small file system of its own (a tmpfs in a
// private mount namespace), filled so that the space check passes (it counts
// bytes) while the install runs out of blocks halfway. The undo needs no
// space: every original is back, and a later command finishes the cleanup.
TEST_F(Journal, AFullDiskIsUndoneWithoutFreeSpace) {
  if (geteuid() != 0 || std::system("unshare -m true 2>/dev/null") != 0)
    GTEST_SKIP() << "a private mount namespace is not allowed here (needs root and unshare -m)";
  uint64_t need = 0;
  for (const Target& t : targets) need += t.original.size() * t.existed + t.replacement.size();
  nt::test::TempDir work;
  const fs::path drive = m.drive_c(), after = work.path() / "after";
  const std::string script = R"(set -e
drive=$1 after=$2 hotfix=$3 free=$4
cp -a "$drive" "$drive.save"
mount -t tmpfs -o size=4m tmpfs "$drive"
cp -a "$drive.save/." "$drive/"
rm -rf "$drive.save"
avail=$(df -B1 --output=avail "$drive" | tail -1)
head -c $((avail - free)) /dev/zero >"$drive/filler"
cd "$drive"
code=0
"$hotfix" /I 'C:\FIX20' >"$after.out" 2>&1 || code=$?
echo $code >"$after.code"
rm "$drive/filler"
cp -a "$drive/." "$after/"
)";
  nt::test::RunOptions options = m.options();
  options.env.emplace_back("TZ", "UTC");
  auto r = nt::test::run({"/usr/bin/unshare", "-m", "/bin/sh", "-c", script, "sh", drive.string(), after.string(),
                          nt::test::bin("hotfix").string(), std::to_string(need + 8192)},
                         options);
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  const std::string out = nt::test::read_file(after.string() + ".out");
  EXPECT_EQ(nt::test::read_file(after.string() + ".code"), "3\n") << out;
  EXPECT_NE(out.find("\nFailed to install file "), std::string::npos) << out;
  EXPECT_EQ(out.find("Failed to install file " + targets.back().path), std::string::npos) << "the disk did not fill up";
  fs::remove_all(drive);
  fs::rename(after, drive);
  expect_originals(out);
  // With space again, the next command leaves nothing of the install behind.
  auto list = run({"/L"});
  EXPECT_EQ(list.exit_code, 0) << list.out;
  EXPECT_FALSE(fs::exists(m.host("C:\\WINNT\\HOTFIX\\HOTFIX.JNL"))) << list.out;
  auto again = run({"/I", "C:\\FIX20"});
  EXPECT_EQ(again.exit_code, 0) << again.out;
  expect_installed(again.out);
}

// A second command waits for the first one's lock and then goes on; a
// listing never waits.
TEST_F(Journal, ASecondCommandWaitsForTheLock) {
  ASSERT_EQ(run({"/I", "C:\\FIX20"}).exit_code, 0);
  HANDLE lock = CreateMutexA(nullptr, TRUE, "Global\\HotfixArchiveLock");
  ASSERT_NE(lock, nullptr);
  nt::test::RunResult waiting;
  std::thread verify([&] { waiting = run({"/V", "FIX20"}); });
  auto list = run({"/L"});
  EXPECT_EQ(list.exit_code, 0);
  EXPECT_NE(list.out.find("FIX20"), std::string::npos) << list.out;
  Sleep(1500);  // the waiting command has started and waits by now
  EXPECT_TRUE(ReleaseMutex(lock));
  verify.join();
  EXPECT_EQ(waiting.exit_code, 0) << waiting.out;
  EXPECT_EQ(waiting.out, banner() +
                             "\nHotfix: Another hotfix command is running on this computer; waiting for it to end." +
                             version_line() + "\n   Verifying FIX20 - Passed\n\n");
  CloseHandle(lock);
}

TEST_F(Journal, ALockThatCannotBeTakenStopsTheCommand) {
  for (const char* faults : {"CreateMutexA=5", "WaitForSingleObject=5"}) {
    SCOPED_TRACE(faults);
    auto r = run({"/I", "C:\\FIX20"}, faults);
    EXPECT_EQ(r.exit_code, 3);
    EXPECT_EQ(r.out, banner() + "\nHotfix: Error taking the hotfix lock of this computer." + system_error(5) + "\n");
    expect_originals(r.out);
  }
}

}  // namespace
}  // namespace hftest
