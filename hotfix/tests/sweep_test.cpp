// Reliability sweeps: a three-file install (one /NEW, one /REQ, one plain), a
// reinstall of it and a verify, each run once per platform call it makes with
// exactly that call failing. Every run ends either done and recorded, so that
// a later remove gives back every original, or refused with the machine as it
// was.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "install_fixture.h"

namespace hftest {
namespace {

namespace fs = std::filesystem;
using nt::test::digest;

using Tree = std::map<std::string, std::string>;

// Relative path -> content of every file below the machine's C:, the backup
// store left out unless `store`.
Tree drive_tree(const fs::path& drive_c, bool store = false) {
  Tree tree;
  for (auto it = fs::recursive_directory_iterator(drive_c); it != fs::recursive_directory_iterator(); ++it) {
    std::string rel = fs::relative(it->path(), drive_c).generic_string();
    if (rel == "WINNT/HOTFIX" && !store) {
      it.disable_recursion_pending();
      continue;
    }
    tree[rel] = it->is_regular_file() ? nt::test::read_file(it->path()) : std::string("<dir>");
  }
  return tree;
}

// Every file below C: as its size and checksum (readable in a failure
// message), the backup store included unless `store` is false; HFX temporary
// files left out (the restart deletes them).
Tree whole_tree(const fs::path& drive_c, bool store = true) {
  Tree tree;
  for (auto it = fs::recursive_directory_iterator(drive_c); it != fs::recursive_directory_iterator(); ++it) {
    const std::string rel = fs::relative(it->path(), drive_c).generic_string();
    if (!store && rel == "WINNT/HOTFIX") {
      it.disable_recursion_pending();
      continue;
    }
    if (it->path().filename().string().rfind("HFX", 0) == 0) continue;
    tree[rel] = it->is_regular_file() ? digest(nt::test::read_file(it->path())) : std::string("<dir>");
  }
  return tree;
}

// The paths whose content differs between two trees, with both contents.
std::string differences(const Tree& now, const Tree& expected) {
  std::string text;
  for (const auto& [path, content] : expected) {
    auto it = now.find(path);
    if (it == now.end()) text += path + ": missing, expected " + content + "\n";
    else if (it->second != content) text += path + ": " + it->second + ", expected " + content + "\n";
  }
  for (const auto& [path, content] : now)
    if (!expected.count(path)) text += path + ": unexpected " + content + "\n";
  return text;
}

// Every `every`-th fault point, and the first point of each kind of call, so
// that a long sweep stays cheap and still fails every kind of call it makes.
std::vector<std::string> thinned(const std::vector<std::string>& points, size_t every) {
  std::vector<std::string> kept;
  std::set<std::string> kinds;
  for (size_t i = 0; i < points.size(); ++i) {
    const std::string kind = points[i].substr(0, points[i].find('#'));
    if (kinds.insert(kind).second || i % every == 0) kept.push_back(points[i]);
  }
  return kept;
}

class Sweep : public InstallTest {
 public:
  void SetUp() override {
    InstallTest::SetUp();
    put(std::string(kSys) + "new.dll", old_new);  // /NEW: need not exist, but here it does
  }
  const std::string old_new = pe_image(0x33000001, 650);

