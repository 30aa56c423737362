// Reliability sweep: a three-file install (one /NEW, one /REQ, one plain) run
// once per platform call it makes, with exactly that call failing. Every run
// ends either installed and recorded, or refused with the system as it was.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "install_fixture.h"

namespace hftest {
namespace {

namespace fs = std::filesystem;

using Tree = std::map<std::string, std::string>;

// Relative path -> content of every file below the machine's C:, the backup store left out.
Tree drive_tree(const fs::path& drive_c) {
  Tree tree;
  for (auto it = fs::recursive_directory_iterator(drive_c); it != fs::recursive_directory_iterator(); ++it) {
    std::string rel = fs::relative(it->path(), drive_c).generic_string();
    if (rel == "WINNT/HOTFIX") {
      it.disable_recursion_pending();
      continue;
    }
    tree[rel] = it->is_regular_file() ? nt::test::read_file(it->path()) : std::string("<dir>");
  }
  return tree;
}

class Sweep : public InstallTest {
 public:
  void SetUp() override {
    InstallTest::SetUp();
    put(std::string(kSys) + "new.dll", old_new);  // /NEW: need not exist, but here it does
  }
  const std::string old_new = pe_image(0x33000001, 650);
};

TEST_F(Sweep, EveryFailingCallEndsInstalledOrUntouched) {
  nt::test::TempDir work;
  const fs::path trace = work.path() / "trace";
  const fs::path saved = work.path() / "machine";
  fs::copy(m.root(), saved, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
  const Tree before = drive_tree(saved / "drive_c");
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
    // After the restart has carried out the delayed deletions, nothing but
    // the backup store differs from the machine before the run.
    auto restart = m.ntsys({"restart"});
    ASSERT_EQ(restart.exit_code, 0) << restart.err;
    EXPECT_TRUE(pending().empty());
    EXPECT_EQ(drive_tree(m.drive_c()), before) << r.out;
  }
  std::printf("fault points: %zu (installed %d, refused %d)\n", points.size(), installed, refused);
  EXPECT_EQ(installed + refused, static_cast<int>(points.size()));
}

}  // namespace
}  // namespace hftest
