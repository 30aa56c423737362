// `hotfix /V`, `/R` and `/QFEUPD` as an administrator runs them, on machines
// where `hotfix /I` installed the sample hotfix or the archive was seeded.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <thread>

#include "install_fixture.h"
#include "env.h"

namespace hftest {
namespace {

namespace fs = std::filesystem;
using nt::test::digest;

const std::string kSrv = std::string(kSys) + "srv.dll";
const std::string kNew = std::string(kSys) + "new.dll";
const std::string kPlain = std::string(kSys) + "plain.txt";
const std::string kHf1 = "C:\\WINNT\\HOTFIX\\HF0001";

// The line VerifyLoadedFix prints for one hotfix. The line breaks that end the whole report are
// not part of it, so the tests append them once after the last hotfix.
std::string verifying(const std::string& name, const std::string& outcome) {
  return "\n   Verifying " + name + " - " + outcome;
}
// Gives "\nHotfix: Fix FIX1 was removed." or "\nHotfix: Fix FIX1 was not removed."; the spaces
// around "not" come from the middle piece.
std::string removed(const std::string& name, bool yes) {
  return "\nHotfix: Fix " + name + " was" + (yes ? " " : " not ") + "removed.";
}

// Relative path -> size and checksum of every file below C:, HFX temporary
// files left out (readable in a failure message, unlike the bytes).
using Tree = std::map<std::string, std::string>;
// Directories are entered as "<dir>", so one left behind or lost shows up in a comparison even
// when it is empty. Attributes are not part of the tree, so a test that cares about them has to
// ask for them separately.
Tree drive_tree(const fs::path& drive_c) {
  Tree tree;
  for (auto it = fs::recursive_directory_iterator(drive_c); it != fs::recursive_directory_iterator(); ++it) {
    std::string name = it->path().filename().string();
    // The prefix test is case-sensitive and looks at the last path component only.
    if (name.rfind("HFX", 0) == 0) continue;
    tree[fs::relative(it->path(), drive_c).generic_string()] =
        it->is_regular_file() ? digest(nt::test::read_file(it->path())) : std::string("<dir>");
  }
  return tree;
}

class VerifyRemove : public InstallTest {
 protected:
  // A failed ASSERT leaves only this helper, not the test that called it; the calling test is
  // marked failed but runs on.
  void installed() {
    auto r = install();
    ASSERT_EQ(r.exit_code, 0) << r.out;
  }
  // The platform's own calls (attributes) act on the test's machine.
  void SetUp() override {
    InstallTest::SetUp();
    // Needs the machine that the base SetUp prepares, so it comes second. Without it,
    // SetFileAttributesA and GetFileAttributesA in this process would not reach the machine under
    // test.
    env_.set("NT_ROOT", m.root().string());
  }
  nt::test::EnvGuard env_;  // what the test set is undone when the fixture goes
};

TEST_F(VerifyRemove, VerifyRecordsTheOutcomeInValid) {
  installed();
  auto r = hotfix({"/V"});
  EXPECT_EQ(r.out, start() + verifying("FIX1", "Passed") + "\n\n");
  EXPECT_EQ(r.exit_code, 0);

  put(kSrv, pe_image(0x35000000, 1500));  // another version arrived after the install
  // Option and name are given in lower case on purpose: both must be accepted, and the report must
  // still show the name as FIX1.
  r = hotfix({"/v", "fix1"});
  EXPECT_EQ(r.out, start() + verifying("FIX1", "FAILED") + "\n\n");
  EXPECT_EQ(r.exit_code, 3);
  EXPECT_EQ(m.dword_value("FIX1", "Valid"), 0u);

  // The mark is worked out anew by each check, so putting the right file back is enough to turn
  // Valid from 0 to 1 again.
  put(kSrv, s.new_srv);
  r = hotfix({"/V"});
  EXPECT_EQ(r.out, start() + verifying("FIX1", "Passed") + "\n\n");
  EXPECT_EQ(m.dword_value("FIX1", "Valid"), 1u);
}

// One hotfix per rule of VerifyFile, all checked in a single run. The entries are added in the
// order of their names, and the expected text is built in that same order; a new case should keep
// to it, since the report is compared as a whole.
TEST_F(VerifyRemove, VerifyFileRules) {
  put("C:\\WINNT\\present.txt", "not an image");
  const DWORD kStamp = 0x31000000;
  put("C:\\WINNT\\image.dll", pe_image(kStamp));
  struct Case {
    const char* name;
    std::string file;
    DWORD flags;
    DWORD new_date;
    const char* outcome;
  };
  // The order of the checks in VerifyFile decides these. HFF_SKIP returns first, so FIXC passes
  // although HFF_NEW is set too, while FIXC2 fails without it. The HOTFIX.EXE name is compared
  // without regard to case before the file is read, so FIXD passes although it is required and its
  // recorded stamp is never compared. FIXF records 0x31000001 against 0x31000000 in the file, and
  // one second of difference is enough to fail.
  const Case cases[] = {
      {"FIXA", "C:\\WINNT\\absent.dll", 0, kStamp, "Passed"},              // absent, neither new nor required
      {"FIXB", "C:\\WINNT\\absent.dll", HFF_REQ, kStamp, "FAILED"},        // absent and required
      {"FIXC", "C:\\WINNT\\absent.dll", HFF_NEW | HFF_SKIP, kStamp, "Passed"},  // skipped: never changed
      {"FIXC2", "C:\\WINNT\\absent.dll", HFF_NEW, kStamp, "FAILED"},            // added by the hotfix, gone
      {"FIXD", "C:\\WINNT\\Hotfix.Exe", HFF_REQ, kStamp, "Passed"},        // the program's own file
      {"FIXE", "C:\\WINNT\\present.txt", 0, 0, "Passed"},                  // not an image, recorded so
      {"FIXF", "C:\\WINNT\\image.dll", 0, kStamp + 1, "FAILED"},           // another time stamp
      {"FIXG", "C:\\WINNT\\image.dll", HFF_REQ, kStamp, "Passed"},
  };
  std::string expected = start();
  for (const Case& c : cases) {
    Entry e;
    e.name = c.name;
    e.files = {c.file};
    e.flags = c.flags;
    e.new_date = c.new_date;
    e.valid = 7;  // rewritten by every check
    m.add(e);
    expected += verifying(c.name, c.outcome);
  }
  // VerifyLoadedFix returns for a replaced hotfix before it checks files or writes Valid, so the 7
  // must survive here while the other entries end with 0 or 1.
  Entry replaced;
  replaced.name = "FIXH";
  replaced.replaced_by = "SP4";
  replaced.valid = 7;
  m.add(replaced);
  expected += verifying("FIXH", "replaced by SP4");

  auto r = hotfix({"/V"});
  EXPECT_EQ(r.out, expected + "\n\n");
  // One FAILED hotfix makes the whole run fail; later ones that pass do not reset the result.
  EXPECT_EQ(r.exit_code, 3);
  for (const Case& c : cases)
    EXPECT_EQ(m.dword_value(c.name, "Valid"), std::string(c.outcome) == "Passed" ? 1u : 0u) << c.name;
  EXPECT_EQ(m.dword_value("FIXH", "Valid"), 7u);

  // Checked alone, a replaced hotfix counts as found and does not clear the result, so the exit
  // code is 0 although no file was looked at.
  r = hotfix({"/V", "FIXH"});
  EXPECT_EQ(r.out, start() + verifying("FIXH", "replaced by SP4") + "\n\n");
  EXPECT_EQ(r.exit_code, 0);
}

// An empty archive is a success when no name was given, but a failure when one was: VerifyHotfixes
// clears its result only in the named case.
TEST_F(VerifyRemove, VerifyOfAMissingHotfixFails) {
  auto r = hotfix({"/V"});
  EXPECT_EQ(r.out, start() + "\n\n   Hotfix: No hotfixes installed on system.\n");
  EXPECT_EQ(r.exit_code, 0);
  r = hotfix({"/V", "FIX9"});
  EXPECT_EQ(r.out, start() + "\n\n  Hotfix: The specified fix was not found.\n");
  EXPECT_EQ(r.exit_code, 3);  // nothing was verified
}

TEST_F(VerifyRemove, RemoveGivesBackEveryOriginalFile) {
  // Attributes travel with the files: read-only and hidden survive the round trip.
  ASSERT_TRUE(SetFileAttributesA(kPlain.c_str(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN));
  ASSERT_TRUE(SetFileAttributesA(kSrv.c_str(), FILE_ATTRIBUTE_HIDDEN));
  // Taken before the install, so that it describes the originals that the removal has to bring
  // back.
  const Tree original = drive_tree(m.drive_c());
  installed();
  EXPECT_EQ(get(kPlain), s.new_plain);

  auto r = hotfix({"/R", "FIX1"});
  EXPECT_EQ(r.out, start() + removed("FIX1", true) + "\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_TRUE(m.subkeys("").empty());
  // Backup copies are plain files whatever the original's attributes, so the
  // whole backup directory goes.
  EXPECT_FALSE(exists(kHf1));

  // The restart carries out the file operations that were delayed, so temporary files can be
  // expected gone only after it.
  auto restart = m.ntsys({"restart"});
  ASSERT_EQ(restart.exit_code, 0) << restart.err;
  EXPECT_TRUE(temps().empty());
  Tree now = drive_tree(m.drive_c());
  // The original tree was taken before the backup store existed, so an emptied store directory is
  // left out of the comparison. erase returns the next iterator, which keeps the loop valid while
  // it deletes.
  for (auto it = now.begin(); it != now.end();) it = it->first.rfind("WINNT/HOTFIX", 0) == 0 ? now.erase(it) : std::next(it);
  EXPECT_EQ(now, original);
  // The two files were given different attributes, so a removal that applied one set to both would
  // be noticed.
  EXPECT_EQ(GetFileAttributesA(kPlain.c_str()), static_cast<DWORD>(FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN));
  EXPECT_EQ(GetFileAttributesA(kSrv.c_str()), static_cast<DWORD>(FILE_ATTRIBUTE_HIDDEN));
}

TEST_F(VerifyRemove, RemoveRefusals) {
  struct Case {
    const char* what;
    std::function<void(VerifyRemove&)> arrange;
    std::string printed;  // between the version line and the not-removed line
  };
  // Each case spoils a fresh install in one way. With Valid set to 0 the files are all still
  // right, so the mark alone must block; with the changed file Valid is still 1, so the removal
  // must check the files itself.
  const Case cases[] = {
      {"replaced", [](VerifyRemove& t) { t.m.set_string("FIX1", "Replaced By", "SP4"); },
       "\nError: fix has been replaced by SP4, and cannot be removed.\n"},
      {"last verify failed", [](VerifyRemove& t) { t.m.set_dword("FIX1", "Valid", 0); }, ""},
      {"file changed", [](VerifyRemove& t) { t.put(kSrv, pe_image(0x36000000)); }, ""},
      {"backup copy of a required file missing",
       [](VerifyRemove& t) { fs::remove(t.m.host(kHf1 + "\\srv.dll")); }, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    installed();
    c.arrange(*this);
    // Taken after the damage was arranged: a refused removal must neither repair nor worsen what
    // it found.
    const Tree before = drive_tree(m.drive_c());
    const std::string archive = m.archive().tree();
    auto r = hotfix({"/R", "FIX1"});
    EXPECT_EQ(r.out, start() + c.printed + removed("FIX1", false) + "\n");
    EXPECT_EQ(r.exit_code, 3);
    EXPECT_EQ(drive_tree(m.drive_c()), before);
    EXPECT_EQ(m.archive().tree(), archive);
    // Start the next case from a fresh install.
    m.remove_key("FIX1");
    put(kSrv, s.old_srv);
    put(kPlain, s.old_plain);
    // The sample hotfix adds new.dll and there is no original to put back, so the file is deleted
    // instead.
    fs::remove(m.host(kNew));
    // The last case deletes a copy from HF0001, the directory the first install uses, so the store
    // is emptied for the next install to start there again.
    fs::remove_all(m.host("C:\\WINNT\\HOTFIX"));
  }

  auto r = hotfix({"/R", "FIX9"});
  EXPECT_EQ(r.out, start() + "\nHotfix: Error locating fix 'FIX9'\n");
  EXPECT_EQ(r.exit_code, 3);
}

// Restoring the right file does not unblock the removal, because Valid is still 0 from the failed
// check. Only a verify that passes writes 1 again.
TEST_F(VerifyRemove, AFailedVerifyBlocksRemovalUntilAVerifyPasses) {
  installed();
  put(kSrv, pe_image(0x36000000));
  EXPECT_EQ(hotfix({"/V"}).exit_code, 3);
  put(kSrv, s.new_srv);
  EXPECT_EQ(hotfix({"/R", "FIX1"}).exit_code, 3);
  EXPECT_EQ(hotfix({"/V"}).exit_code, 0);
  EXPECT_EQ(hotfix({"/R", "FIX1"}).exit_code, 0);
}

TEST_F(VerifyRemove, RemoveClearsOnlyTheMarksNamingIt) {
  Entry older;
  older.name = "FIXOLD";
  older.files = {};
  m.add(older);
  Entry other;
  other.name = "FIXOTHER";
  other.files = {};
  other.replaced_by = "fix1";  // not the exact name
  m.add(other);
  std::vector<std::string> lines = sample_ini();
  lines.push_back("REPLACES=FIXOLD");
  lines.push_back("REPLACES=FIXOTHER");
  ini("C:\\FIX1", lines);
  installed();
  EXPECT_EQ(m.string_value("FIXOLD", "Replaced By"), "FIX1");
  // The mark that was there before the install is not overwritten, although FIX1 lists this hotfix
  // in a REPLACES line too.
  EXPECT_EQ(m.string_value("FIXOTHER", "Replaced By"), "fix1");

  auto r = hotfix({"/R", "FIX1"});
  EXPECT_EQ(r.exit_code, 0) << r.out;
  // The value must be gone altogether; an empty text would not compare equal to nullopt.
  EXPECT_EQ(m.string_value("FIXOLD", "Replaced By"), std::nullopt);
  EXPECT_EQ(m.string_value("FIXOTHER", "Replaced By"), "fix1");
}

TEST_F(VerifyRemove, BackupDirectoryOutsideTheStoreIsRefusedBeforeAnyChange) {
  installed();
  fs::create_directories(m.host("C:\\WINNT\\SAVED"));
  // The copy is complete and keeps the name HF0001, so its place outside the store is the only
  // ground for a refusal.
  fs::copy(m.host(kHf1), m.host("C:\\WINNT\\SAVED\\HF0001"), fs::copy_options::recursive);
  m.set_string("FIX1", "Backup Dir", "C:\\WINNT\\SAVED\\HF0001");
  const Tree before = drive_tree(m.drive_c());
  const std::string archive = m.archive().tree();
  auto r = hotfix({"/R", "FIX1"});
  EXPECT_EQ(r.out, start() +
                       "\nHotfix: The backup directory 'C:\\WINNT\\SAVED\\HF0001' lies outside the backup store "
                       "C:\\WINNT\\HOTFIX;\n        nothing is deleted." +
                       removed("FIX1", false) + "\n");
  EXPECT_EQ(r.exit_code, 3);
  EXPECT_EQ(drive_tree(m.drive_c()), before);
  EXPECT_EQ(m.archive().tree(), archive);
}

TEST_F(VerifyRemove, ResetRemovesTheBackupStoreAndTheArchiveOnly) {
  installed();
  put("C:\\WINNT\\keep.txt", "kept");
  auto r = hotfix({"/QFEUPD"});
  EXPECT_EQ(r.out, "\n");
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_FALSE(exists("C:\\WINNT\\HOTFIX"));
  EXPECT_FALSE(m.archive().exists());
  EXPECT_TRUE(m.registry().exists(kVersionKey));
  EXPECT_EQ(get("C:\\WINNT\\keep.txt"), "kept");
  EXPECT_EQ(get(kSrv), s.new_srv);  // the installed files stay

  // Nothing left to reset: the missing key is reported, and that is success.
  r = hotfix({"/QFEUPD"});
  EXPECT_EQ(r.out, "\nHotfix: Unable to open key HOTFIX.\n");
  EXPECT_EQ(r.exit_code, 0);
}

// With the key deletion failing, the archive stays, and the exit code must say so. This differs
// from the missing archive above, which counts as success.
TEST_F(VerifyRemove, ResetThatLeavesTheArchiveFails) {
  installed();
  auto r = hotfix({"/QFEUPD"}, {{"NT_FAULTS", "RegDeleteKeyA=5"}});
  EXPECT_EQ(r.exit_code, 3);
  EXPECT_TRUE(m.archive().exists());
}

// A remove run once per platform call it makes, with exactly that call
// failing: it either completes, or leaves files, archive and backup as they were.
TEST_F(VerifyRemove, EveryFailingCallEndsRemovedOrUntouched) {
  const Tree original = drive_tree(m.drive_c());
  installed();
  // Finishes what the install delayed before the copy is made, so each run starts from a settled
  // machine and its own delayed operations are the only ones pending.
  ASSERT_EQ(m.ntsys({"restart"}).exit_code, 0);
  nt::test::TempDir work;
  const fs::path trace = work.path() / "trace", saved = work.path() / "machine";
  fs::copy(m.root(), saved, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
  const Tree installed_tree = drive_tree(m.drive_c());
  const std::string installed_archive = m.archive().tree();

  auto clean = hotfix({"/R", "FIX1"}, {{"NT_FAULTS_TRACE", trace.string()}});
  ASSERT_EQ(clean.exit_code, 0) << clean.out;
  const std::vector<std::string> points = fault_points(trace);
  // An empty trace would let the loop below pass without checking anything.
  ASSERT_GT(points.size(), 20u);

  int done = 0, kept = 0;
  for (const std::string& point : points) {
    SCOPED_TRACE(point);
    fs::remove_all(m.root());
    fs::copy(saved, m.root(), fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    auto r = hotfix({"/R", "FIX1"}, failing_at(point));
    // Comes before the comparison so that work the removal delayed to the restart counts as done.
    ASSERT_EQ(m.ntsys({"restart"}).exit_code, 0);
    Tree now = drive_tree(m.drive_c());
    if (r.exit_code == 0) {
      ++done;
      EXPECT_FALSE(m.archive().exists("FIX1")) << r.out;
      // The files are the originals; the backup directory goes where it can.
      for (auto it = now.begin(); it != now.end();)
        it = it->first.rfind("WINNT/HOTFIX", 0) == 0 ? now.erase(it) : std::next(it);
      Tree expected = original;
      EXPECT_EQ(now, expected) << r.out;
    } else {
      ++kept;
      EXPECT_EQ(r.exit_code, 3);
      // The installed tree includes the backup directory, so a failed removal must also leave the
      // backup copies whole for another attempt.
      EXPECT_EQ(now, installed_tree) << r.out;
      EXPECT_EQ(m.archive().tree(), installed_archive) << r.out;
    }
  }
  std::printf("fault points: %zu (removed %d, kept %d)\n", points.size(), done, kept);
}

// A four-file remove (one /REQ, one /NEW, one plain, one read-only plain
// file) run once per call of the kinds that move, copy, name and mark files
// and open archive keys, with exactly that call failing. A remove either
// gives back every original, or fails with the hotfix still installed (files,
// archive and backup copies as they were), and a later remove then gives back
// every original: a file that had a backup copy is never passed over.
TEST_F(VerifyRemove, EveryFailingFileOrKeyCallOfAFourFileRemoveEndsRemovedOrRemovableLater) {
  const std::string kRo = std::string(kSys) + "ro.txt";
  put(kRo, "read-only original");
  put("C:\\FIX1\\ro.txt", "read-only, the hotfix's version");
  ASSERT_TRUE(SetFileAttributesA(kRo.c_str(), FILE_ATTRIBUTE_READONLY));
  std::vector<std::string> lines = sample_ini();
  lines.push_back("FILE=%SystemRoot%\\system32\\ro.txt");
  ini("C:\\FIX1", lines);
  const Tree original = drive_tree(m.drive_c());
  installed();
  ASSERT_EQ(file_records("FIX1").size(), 4u);
  ASSERT_EQ(m.ntsys({"restart"}).exit_code, 0);
  nt::test::TempDir work;
  const fs::path trace = work.path() / "trace", saved = work.path() / "machine";
  fs::copy(m.root(), saved, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
  const Tree installed_tree = drive_tree(m.drive_c());
  const std::string installed_archive = m.archive().tree();
  auto without_store = [](Tree tree) {
    for (auto it = tree.begin(); it != tree.end();)
      it = it->first.rfind("WINNT/HOTFIX", 0) == 0 ? tree.erase(it) : std::next(it);
    return tree;
  };

  auto clean = hotfix({"/R", "FIX1"}, {{"NT_FAULTS_TRACE", trace.string()}});
  ASSERT_EQ(clean.exit_code, 0) << clean.out;
  std::vector<std::pair<std::string, std::string>> faults;  // point, error
  for (const std::string& point : fault_points(trace)) {
    const std::string call = point.substr(0, point.find('#'));
    if (call == "MoveFileExA" || call == "GetTempFileNameA" || call == "CopyFileA" || call == "SetFileAttributesA")
      faults.emplace_back(point, "5");
    if (call == "RegOpenKeyExA") {
      faults.emplace_back(point, "5");
      faults.emplace_back(point, "2");  // a key that is not there
    }
  }
  ASSERT_GT(faults.size(), 20u);

  int removed_runs = 0, kept_runs = 0;
  std::map<std::string, int> per_call;
  for (const auto& [point, error] : faults) {
    SCOPED_TRACE(point + "=" + error);
    per_call[point.substr(0, point.find('#'))]++;
    fs::remove_all(m.root());
    fs::copy(saved, m.root(), fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    auto r = hotfix({"/R", "FIX1"}, {{"NT_FAULTS", point + "=" + error}});
    ASSERT_EQ(m.ntsys({"restart"}).exit_code, 0) << r.out;
    if (r.exit_code == 0) {
      ++removed_runs;
      EXPECT_NE(r.out.find(removed("FIX1", true)), std::string::npos) << r.out;
      EXPECT_FALSE(m.archive().exists("FIX1")) << r.out;
      EXPECT_EQ(without_store(drive_tree(m.drive_c())), original) << r.out;
      EXPECT_TRUE(GetFileAttributesA(kRo.c_str()) & FILE_ATTRIBUTE_READONLY);
      continue;
    }
    ++kept_runs;
    ASSERT_EQ(r.exit_code, 3) << r.out;
    EXPECT_EQ(r.out.find(removed("FIX1", true)), std::string::npos) << r.out;
    EXPECT_EQ(drive_tree(m.drive_c()), installed_tree) << r.out;
    EXPECT_EQ(m.archive().tree(), installed_archive) << r.out;
    auto again = hotfix({"/R", "FIX1"});
    EXPECT_EQ(again.exit_code, 0) << r.out << again.out;
    ASSERT_EQ(m.ntsys({"restart"}).exit_code, 0);
    EXPECT_FALSE(m.archive().exists("FIX1"));
    EXPECT_EQ(without_store(drive_tree(m.drive_c())), original) << r.out << again.out;
  }
  std::string counts;
  for (const auto& [call, n] : per_call) counts += " " + call + " " + std::to_string(n);
  std::printf("fault runs: %zu (removed %d, failed and removable later %d);%s\n", faults.size(), removed_runs,
              kept_runs, counts.c_str());
  EXPECT_EQ(removed_runs + kept_runs, static_cast<int>(faults.size()));
}

// An entry that lost one "File %d" key in the middle has more file keys than
// a walk from File 1 finds: it is damaged, and a remove changes nothing.
TEST_F(VerifyRemove, AnEntryMissingAFileKeyInTheMiddleIsNotRemoved) {
  installed();
  ASSERT_EQ(file_records("FIX1").size(), 3u);
  m.remove_key("FIX1\\File 2");
  const Tree before = drive_tree(m.drive_c());
  const std::string archive = m.archive().tree();
  auto r = hotfix({"/R", "FIX1"});
  EXPECT_EQ(r.out, start() + "\nHotfix: Error opening Archive file key File 2." + system_error(ERROR_FILE_NOT_FOUND) +
                       removed("FIX1", false) + "\n");
  EXPECT_EQ(r.exit_code, 3);
  EXPECT_EQ(drive_tree(m.drive_c()), before);
  EXPECT_EQ(m.archive().tree(), archive);
  EXPECT_TRUE(exists(kHf1 + "\\plain.txt"));
}

// Eight installs of different hotfixes started at once on one machine.
TEST_F(VerifyRemove, ConcurrentInstallsAllSucceed) {
  constexpr int kCount = 8;
  for (int i = 1; i <= kCount; ++i) {
    std::string dir = "C:\\SRC" + std::to_string(i), file = "conc" + std::to_string(i) + ".dll";
    put(std::string(kSys) + file, pe_image(0x30000000 + i));
    put(dir + "\\" + file, pe_image(0x38000000 + i));
    ini(dir, {"HOTFIXNAME=CONC" + std::to_string(i), "DESCRIPTION=concurrent " + std::to_string(i),
              "FILE=%SystemRoot%\\system32\\" + file + " /REQ"});
  }
  // Sized before the threads start, so each one writes its own element without a lock and nothing
  // is moved meanwhile.
  std::vector<nt::test::RunResult> results(kCount);
  std::vector<std::thread> runs;
  // The index is captured by value, because the loop variable changes while the threads run.
  // Element 0 belongs to CONC1, hence the + 1 here and below.
  for (int i = 0; i < kCount; ++i)
    runs.emplace_back([&, i] { results[i] = hotfix({"/I", "C:\\SRC" + std::to_string(i + 1)}); });
  for (auto& t : runs) t.join();
  std::set<std::string> backup_dirs;
  for (int i = 0; i < kCount; ++i) {
    EXPECT_EQ(results[i].exit_code, 0) << results[i].out;
    std::string name = "CONC" + std::to_string(i + 1);
    auto dir = m.string_value(name, "Backup Dir");
    ASSERT_TRUE(dir) << name;
    backup_dirs.insert(*dir);
    EXPECT_EQ(get(*dir + "\\conc" + std::to_string(i + 1) + ".dll"), pe_image(0x30000000 + i + 1));
  }
  // Eight distinct names prove that no two installs were given the same backup directory.
  EXPECT_EQ(backup_dirs.size(), static_cast<size_t>(kCount));
  auto list = hotfix({"/L"});
  // A plain search works while the numbers have one digit; from ten installs on, CONC1 would also
  // be found inside CONC10.
  for (int i = 1; i <= kCount; ++i) EXPECT_NE(list.out.find("CONC" + std::to_string(i)), std::string::npos);
}

}  // namespace
}  // namespace hftest