  // Replaces the machine by a copy of `saved`; the copy is made before the
  // old machine goes, so its registry store is a new file every reader opens afresh.
  void restore(const fs::path& saved) {
    const fs::path fresh = m.root().string() + ".next";
    fs::copy(saved, fresh, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    fs::remove_all(m.root());
    fs::rename(fresh, m.root());
  }
  // A remove after a run that succeeded gives back every original.
  void expect_removable(const Tree& original, const std::string& context) {
    auto r = hotfix({"/R", "FIX1"});
    EXPECT_EQ(r.exit_code, 0) << context << r.out;
    ASSERT_EQ(m.ntsys({"restart"}).exit_code, 0);
    EXPECT_TRUE(m.subkeys("").empty()) << context;
    EXPECT_EQ(differences(whole_tree(m.drive_c(), false), original), "") << context << r.out;
  }
};

TEST_F(Sweep, EveryFailingCallEndsInstalledOrUntouched) {
  nt::test::TempDir work;
  const fs::path trace = work.path() / "trace";
  const fs::path saved = work.path() / "machine";
  fs::copy(m.root(), saved, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
  const Tree before = drive_tree(saved / "drive_c", true);
  ASSERT_FALSE(before.count("WINNT/HOTFIX"));  // the first install makes the backup root
  const std::map<std::string, std::pair<std::string, std::string>> versions = {
      {std::string(kSys) + "srv.dll", {s.old_srv, s.new_srv}},
      {std::string(kSys) + "new.dll", {old_new, s.new_new}},
      {std::string(kSys) + "plain.txt", {s.old_plain, s.new_plain}}};

  auto clean = install({{"NT_FAULTS_TRACE", trace.string()}});
  ASSERT_EQ(clean.exit_code, 0) << clean.out;
  const std::vector<std::string> points = fault_points(trace);
  ASSERT_GT(points.size(), 20u);

  int installed = 0, refused = 0;
  for (const std::string& point : points) {
    SCOPED_TRACE(point);
    // The copy is made before the old machine goes, so its registry store is
    // a new file that every reader opens afresh.
    const fs::path fresh = m.root().string() + ".next";
    fs::copy(saved, fresh, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    fs::remove_all(m.root());
    fs::rename(fresh, m.root());

    auto r = install(failing_at(point));
    if (r.exit_code == 0) {
      ++installed;
      for (const char* value : {"Installed By", "Fix Description", "Backup Dir", "Replaced By"})
        EXPECT_TRUE(text("FIX1", value).has_value()) << value;
      EXPECT_TRUE(m.dword_value("FIX1", "Installed On").has_value());
      EXPECT_EQ(m.dword_value("FIX1", "Valid"), 1u);
      // A FILE= line whose path could not be translated is dropped from the
      // description (reported on standard error); every file recorded is the
      // hotfix's own now, unless the checks skipped it.
      auto files = file_records("FIX1");
      EXPECT_FALSE(files.empty()) << r.out;
      if (files.size() < versions.size()) {
        EXPECT_NE(r.err, "") << r.out;
      }
      std::set<std::string> recorded;
      for (const FileRecord& f : files) {
        ASSERT_TRUE(versions.count(f.name)) << f.name;
        recorded.insert(f.name);
        const auto& [original, hotfix_version] = versions.at(f.name);
        EXPECT_EQ(get(f.name), (f.flags & HFF_SKIP) ? original : hotfix_version) << f.name << r.out;
      }
      for (const auto& [name, pair] : versions) {
        if (!recorded.count(name)) {
          EXPECT_EQ(get(name), pair.first) << name;
        }
      }
      continue;
    }
    ASSERT_EQ(r.exit_code, 3) << r.out;
    ++refused;
    for (const auto& [name, pair] : versions) EXPECT_EQ(get(name), pair.first) << name << r.out;
    EXPECT_TRUE(m.subkeys("").empty()) << r.out;
    // After the restart has carried out the delayed deletions, the machine
    // is as it was before the run: no backup directory, no journal, no
    // backup root.
    auto restart = m.ntsys({"restart"});
    ASSERT_EQ(restart.exit_code, 0) << restart.err;
    EXPECT_TRUE(pending().empty());
    EXPECT_EQ(differences(drive_tree(m.drive_c(), true), before), "") << r.out;
    EXPECT_EQ(m.archive().tree(), ArchiveView(saved).tree()) << r.out;
  }
  std::printf("fault points: %zu (installed %d, refused %d)\n", points.size(), installed, refused);
  EXPECT_EQ(installed + refused, static_cast<int>(points.size()));
}

TEST_F(Sweep, EveryFailingCallInAReinstallEndsReinstalledOrAsBefore) {
  const Tree original = whole_tree(m.drive_c(), false);
  ASSERT_EQ(install().exit_code, 0);
  ASSERT_EQ(m.ntsys({"restart"}).exit_code, 0);
  nt::test::TempDir work;
  const fs::path trace = work.path() / "trace", saved = work.path() / "machine";
  fs::copy(m.root(), saved, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
  const Tree installed = whole_tree(m.drive_c());
  const std::string archive = m.archive().tree();

  auto clean = install({{"NT_FAULTS_TRACE", trace.string()}});
  ASSERT_EQ(clean.exit_code, 0) << clean.out;
  const std::vector<std::string> all = fault_points(trace);
  ASSERT_GT(all.size(), 20u);
  const std::vector<std::string> points = thinned(all, 3);

  int reinstalled = 0, refused = 0;
  for (const std::string& point : points) {
    SCOPED_TRACE(point);
    restore(saved);
    auto r = install(failing_at(point));
    if (r.exit_code == 0) {
      ++reinstalled;
      EXPECT_EQ(file_records("FIX1").size(), 3u) << r.out;
      EXPECT_EQ(m.dword_value("FIX1", "Valid"), 1u);
      expect_removable(original, r.out);
      continue;
    }
    ASSERT_EQ(r.exit_code, 3) << r.out;
    ++refused;
    ASSERT_EQ(m.ntsys({"restart"}).exit_code, 0);
    EXPECT_EQ(differences(whole_tree(m.drive_c()), installed), "") << r.out;
    EXPECT_EQ(m.archive().tree(), archive) << r.out;
  }
  std::printf("fault points: %zu, run: %zu (reinstalled %d, refused %d)\n", all.size(), points.size(), reinstalled,
              refused);
}

TEST_F(Sweep, EveryFailingCallInAVerifyKeepsTheHotfixRemovable) {
  const Tree original = whole_tree(m.drive_c(), false);
  ASSERT_EQ(install().exit_code, 0);
  ASSERT_EQ(m.ntsys({"restart"}).exit_code, 0);
  nt::test::TempDir work;
  const fs::path trace = work.path() / "trace", saved = work.path() / "machine";
  fs::copy(m.root(), saved, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
  const Tree installed = whole_tree(m.drive_c());
  const std::string archive = m.archive().tree();

  auto clean = hotfix({"/V"}, {{"NT_FAULTS_TRACE", trace.string()}});
  ASSERT_EQ(clean.exit_code, 0) << clean.out;
  const std::vector<std::string> points = fault_points(trace);
  ASSERT_GT(points.size(), 10u);

  int passed = 0, failed = 0;
  for (const std::string& point : points) {
    SCOPED_TRACE(point);
    restore(saved);
    auto r = hotfix({"/V"}, failing_at(point));
    EXPECT_EQ(differences(whole_tree(m.drive_c()), installed), "") << r.out;
    EXPECT_EQ(m.archive().tree(), archive) << r.out;
    if (r.exit_code == 0) {
      ++passed;
      expect_removable(original, r.out);
    } else {
      EXPECT_EQ(r.exit_code, 3) << r.out;
      ++failed;
    }
  }
  std::printf("fault points: %zu (exit 0 %d, exit 3 %d)\n", points.size(), passed, failed);
}

}  // namespace
}  // namespace hftest
