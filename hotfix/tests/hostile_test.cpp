// Hostile packages and names: HOTFIX.INI files, archive entries and backup
// stores that an administrator may meet, one row each. Every row runs one
// command as a user runs it and compares its output, exit code and what it
// leaves on the machine; refusals must leave files and archive as they were.
#include <gtest/gtest.h>

#include <functional>

#include "install_fixture.h"

namespace hftest {
namespace {

namespace fs = std::filesystem;
using nt::test::digest;

const std::string kSrv = std::string(kSys) + "srv.dll";
const std::string kNew = std::string(kSys) + "new.dll";
const std::string kPlain = std::string(kSys) + "plain.txt";
const std::string kHf1 = "C:\\WINNT\\HOTFIX\\HF0001";

// Relative path -> size and checksum of every file below C:; HFX temporary
// files left out (the restart deletes them).
using Tree = std::map<std::string, std::string>;
Tree files_below(const fs::path& drive_c) {
  Tree tree;
  for (auto it = fs::recursive_directory_iterator(drive_c); it != fs::recursive_directory_iterator(); ++it) {
    if (it->path().filename().string().rfind("HFX", 0) == 0) continue;
    tree[fs::relative(it->path(), drive_c).generic_string()] =
        it->is_regular_file() ? digest(nt::test::read_file(it->path())) : std::string("<dir>");
  }
  return tree;
}
std::string removed(const std::string& name, bool yes) {
  return "\nHotfix: Fix " + name + " was" + (yes ? " " : " not ") + "removed.";
}
std::string same_file(const std::string& a, const std::string& b) {
  return "\nHotfix: The FILE lines '" + a + "' and '" + b +
         "' name the same file;\n        the fix cannot be installed safely.";
}
std::string bad_name(const std::string& name) {
  return "\nHotfix: The hotfix name '" + name +
         "' cannot be used: a hotfix name must not be\n        empty or contain a backslash.";
}
std::string outside_store(const std::string& dir) {
  return "\nHotfix: The backup directory '" + dir +
         "' lies outside the backup store C:\\WINNT\\HOTFIX;\n        nothing is deleted.";
}
std::string unreadable(const std::string& path) {
  return "\nHotfix: The file '" + path + "' could not be read; the fix was not checked." + system_error(5);
}

class Hostile : public InstallTest {
 public:
  void SetUp() override {
    InstallTest::SetUp();
    put(std::string(kSys) + "c.txt", "original c");
    put("C:\\FIX2\\c.txt", "the hotfix's c");
  }
  void installed() {
    auto r = install();
    ASSERT_EQ(r.exit_code, 0) << r.out;
  }
  // After the restart has run the delayed deletions: the sample's originals.
  void expect_originals() {
    ASSERT_EQ(m.ntsys({"restart"}).exit_code, 0);
    EXPECT_EQ(get(kSrv), s.old_srv);
    EXPECT_EQ(get(kPlain), s.old_plain);
    EXPECT_FALSE(exists(kNew));
    EXPECT_TRUE(m.subkeys("").empty());
  }
};

struct Row {
  const char* what;
  std::function<void(Hostile&)> arrange;  // the machine before the command
  std::vector<std::string> args;
  std::vector<std::pair<std::string, std::string>> env;
  std::string printed;  // between the version line and the program's last "\n"
  int exit_code;
  bool unchanged;                       // files and archive exactly as before the command
  std::function<void(Hostile&)> check;  // what else the command must leave
};

std::vector<std::string> fix2(std::vector<std::string> lines) {
  lines.insert(lines.begin(), {"DESCRIPTION=hostile"});
  return lines;
}

TEST_F(Hostile, PackagesAndNames) {
  const Row rows[] = {
      // One file, one target: names compared as Windows resolves them.
      {"a file named twice, once with a trailing dot",
       [](Hostile& t) {
         t.ini("C:\\FIX2", fix2({"HOTFIXNAME=fix2", "FILE=C:\\WINNT\\system32\\c.txt.",
                                 "FILE=C:\\WINNT\\system32\\c.txt"}));
       },
       {"/I", "C:\\FIX2"}, {},
       same_file("C:\\WINNT\\system32\\c.txt.", "C:\\WINNT\\system32\\c.txt") +
           "\nHotfix: The fix will not install.",
       3, true, nullptr},
      {"a file named twice through x/../, %SystemRoot% and another letter case",
       [](Hostile& t) {
         t.ini("C:\\FIX2", fix2({"HOTFIXNAME=fix2", "FILE=C:\\WINNT\\system32\\x/../c.txt /REQ",
                                 "FILE=%SystemRoot%\\.\\System32\\C.TXT /NEW"}));
       },
       {"/I", "C:\\FIX2"}, {},
       same_file("C:\\WINNT\\system32\\x/../c.txt", "C:\\WINNT\\.\\System32\\C.TXT") +
           "\nHotfix: The fix will not install.",
       3, true, nullptr},
      // Hotfix names that fit the archive.
      {"HOTFIXNAME empty",
       [](Hostile& t) { t.ini("C:\\FIX2", fix2({"HOTFIXNAME=", "FILE=C:\\WINNT\\system32\\c.txt"})); },
       {"/I", "C:\\FIX2"}, {}, bad_name("") + "\nHotfix: The fix will not install.", 3, true, nullptr},
      {"a bare HOTFIXNAME line",
       [](Hostile& t) { t.ini("C:\\FIX2", fix2({"HOTFIXNAME", "FILE=C:\\WINNT\\system32\\c.txt"})); },
       {"/I", "C:\\FIX2"}, {}, bad_name("") + "\nHotfix: The fix will not install.", 3, true, nullptr},
      {"HOTFIXNAME naming a key inside another entry",
       [](Hostile& t) {
         t.installed();
         t.ini("C:\\FIX2", fix2({"HOTFIXNAME=fix1\\File 1", "FILE=C:\\WINNT\\system32\\c.txt"}));
       },
       {"/I", "C:\\FIX2"}, {}, bad_name("FIX1\\FILE 1") + "\nHotfix: The fix will not install.", 3, true, nullptr},
      {"REPLACES naming the hotfix itself",
       [](Hostile& t) {
         auto lines = t.sample_ini();
         lines.push_back("REPLACES=Fix1");
         t.ini("C:\\FIX1", lines);
       },
       {"/I", "C:\\FIX1"}, {},
       "\nHotfix: Hotfix FIX1 cannot replace itself (REPLACES=Fix1).\nHotfix: The fix will not install.", 3, true,
       nullptr},
      // A reinstall keeps what it no longer lists.
      {"reinstall with fewer FILE lines, then remove",
       [](Hostile& t) {
         t.installed();
         t.ini("C:\\FIX1", {"HOTFIXNAME=FIX1", "DESCRIPTION=only the server", "FILE=%SystemRoot%\\system32\\srv.dll /REQ"});
         auto r = t.install();
         ASSERT_EQ(r.exit_code, 0) << r.out;
         auto files = t.file_records("FIX1");
         ASSERT_EQ(files.size(), 3u);
         EXPECT_EQ(files[0].name, kSrv);
         EXPECT_EQ(files[1].name, kNew);
         EXPECT_EQ(files[2].name, kPlain);
         EXPECT_EQ(t.get(kHf1 + "\\plain.txt"), t.s.old_plain);
       },
       {"/R", "FIX1"}, {}, removed("FIX1", true), 0, false, [](Hostile& t) { t.expect_originals(); }},
      {"reinstall whose new file would overwrite the backup copy of a file it no longer lists",
       [](Hostile& t) {
         t.installed();
         t.put("C:\\WINNT\\plain.txt", "another plain file");
         t.ini("C:\\FIX1", {"HOTFIXNAME=FIX1", "DESCRIPTION=moved", "FILE=%SystemRoot%\\system32\\srv.dll /REQ",
                             "FILE=%SystemRoot%\\plain.txt"});
       },
       {"/I", "C:\\FIX1"}, {},
       "\nHotfix: The files '" + kPlain +
           "' and 'C:\\WINNT\\plain.txt' would share one backup copy;\n        the fix cannot be installed "
           "safely.\nHotfix: The fix will not install.",
       3, true, nullptr},
      // Skipped files are left alone.
      {"verify of a hotfix with a skipped file",
       [](Hostile& t) {
         fs::remove(t.m.host("C:\\FIX1\\plain.txt"));
         t.installed();
         EXPECT_EQ(t.file_records("FIX1")[2].flags, static_cast<DWORD>(HFF_SKIP));
       },
       {"/V"}, {}, "\n   Verifying FIX1 - Passed\n", 0, true, nullptr},
      {"remove of a hotfix with a skipped file",
       [](Hostile& t) {
         fs::remove(t.m.host("C:\\FIX1\\plain.txt"));
         t.installed();
       },
       {"/R", "FIX1"}, {}, removed("FIX1", true), 0, false, [](Hostile& t) { t.expect_originals(); }},
      {"remove when the backup copy of a file that is not required is gone",
       [](Hostile& t) {
         t.installed();
         fs::remove(t.m.host(kHf1 + "\\plain.txt"));
       },
       {"/R", "FIX1"}, {},
       "\nHotfix: The backup copy of " + kPlain + " is missing; the file is left as it is." + removed("FIX1", true),
       0, false,
       [](Hostile& t) {
         ASSERT_EQ(t.m.ntsys({"restart"}).exit_code, 0);
         EXPECT_EQ(t.get(kPlain), t.s.new_plain);  // stays: nothing could put the original back
         EXPECT_EQ(t.get(kSrv), t.s.old_srv);
         EXPECT_FALSE(t.exists(kNew));  // added by the hotfix: still taken away
       }},
      // Deletions stay in the backup store.
      {"Backup Dir climbing out of the store with ..",
       [](Hostile& t) {
         t.installed();
         t.m.set_string("FIX1", "Backup Dir", "C:\\WINNT\\HOTFIX\\..\\..");
       },
       {"/R", "FIX1"}, {}, outside_store("C:\\WINNT\\HOTFIX\\..\\..") + removed("FIX1", false), 3, true, nullptr},
      {"Backup Dir that is the store itself",
       [](Hostile& t) {
         t.installed();
         t.m.set_string("FIX1", "Backup Dir", "C:\\WINNT\\HOTFIX\\HF0001\\..");
       },
       {"/R", "FIX1"}, {}, outside_store("C:\\WINNT\\HOTFIX\\HF0001\\..") + removed("FIX1", false), 3, true,
       nullptr},
      {"Backup Dir in a HOTFIXES directory of the system root",
       [](Hostile& t) {
         t.installed();
         fs::create_directories(t.m.host("C:\\WINNT\\HOTFIXES"));
         fs::rename(t.m.host(kHf1), t.m.host("C:\\WINNT\\HOTFIXES\\HF0001"));
         t.m.set_string("FIX1", "Backup Dir", "C:\\WINNT\\hotfixes\\HF0001");
       },
       {"/R", "FIX1"}, {}, removed("FIX1", true), 0, false,
       [](Hostile& t) {
         t.expect_originals();
         EXPECT_FALSE(t.exists("C:\\WINNT\\HOTFIXES\\HF0001"));
       }},
      // A verify that cannot read keeps the mark as it was.
      {"verify that cannot open a file",
       [](Hostile& t) { t.installed(); },
       {"/V"}, {{"NT_FAULTS", "CreateFileA=5"}}, "\n   Verifying FIX1 - " + unreadable(kSrv) + "\n", 3, true,
       nullptr},
      {"verify that cannot read a file, after a verify that failed",
       [](Hostile& t) {
         t.installed();
         t.m.set_dword("FIX1", "Valid", 0);
       },
       {"/V"}, {{"NT_FAULTS", "ReadFile=5"}}, "\n   Verifying FIX1 - " + unreadable(kSrv) + "\n", 3, true, nullptr},
  };

  nt::test::TempDir work;
  const fs::path pristine = work.path() / "machine";
  fs::copy(m.root(), pristine, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    fs::remove_all(m.root());
    fs::copy(pristine, m.root(), fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    row.arrange(*this);
    if (HasFatalFailure()) return;
    const Tree files = files_below(m.drive_c());
    const std::string archive = m.archive().tree();

    auto r = hotfix(row.args, row.env);
    EXPECT_EQ(r.out, start() + row.printed + "\n");
    EXPECT_EQ(r.exit_code, row.exit_code);
    if (row.unchanged) {
      EXPECT_EQ(files_below(m.drive_c()), files);
      EXPECT_EQ(m.archive().tree(), archive);
    }
    if (row.check) row.check(*this);
  }
}

// The unshare option that gives a private mount namespace here, or none.
const char* private_mounts() {
  for (const char* candidate : {"-m", "-rm"}) {
    if (nt::test::run({"/usr/bin/unshare", candidate, "true"}).exit_code == 0) return candidate;
  }
  return nullptr;
}

// Runs `hotfix args` with the machine's C:\WINNT on a tmpfs of `size` bytes
// in a private mount namespace (`unshare` from private_mounts()), then a
// restart; C:\WINNT as the restart left it is copied to `after`.
nt::test::RunResult run_on_tmpfs(const HotfixMachine& m, const char* unshare, uintmax_t size,
                                 const std::vector<std::string>& args, const fs::path& work, fs::path& after) {
  const fs::path save = work / "save";
  after = work / "after";
  fs::create_directories(save);
  fs::create_directories(after);
  const std::string script =
      "set -e; winnt=$1; save=$2; after=$3; size=$4; shift 4; cp -a \"$winnt/.\" \"$save/\"; "
      "mount -t tmpfs -o size=$size tmpfs \"$winnt\"; cp -a \"$save/.\" \"$winnt/\"; set +e; "
      "\"$@\"; rc=$?; \"$NTSYS\" restart >/dev/null || rc=99; cp -a \"$winnt/.\" \"$after/\"; exit $rc";
  nt::test::RunOptions options;
  options.env = {{"NT_ROOT", m.root().string()}, {"TZ", "UTC"}, {"NT_NETWORK", m.network().string()},
                 {"NTSYS", fs::absolute(nt::test::bin("ntsys")).string()}};
  options.cwd = m.host("C:\\");
  std::vector<std::string> argv = {"/usr/bin/unshare", unshare, "/bin/sh", "-c", script, "sh",
                                   m.host("C:\\WINNT").string(), save.string(), after.string(), std::to_string(size),
                                   fs::absolute(nt::test::bin("hotfix")).string()};
  argv.insert(argv.end(), args.begin(), args.end());
  return nt::test::run(argv, options);
}

// Bytes the files below a directory take on a tmpfs, with a page per entry.
uintmax_t tmpfs_use(const fs::path& dir) {
  uintmax_t used = 0;
  for (const auto& e : fs::recursive_directory_iterator(dir))
    used += (e.is_regular_file() ? (e.file_size() + 4095) / 4096 * 4096 : 0) + 4096;
  return used;
}

// A real full disk: C:\WINNT (system files and backup store) on a small tmpfs
// in a private mount namespace, with room for the originals and a third of
// their backup copies; the space check sees the roomy drive root and passes,
// so the disk fills up while the files are copied. The run must end with
// exit 3 and every original in place, after the restart as well.
// The undo puts the originals back by renaming them, so it needs no space.
TEST_F(Hostile, InstallOntoADiskThatFillsUpKeepsEveryOriginal) {
  const char* unshare = private_mounts();
  if (!unshare) GTEST_SKIP() << "no private mount namespace here (unshare -m and -rm refused)";

  constexpr int kFiles = 20;
  constexpr size_t kOld = 256 * 1024, kNewSize = 300 * 1024;
  std::vector<std::string> lines = {"HOTFIXNAME=BIG", "DESCRIPTION=twenty files"};
  std::map<std::string, std::string> originals;
  for (int i = 0; i < kFiles; ++i) {
    const std::string name = "big" + std::to_string(i) + ".dll";
    originals[name] = pe_image(0x30000000 + i, kOld);
    put(std::string(kSys) + name, originals[name]);
    put("C:\\BIG\\" + name, pe_image(0x38000000 + i, kNewSize));
    lines.push_back("FILE=%SystemRoot%\\system32\\" + name + (i % 2 ? " /REQ" : ""));
  }
  ini("C:\\BIG", lines);
  const uintmax_t size = tmpfs_use(m.host("C:\\WINNT")) + kFiles * kOld / 3 + 64 * 1024;

  nt::test::TempDir work;
  fs::path after;
  auto r = run_on_tmpfs(m, unshare, size, {"/I", "C:\\BIG"}, work.path(), after);
  EXPECT_EQ(r.exit_code, 3) << r.out << r.err;
  EXPECT_NE(r.out.find(installing("BIG")), std::string::npos) << r.out;  // the checks passed: the disk filled later
  // The failed install leaves no backup directory, journal or backup root behind.
  EXPECT_FALSE(fs::exists(after / "HOTFIX")) << r.out;
  for (const auto& [name, bytes] : originals) {
    const fs::path now = after / "system32" / name;
    EXPECT_EQ(fs::exists(now) ? digest(nt::test::read_file(now)) : "missing", digest(bytes)) << name << r.out;
  }
  EXPECT_TRUE(m.subkeys("").empty());
}

// A remove on a real tmpfs with room for one more copy of the hotfix's
// files and no more: each current file is renamed aside (no space), and only
// the backup copies are written back.
TEST_F(Hostile, RemoveNeedsRoomForOneCopyOfItsFiles) {
  const char* unshare = private_mounts();
  if (!unshare) GTEST_SKIP() << "no private mount namespace here (unshare -m and -rm refused)";

  constexpr int kFiles = 4;
  constexpr size_t kSize = 256 * 1024;
  std::vector<std::string> lines = {"HOTFIXNAME=FOUR", "DESCRIPTION=four files"};
  std::map<std::string, std::string> originals;
  for (int i = 0; i < kFiles; ++i) {
    const std::string name = "four" + std::to_string(i) + ".dll";
    originals[name] = pe_image(0x30000000 + i, kSize);
    put(std::string(kSys) + name, originals[name]);
    put("C:\\FOUR\\" + name, pe_image(0x38000000 + i, kSize));
    lines.push_back("FILE=%SystemRoot%\\system32\\" + name + (i % 2 ? " /REQ" : ""));
  }
  ini("C:\\FOUR", lines);
  auto installed = hotfix({"/I", "C:\\FOUR"});
  ASSERT_EQ(installed.exit_code, 0) << installed.out;
  ASSERT_EQ(m.ntsys({"restart"}).exit_code, 0);
  // One more copy of the four files, and less than a page per file besides
  // for the journal and the directories.
  const uintmax_t size = tmpfs_use(m.host("C:\\WINNT")) + kFiles * kSize + 3 * 4096;

  nt::test::TempDir work;
  fs::path after;
  auto r = run_on_tmpfs(m, unshare, size, {"/R", "FOUR"}, work.path(), after);
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("\nHotfix: Fix FOUR was removed."), std::string::npos) << r.out;
  for (const auto& [name, bytes] : originals) {
    const fs::path now = after / "system32" / name;
    EXPECT_EQ(fs::exists(now) ? digest(nt::test::read_file(now)) : "missing", digest(bytes)) << name << r.out;
  }
  EXPECT_FALSE(m.archive().exists("FOUR"));
  EXPECT_FALSE(fs::exists(after / "HOTFIX" / "HF0001"));
}

}  // namespace
}  // namespace hftest
