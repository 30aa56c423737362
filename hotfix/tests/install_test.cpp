// `hotfix /I` as an administrator runs it: files, backup directory, archive
// and the pending deletions it leaves, over the checks and the undo.
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <functional>
#include <set>

#include "install_fixture.h"

namespace hftest {
namespace {

namespace fs = std::filesystem;

// Runs the hotfix program against a test machine and compares its output and exit code, then the
// files, backup directory, archive entry and pending deletions it leaves. A test first arranges
// the machine and the FIX1 source through the fixture, then calls install() or hotfix(), and only
// then reads the state back. The sample hotfix covers three kinds of target: srv.dll is required,
// new.dll is new to the system and plain.txt is a text file without a link date. Refusals and
// undone installs end with exit code 3, and their tests look for the old contents. Checks runs one
// test body over a table of refusals, while the later failure tests make a numbered platform call
// fail through NT_FAULTS.
const std::string kSrv = std::string(kSys) + "srv.dll";
const std::string kNew = std::string(kSys) + "new.dll";
const std::string kPlain = std::string(kSys) + "plain.txt";
// The number an install takes when no backup directory exists yet. Tests that compare against it
// depend on starting from such a machine.
const std::string kHf1 = "C:\\WINNT\\HOTFIX\\HF0001";

// The full result of a first install, followed by the restart that carries out what the install
// left pending.
TEST_F(InstallTest, BacksUpReplacesAndRecords) {
  // The two clock readings bracket the run, so "Installed On" can be checked as a range in whole
  // seconds instead of one exact value.
  const DWORD before = static_cast<DWORD>(time(nullptr));
  auto r = install();
  const DWORD after = static_cast<DWORD>(time(nullptr));
  EXPECT_EQ(r.out, start() + installing() + "\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.exit_code, 0);

  EXPECT_EQ(get(kSrv), s.new_srv);
  EXPECT_EQ(get(kNew), s.new_new);
  EXPECT_EQ(get(kPlain), s.new_plain);
  // new.dll has no backup copy because there was no earlier version to save; only the two replaced
  // files appear here.
  EXPECT_EQ(dir(kHf1), (std::map<std::string, std::string>{{"srv.dll", s.old_srv}, {"plain.txt", s.old_plain}}));

  // The old files wait under HFX temporary names for their deletion at the next restart.
  std::vector<std::string> moved = temps();
  // This has to be an ASSERT: the lines below index moved[0] and moved[1], which would be out of
  // range with fewer names.
  ASSERT_EQ(moved.size(), 2u);
  // Compared as sets because the order of the temporary names says nothing about which old file
  // each one holds.
  EXPECT_EQ((std::set<std::string>{get(kSys + moved[0]), get(kSys + moved[1])}),
            (std::set<std::string>{s.old_srv, s.old_plain}));
  // An empty target in a pending rename means deletion, so both old files are listed with "".
  EXPECT_EQ(pending(), (std::map<std::string, std::string>{{kSys + moved[0], ""}, {kSys + moved[1], ""}}));

  EXPECT_EQ(m.subkeys(""), std::vector<std::string>{"FIX1"});
  EXPECT_EQ(text("FIX1", "Installed By"), host_user());
  // A missing value becomes 0, which lies below the range and fails the check instead of passing
  // unnoticed.
  DWORD on = m.dword_value("FIX1", "Installed On").value_or(0);
  EXPECT_TRUE(on >= before && on <= after) << on;
  EXPECT_EQ(text("FIX1", "Fix Description"), "Corrects the server service");
  EXPECT_EQ(text("FIX1", "Backup Dir"), kHf1);
  EXPECT_EQ(m.dword_value("FIX1", "Valid"), 1u);
  EXPECT_EQ(text("FIX1", "Replaced By"), "");
  // Each record holds the path, the new link date, the old link date and the flags, in the order
  // of the FILE lines. A 0 as old date goes with new.dll, which was not there before, and
  // plain.txt has 0 for both dates because text carries no link time stamp.
  EXPECT_EQ(file_records("FIX1"), (std::vector<FileRecord>{{kSrv, 0x34000000, 0x33000000, HFF_REQ},
                                                           {kNew, 0x34000001, 0, HFF_NEW},
                                                           {kPlain, 0, 0, 0}}));

  // The restart must delete only the two temporary files. The check of srv.dll at the end shows
  // that the new version survives it.
  auto restart = m.ntsys({"restart"});
  EXPECT_EQ(restart.exit_code, 0) << restart.err;
  EXPECT_TRUE(temps().empty());
  EXPECT_TRUE(pending().empty());
  EXPECT_EQ(get(kSrv), s.new_srv);
}

// One refusal: how to spoil the machine or the source, and what the program must then print
// between its start lines and the closing refusal. The callbacks receive the running fixture,
// since the table itself is built before any fixture exists.
struct CheckCase {
  const char* name;
  std::function<void(InstallTest&)> setup;
  // Called after the run, so a message may be computed from the fixture's sample contents, as the
  // disk space case does.
  std::function<std::string(InstallTest&)> messages;
  bool seeded = false;  // FIX1 is in the archive before the run
};

// Joins the install fixture with a CheckCase parameter, so that each row of the table runs on its
// own fresh machine.
class Checks : public InstallTest, public ::testing::WithParamInterface<CheckCase> {};

TEST_P(Checks, RefuseWithoutChangingTheSystem) {
  const CheckCase& c = GetParam();
  c.setup(*this);
  auto r = install();
  EXPECT_EQ(r.out, start() + c.messages(*this) + will_not());
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.exit_code, 3);
  EXPECT_EQ(get(kSrv), s.old_srv);
  EXPECT_EQ(get(kPlain), s.old_plain);
  EXPECT_FALSE(exists(kNew));
  // Not even the backup root: the machine had none before the run.
  EXPECT_FALSE(exists("C:\\WINNT\\HOTFIX"));
  EXPECT_TRUE(temps().empty());
  EXPECT_TRUE(pending().empty());
  // A seeded case put FIX1 in the archive itself, so the entry being there proves nothing about
  // the run.
  if (!c.seeded) {
    EXPECT_FALSE(m.archive().exists("FIX1"));
  }
}

// Takes the lines by value, so the caller's list stays as it is and calls can be nested to append
// several lines in order.
std::vector<std::string> with(std::vector<std::string> lines, const std::string& extra) {
  lines.push_back(extra);
  return lines;
}

INSTANTIATE_TEST_SUITE_P(
    Install, Checks,
    ::testing::Values(
        CheckCase{"AlreadyInstalled",
                  [](InstallTest& t) {
                    Entry e;
                    e.name = "FIX1";
                    // The replacement is what blocks this run. An entry with an empty "Replaced
                    // By" is simply installed again, as the reinstall tests show.
                    e.replaced_by = "FIX7";
                    t.m.add(e);
                  },
                  [](InstallTest&) { return std::string("\nHotfix: The fix is already installed."); }, true},
        CheckCase{"ReplacedByAnInstalledHotfix",
                  [](InstallTest& t) {
                    Entry e;
                    e.name = "FIX9";
                    // FIX1 is second in the list, so the search must look past the first replaced
                    // name.
                    e.replaces = {"FIX0", "FIX1"};
                    t.m.add(e);
                  },
                  [](InstallTest&) { return std::string("\nHotfix: This Hotfix was replaced by FIX9."); }},
        CheckCase{"OtherBuild",
                  [](InstallTest& t) { t.ini("C:\\FIX1", with(InstallTest::sample_ini(), "BUILD=1380")); },
                  [](InstallTest&) {
                    return std::string("\nHotfix: Build number 1380 does not match system build of 1381.");
                  }},
        CheckCase{"OtherServicePack",
                  [](InstallTest& t) {
                    t.ini("C:\\FIX1", with(InstallTest::sample_ini(), "SERVICEPACK=Service Pack 2"));
                  },
                  [](InstallTest&) {
                    return std::string(
                        "\nHotfix: Service Pack 2 does not match system Service Pack of Service Pack 3.");
                  }},
        CheckCase{"RequiredNewFileMissing", [](InstallTest& t) { fs::remove(t.m.host("C:\\FIX1\\srv.dll")); },
                  [](InstallTest&) { return std::string("\nHotfix: The file 'C:\\FIX1\\SRV.DLL' does not exist."); }},
        CheckCase{"RequiredSystemFileMissing",
                  [](InstallTest& t) {
                    fs::remove(t.m.host(kSrv));
                    // The shared test body compares srv.dll with s.old_srv afterwards. Once the
                    // file is removed the expected content must be empty, or the comparison would
                    // fail for a reason unrelated to the check.
                    t.s.old_srv = "";
                  },
                  [](InstallTest&) {
                    return std::string("\nHotfix: The system file 'C:\\WINNT\\system32\\srv.dll' does not exist.");
                  }},
        CheckCase{"OlderImage", [](InstallTest& t) { t.put("C:\\FIX1\\srv.dll", pe_image(0x32FFFFFF, 1600)); },
                  [](InstallTest&) { return std::string("\nHotfix: New file is older than current file."); }},
        CheckCase{"TwoFilesWouldShareOneBackupCopy",
                  [](InstallTest& t) {
                    // The backup directory is flat and holds files by name alone. SRV.DLL from
                    // another directory differs from srv.dll only in case, so the second copy
                    // would overwrite the first and one original would be lost.
                    t.put("C:\\WINNT\\other\\SRV.DLL", "another srv.dll");
                    t.ini("C:\\FIX1", with(InstallTest::sample_ini(), "FILE=C:\\WINNT\\other\\SRV.DLL"));
                  },
                  [](InstallTest&) {
                    return std::string(
                        "\nHotfix: The files 'C:\\WINNT\\system32\\srv.dll' and 'C:\\WINNT\\other\\SRV.DLL' would "
                        "share one backup copy;\n        the fix cannot be installed safely.");
                  }},
        CheckCase{"TooLittleSpace",
                  [](InstallTest& t) {
                    auto r = t.m.ntsys({"drive", "C:", "--free-bytes", "1000"});
                    EXPECT_EQ(r.exit_code, 0) << r.err;
                  },
                  [](InstallTest& t) {
                    // The requirement counts each new file plus the backup copy of each file it
                    // replaces. new.dll adds its new size only, since it has no old version.
                    size_t need = t.s.new_srv.size() + t.s.old_srv.size() + t.s.new_new.size() +
                                  t.s.new_plain.size() + t.s.old_plain.size();
                    return "\nHotfix: Insufficient disk space.\n        Fix requires " + std::to_string(need) +
                           " bytes free on drive C:\\\n        there are only 1000 bytes free on drive C:\\";
                  }}),
    [](const ::testing::TestParamInfo<CheckCase>& info) { return std::string(info.param.name); });

// The system reports "Service Pack 3", so this request differs from it in case alone. The matching
// BUILD line shows that both conditions can be met together.
TEST_F(InstallTest, AcceptsTheServicePackInAnyCase) {
  ini("C:\\FIX1", with(with(sample_ini(), "SERVICEPACK=service PACK 3"), "BUILD=1381"));
  auto r = install();
  EXPECT_EQ(r.out, start() + installing() + "\n");
  EXPECT_EQ(r.exit_code, 0);
}

// Only a REG_SZ or REG_DWORD CSDVersion names the system's service pack: a
// text of any other type is no service pack, so a hotfix asking for one is
// refused even when the text matches.
TEST_F(InstallTest, ServicePackTextOfAnotherTypeIsNoServicePack) {
  ini("C:\\FIX1", with(sample_ini(), "SERVICEPACK=Service Pack 3"));
  const std::u16string text = u"Service Pack 3";
  // A REG_MULTI_SZ list ends with two terminators, one for its single string and one for the list,
  // so this is well-formed data and is refused for its type.
  const std::u16string multi = text + u'\0' + u'\0';
  struct Case {
    DWORD type;
    std::u16string data;
  };
  const Case cases[] = {{REG_EXPAND_SZ, text}, {REG_EXPAND_SZ, text + u'\0'}, {REG_MULTI_SZ, multi},
                        {REG_BINARY, text}, {REG_NONE, text}};
  const std::string line = "\n\\\\TESTBOX is Windows NT version 4.0, build 1381, No Service Pack\n";
  for (const Case& c : cases) {
    // The size is given in bytes, two for each UTF-16 unit: the 14 characters make 28 bytes, or 30
    // with a terminator. The string_view carries that length, so embedded zeros are kept.
    ASSERT_TRUE(m.registry().set(kVersionKey, "CSDVersion", c.type,
                                 std::string_view(reinterpret_cast<const char*>(c.data.data()), c.data.size() * 2)));
    auto r = install();
    // With no service pack on the system its name is empty, which leaves "of ." in the message.
    EXPECT_EQ(r.out, banner() + line + "\nHotfix: Service Pack 3 does not match system Service Pack of ." + will_not())
        << "type " << c.type;
    EXPECT_EQ(r.exit_code, 3) << "type " << c.type;
    EXPECT_EQ(get(kSrv), s.old_srv);
    // Each refused pass must leave the machine untouched, because the next pass and the successful
    // install at the end run on the same one.
    EXPECT_FALSE(exists(kHf1));
  }
  // The same text as REG_SZ is the service pack the hotfix asks for.
  ASSERT_TRUE(put_string(kVersionKey, "CSDVersion", "Service Pack 3", m.root()));
  auto r = install();
  EXPECT_EQ(r.out, start() + installing() + "\n");
  EXPECT_EQ(r.exit_code, 0);
}

// Numbers 1 to 4 and 6 are taken, so the install must fill the gap at 5. Counting on from the
// highest number would give 7, and counting the five directories would give 6, which exists.
TEST_F(InstallTest, TakesTheLowestFreeBackupNumber) {
  for (int i = 1; i <= 4; ++i) fs::create_directories(m.host("C:\\WINNT\\HOTFIX\\HF000" + std::to_string(i)));
  put("C:\\WINNT\\HOTFIX\\HF0006\\x", "");
  auto r = install();
  EXPECT_EQ(r.exit_code, 0) << r.out;
  EXPECT_EQ(text("FIX1", "Backup Dir"), "C:\\WINNT\\HOTFIX\\HF0005");
  EXPECT_EQ(dir("C:\\WINNT\\HOTFIX\\HF0005").size(), 2u);
}

// With all 9999 four-digit numbers in use the install must stop before it touches a file, because
// there is nowhere to keep the originals.
TEST_F(InstallTest, StopsWhenEveryBackupNumberIsTaken) {
  for (int i = 1; i <= 9999; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "HF%04d", i);
    fs::create_directories(m.host("C:\\WINNT\\HOTFIX\\") / name);
  }
  auto r = install();
  EXPECT_EQ(r.out, start() +
                       "\nHotfix: Error creating hotfix backup directory: C:\\WINNT\\HOTFIX\\HF0001 to HF9999 all "
                       "exist." +
                       will_not());
  EXPECT_EQ(r.exit_code, 3);
  EXPECT_EQ(get(kSrv), s.old_srv);
  EXPECT_FALSE(m.archive().exists("FIX1"));
}

TEST_F(InstallTest, SkipsFilesThatDoNotApply) {
  // plain.txt is missing from the source, gone.dll from the system; new.dll
  // (/NEW) is installed although the system never had it.
  fs::remove(m.host("C:\\FIX1\\plain.txt"));
  put("C:\\FIX1\\gone.dll", pe_image(0x34000002));
  ini("C:\\FIX1", with(sample_ini(), "FILE=%SystemRoot%\\system32\\gone.dll"));
  auto r = install();
  EXPECT_EQ(r.out, start() + installing() + "\n");
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(get(kPlain), s.old_plain);
  EXPECT_FALSE(exists(std::string(kSys) + "gone.dll"));
  EXPECT_EQ(get(kNew), s.new_new);
  // Skipped files still get a record. The new date 0xFFFFFFFF marks a source that is missing,
  // which differs from the 0 of a text file that is present. gone.dll has a source and therefore
  // its real date, but its old date is 0 because the system lacks it.
  EXPECT_EQ(file_records("FIX1"), (std::vector<FileRecord>{{kSrv, 0x34000000, 0x33000000, HFF_REQ},
                                                           {kNew, 0x34000001, 0, HFF_NEW},
                                                           {kPlain, 0xFFFFFFFF, 0, HFF_SKIP},
                                                           {std::string(kSys) + "gone.dll", 0x34000002, 0,
                                                            HFF_SKIP}}));
  EXPECT_EQ(dir(kHf1), (std::map<std::string, std::string>{{"srv.dll", s.old_srv}}));
}

// /OLDDATE limits a replacement to one installed version, given as a decimal link time stamp:
// 855638021 is 0x33000005, the stamp of the installed lib.dll. other.dll is stamped 0x33000006,
// not 12345, so it must stay.
TEST_F(InstallTest, OldDateReplacesOnlyTheNamedVersion) {
  std::string old_lib = pe_image(0x33000005, 900);
  put(std::string(kSys) + "lib.dll", old_lib);
  put("C:\\FIX1\\lib.dll", pe_image(0x34000005, 900));
  std::string other = pe_image(0x33000006, 901);
  put(std::string(kSys) + "other.dll", other);
  put("C:\\FIX1\\other.dll", pe_image(0x34000006, 901));
  // lib.dll names its installed time stamp (after "="); other.dll another one (after a blank).
  ini("C:\\FIX1", with(with(sample_ini(), "FILE=%SystemRoot%\\system32\\lib.dll /OLDDATE=855638021"),
                       "FILE=%SystemRoot%\\system32\\other.dll /OLDDATE 12345"));
  auto r = install();
  EXPECT_EQ(r.exit_code, 0) << r.out;
  EXPECT_EQ(get(std::string(kSys) + "lib.dll"), pe_image(0x34000005, 900));
  EXPECT_EQ(get(std::string(kSys) + "other.dll"), other);
  auto files = file_records("FIX1");
  ASSERT_EQ(files.size(), 5u);
  EXPECT_EQ(files[3], (FileRecord{std::string(kSys) + "lib.dll", 0x34000005, 0x33000005, HFF_OLDDATE}));
  // A file kept because of its date is recorded with its installed stamp as both new and old date
  // and without HFF_SKIP. It is also backed up, as the next check shows.
  EXPECT_EQ(files[4], (FileRecord{std::string(kSys) + "other.dll", 0x33000006, 0x33000006, HFF_OLDDATE}));
  EXPECT_EQ(dir(kHf1).at("other.dll"), other);
}

// The FILE line names only ntoskrnl.exe, yet the source holds two kernels. Both installed kernels
// have the same file name and time stamp and differ in their symbol path, so that path must decide
// which source file is copied.
TEST_F(InstallTest, TakesTheKernelThatMatchesTheSystem) {
  const std::string up = kernel_image(0x34000010, kUpSymbols, 0x600);
  const std::string mp = kernel_image(0x34000011, kMpSymbols, 0x600);
  put("C:\\FIX1\\ntoskrnl.exe", up);
  put("C:\\FIX1\\ntkrnlmp.exe", mp);
  ini("C:\\FIX1", with(sample_ini(), "FILE=%SystemRoot%\\system32\\ntoskrnl.exe"));
  struct Case {
    const char* name;
    std::string system;
    std::string expected;
    DWORD new_date;
  } cases[] = {
      {"multiprocessor", kernel_image(0x33000010, "SYMBOLS\\EXE\\NTKRNLMP.DBG", 0x700), mp, 0x34000011},
      {"uniprocessor", kernel_image(0x33000010, kUpSymbols, 0x700), up, 0x34000010},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Without its entry the hotfix counts as not installed, so the second pass is a first install
    // and not a reinstall over the results of the first. The call must also succeed when there is
    // no entry yet.
    ASSERT_TRUE(m.archive().remove_key("FIX1"));
    put(std::string(kSys) + "ntoskrnl.exe", c.system);
    auto r = install();
    EXPECT_EQ(r.exit_code, 0) << r.out;
    EXPECT_EQ(get(std::string(kSys) + "ntoskrnl.exe"), c.expected);
    auto files = file_records("FIX1");
    ASSERT_EQ(files.size(), 4u);
    EXPECT_EQ(files[3].new_date, c.new_date);
    EXPECT_EQ(files[3].old_date, 0x33000010u);
  }
}

TEST_F(InstallTest, FindsTheSourceBelowTheCurrentDirectory) {
  fs::create_directories(m.host("C:\\WORK"));
  // Moving the source out of the root ensures that "\FIX1" can succeed only if it is looked up
  // below the current directory, C:\WORK. A plain "/I" takes the current directory itself as the
  // source.
  fs::rename(m.host("C:\\FIX1"), m.host("C:\\WORK\\FIX1"));
  struct Case {
    std::vector<std::string> args;
    std::string cwd;
  } cases[] = {{{"/I", "FIX1"}, "C:\\WORK"}, {{"/I", "\\FIX1"}, "C:\\WORK"}, {{"/I"}, "C:\\WORK\\FIX1"},
               {{"/I", "WORK\\FIX1"}, "C:\\"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back() + " in " + c.cwd);
    ASSERT_TRUE(m.archive().remove_key("FIX1"));
    auto r = hotfix(c.args, {}, c.cwd);
    EXPECT_EQ(r.out, start() + installing() + "\n");
    EXPECT_EQ(r.exit_code, 0);
  }
  EXPECT_EQ(get(kSrv), s.new_srv);
}

TEST_F(InstallTest, RefusesAUncSource) {
  // This refusal follows the banner directly, with no system version line in between, so it comes
  // before the system is described.
  auto r = hotfix({"/I", "\\\\SRV\\SHARE\\FIX1"});
  EXPECT_EQ(r.out, banner() + "\nHotfix: UNC paths are not supported." + "\n");
  EXPECT_EQ(r.exit_code, 3);
  EXPECT_FALSE(exists("C:\\WINNT\\HOTFIX"));
}

// Two machines on one network, TESTBOX (this computer) and SRV2. /I, /R and
// /V work on the files of this computer, so another computer's name is
// refused before anything is opened; this computer's own name, in any case,
// is this computer. (The command line upper-cases server names.) /L and /REPLACE: change no file and work on the
// computer named.
TEST_F(InstallTest, ServerNamesOnTwoMachines) {
  const fs::path srv2 = m.add_computer("SRV2");
  put(std::string(kSys) + "two.dll", pe_image(0x33000002, 900));
  put("C:\\FIX2\\two.dll", pe_image(0x34000002, 950));
  ini("C:\\FIX2", {"HOTFIXNAME=FIX2", "DESCRIPTION=second", "FILE=%SystemRoot%\\system32\\two.dll /REQ"});
  // FIX1 and REMOTE1 must be in place before the copies below are taken, since the /R, /V and
  // /REPLACE cases need them after each restore.
  ASSERT_EQ(install().exit_code, 0);
  Entry remote;
  remote.name = "REMOTE1";
  ASSERT_TRUE(ArchiveView(srv2).add(remote));

  nt::test::TempDir work;
  const fs::path saved_local = work.path() / "local", saved_remote = work.path() / "remote";
  fs::copy(m.root(), saved_local, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
  fs::copy(srv2, saved_remote, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
  // Maps each path below drive_c to a digest of its contents, so that a whole machine can be
  // compared in one step. Directories are listed too, which reveals an empty one left behind.
  auto files = [](const fs::path& machine) {
    std::map<std::string, std::string> tree;
    for (const auto& e : fs::recursive_directory_iterator(machine / "drive_c"))
      tree[fs::relative(e.path(), machine).generic_string()] =
          e.is_regular_file() ? nt::test::digest(nt::test::read_file(e.path())) : "<dir>";
    return tree;
  };
  const auto local_files = files(m.root()), remote_files = files(srv2);
  const std::string local_archive = m.archive().tree(), remote_archive = ArchiveView(srv2).tree();
  auto refusal = [](const std::string& server, const std::string& command) {
    return banner() + "\nHotfix: " + server + " is not this computer; the " + command +
           " command works on this computer only.\n";
  };

  // Names the machine that may differ afterwards. The other one, or both for kNone, must match the
  // saved state exactly.
  enum Side { kNone, kLocal, kRemote };
  struct Case {
    std::vector<std::string> args;
    int exit_code;
    std::string out;       // the whole output when refused, else a part of it
    Side changed;          // the machine whose archive or files the command changed
    std::function<void()> check = [] {};
  };
  const Case cases[] = {
      {{"/I", "\\\\SRV2", "C:\\FIX2"}, 3, refusal("\\\\SRV2", "INSTALL"), kNone},
      {{"/I", "\\\\srv2", "C:\\FIX2"}, 3, refusal("\\\\SRV2", "INSTALL"), kNone},
      {{"/I", "\\\\TESTBOX", "C:\\FIX2"}, 0, version_line() + installing("FIX2"), kLocal,
       [&] { EXPECT_EQ(get(std::string(kSys) + "two.dll"), pe_image(0x34000002, 950)); }},
      {{"/I", "\\\\testbox", "C:\\FIX2"}, 0, version_line() + installing("FIX2"), kLocal,
       [&] { EXPECT_TRUE(m.archive().exists("FIX2")); }},
      {{"/R", "\\\\SRV2", "FIX1"}, 3, refusal("\\\\SRV2", "REMOVE"), kNone},
      {{"/R", "\\\\srv2", "FIX1"}, 3, refusal("\\\\SRV2", "REMOVE"), kNone},
      {{"/R", "\\\\TeStBoX", "FIX1"}, 0, "\nHotfix: Fix FIX1 was removed.", kLocal, [&] {
         EXPECT_EQ(get(kSrv), s.old_srv);
         EXPECT_FALSE(m.archive().exists("FIX1"));
       }},
      {{"/V", "\\\\SRV2", "FIX1"}, 3, refusal("\\\\SRV2", "VERIFY"), kNone},
      {{"/V", "\\\\srv2"}, 3, refusal("\\\\SRV2", "VERIFY"), kNone},
      {{"/V", "\\\\TESTBOX", "FIX1"}, 0, version_line() + "\n   Verifying FIX1 - Passed", kNone},
      {{"/L", "\\\\SRV2"}, 0, "\\\\SRV2 is Windows NT", kNone},
      {{"/L", "\\\\srv2"}, 0, "\\\\SRV2 is Windows NT", kNone},
      {{"/REPLACE:SP9", "\\\\SRV2", "REMOTE1"}, 0, "\\\\SRV2 is Windows NT", kRemote,
       [&] { EXPECT_EQ(ArchiveView(srv2).text("REMOTE1", "Replaced By"), "SP9"); }},
      {{"/REPLACE:SP9", "\\\\srv2", "REMOTE1"}, 0, "\\\\SRV2 is Windows NT", kRemote,
       [&] { EXPECT_EQ(ArchiveView(srv2).text("REMOTE1", "Replaced By"), "SP9"); }},
      {{"/REPLACE:SP9", "\\\\testbox", "FIX1"}, 0, "\\\\TESTBOX is Windows NT", kLocal,
       [&] { EXPECT_EQ(text("FIX1", "Replaced By"), "SP9"); }},
  };
  for (const Case& c : cases) {
    std::string label;
    for (const std::string& a : c.args) label += a + " ";
    SCOPED_TRACE(label);
    // Both machines go back to the saved state before each case, so a case cannot depend on an
    // earlier one. The copy is made beside the machine and then renamed into place, which keeps
    // the snapshot for the next pass.
    for (const auto& [machine, saved] : {std::pair{m.root(), saved_local}, std::pair{srv2, saved_remote}}) {
      const fs::path fresh = machine.string() + ".next";
      fs::copy(saved, fresh, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
      fs::remove_all(machine);
      fs::rename(fresh, machine);
    }
    auto r = hotfix(c.args);
    EXPECT_EQ(r.exit_code, c.exit_code) << r.out;
    // A refusal must be the complete output, which also proves that no version line was read or
    // printed for the named server.
    if (c.exit_code == 3) EXPECT_EQ(r.out, c.out);
    else EXPECT_NE(r.out.find(c.out), std::string::npos) << r.out;
    if (c.changed != kLocal) {
      EXPECT_EQ(files(m.root()), local_files);
      EXPECT_EQ(m.archive().tree(), local_archive);
    }
    if (c.changed != kRemote) {
      EXPECT_EQ(files(srv2), remote_files);
      EXPECT_EQ(ArchiveView(srv2).tree(), remote_archive);
    }
    // No case may create a backup root on the other computer, not even /REPLACE, which changes its
    // archive.
    EXPECT_FALSE(fs::exists(srv2 / "drive_c" / "WINNT" / "HOTFIX"));
    c.check();
  }
}

// ---- Disk space -----------------------------------------------------------

TEST_F(InstallTest, CountsSpacePerDriveIn64Bits) {
  // big.dll is 5 GB (sparse), named with a lower-case drive letter; rel.dll
  // has no drive letter and counts on the drive of its full path (C:).
  fs::path big = m.host("C:\\FIX2\\BIG.DLL");
  nt::test::write_file(big, "");
  // Growing an empty file sets its length without writing 5 GB of data. The size exceeds 32 bits,
  // so a total cut to 32 bits would report 1073743324 instead of the expected number.
  fs::resize_file(big, 5368709120ull);
  put("C:\\FIX2\\rel.dll", std::string(1000, 'r'));
  put("C:\\WINNT\\rel.dll", std::string(500, 'o'));
  put("C:\\FIX2\\app.dll", std::string(300, 'a'));
  nt::test::TempDir d_drive;
  // app.dll needs 300 bytes, so 299 free is short by exactly one.
  ASSERT_EQ(m.ntsys({"drive", "D:", "--path", d_drive.path().string(), "--free-bytes", "299"}).exit_code, 0);
  ASSERT_EQ(m.ntsys({"drive", "C:", "--free-bytes", "1048576"}).exit_code, 0);
  ini("C:\\FIX2", {"HOTFIXNAME=FIX2", "DESCRIPTION=Big", "FILE=c:\\winnt\\big.dll /NEW", "FILE=\\WINNT\\rel.dll",
                   "FILE=d:\\app.dll /NEW"});
  auto r = hotfix({"/I", "C:\\FIX2"});
  // Drive C: needs 5368709120 for big.dll plus 1000 and 500 for the new and old rel.dll, which
  // makes 5368710620. Both drives are reported in one run; the first shortage does not end the
  // check.
  EXPECT_EQ(r.out, start() +
                       "\nHotfix: Insufficient disk space.\n        Fix requires 5368710620 bytes free on drive C:\\\n"
                       "        there are only 1048576 bytes free on drive C:\\" +
                       "\nHotfix: Insufficient disk space.\n        Fix requires 300 bytes free on drive D:\\\n"
                       "        there are only 299 bytes free on drive D:\\" +
                       will_not());
  EXPECT_EQ(r.exit_code, 3);
  EXPECT_FALSE(exists("C:\\WINNT\\big.dll"));
  EXPECT_FALSE(exists("C:\\WINNT\\HOTFIX\\HF0001"));
}

// ---- Reinstall --------------------------------------------------------------

TEST_F(InstallTest, ReinstallKeepsTheOriginalBackupAndOldLinkDate) {
  ASSERT_EQ(install().exit_code, 0);
  auto first = file_records("FIX1");
  auto r = install();
  EXPECT_EQ(r.out, start() + installing() + "\n");
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(text("FIX1", "Backup Dir"), kHf1);
  EXPECT_FALSE(exists("C:\\WINNT\\HOTFIX\\HF0002"));
  // Installing twice and removing once must bring the originals back.
  EXPECT_EQ(dir(kHf1), (std::map<std::string, std::string>{{"srv.dll", s.old_srv}, {"plain.txt", s.old_plain}}));
  // Equal records mean that the old link date of srv.dll is still 0x33000000 and not the
  // 0x34000000 found on the system during the second run.
  EXPECT_EQ(file_records("FIX1"), first);
  EXPECT_EQ(get(kSrv), s.new_srv);

  auto removed = hotfix({"/R", "FIX1"});
  EXPECT_EQ(removed.exit_code, 0) << removed.out;
  ASSERT_EQ(m.ntsys({"restart"}).exit_code, 0);
  EXPECT_EQ(get(kSrv), s.old_srv);
  EXPECT_EQ(get(kPlain), s.old_plain);
  EXPECT_FALSE(exists(kNew));
}

TEST_F(InstallTest, ReinstallBacksUpAnotherVersionOnTheSystem) {
  ASSERT_EQ(install().exit_code, 0);
  const std::string service_pack = pe_image(0x33800000, 1550);
  put(kSrv, service_pack);
  auto r = install();
  EXPECT_EQ(r.exit_code, 0) << r.out;
  EXPECT_EQ(dir(kHf1), (std::map<std::string, std::string>{{"srv.dll", service_pack}, {"plain.txt", s.old_plain}}));
  EXPECT_EQ(file_records("FIX1")[0], (FileRecord{kSrv, 0x34000000, 0x33800000, HFF_REQ}));
}

// An entry replaced by a service pack blocks a reinstall until the hotfix itself asks for that
// same service pack, which the system must also have.
TEST_F(InstallTest, ReinstallNeedsTheServicePackThatReplacedIt) {
  ASSERT_EQ(install().exit_code, 0);
  m.set_string("FIX1", "Replaced By", "Service Pack 3");
  auto r = install();
  EXPECT_EQ(r.out, start() + "\nHotfix: The fix is already installed." + will_not());
  EXPECT_EQ(r.exit_code, 3);
  ini("C:\\FIX1", with(sample_ini(), "SERVICEPACK=Service Pack 3"));
  r = install();
  EXPECT_EQ(r.out, start() + installing() + "\n");
  EXPECT_EQ(r.exit_code, 0);
}

TEST_F(InstallTest, FailedReinstallPutsBackOnlyThisRunsFiles) {
  ASSERT_EQ(install().exit_code, 0);
  const std::string service_pack = pe_image(0x33800000, 1550);
  put(kSrv, service_pack);
  // srv.dll is backed up and replaced (copies 1 and 2); new.dll and
  // plain.txt already are the hotfix's own version (copies 3 and 4).
  auto r = install({{"NT_FAULTS", "CopyFileA#4=112"}});
  EXPECT_EQ(r.out, start() + installing() + "\nFailed to install file " + kPlain + ".\n" + "\n");
  EXPECT_EQ(r.exit_code, 3);
  EXPECT_EQ(get(kSrv), service_pack);
  EXPECT_EQ(get(kNew), s.new_new);
  EXPECT_EQ(get(kPlain), s.new_plain);
  EXPECT_EQ(dir(kHf1).at("plain.txt"), s.old_plain);
  // The entry of the first install stays as it was; the failed run must not leave its newer old
  // date there.
  EXPECT_EQ(file_records("FIX1")[0].old_date, 0x33000000u);
}

// The refusal comes before any file is touched, so there is nothing to undo. An undo at this point
// would take back the earlier, complete install and its backup directory.
TEST_F(InstallTest, ReinstallThatFailsItsChecksPutsNothingBack) {
  ASSERT_EQ(install().exit_code, 0);
  put("C:\\FIX1\\srv.dll", pe_image(0x33000001, 1600));  // older than the installed one
  auto r = install();
  EXPECT_EQ(r.out, start() + "\nHotfix: New file is older than current file." + will_not());
  EXPECT_EQ(r.exit_code, 3);
  EXPECT_EQ(get(kSrv), s.new_srv);
  EXPECT_EQ(get(kPlain), s.new_plain);
  EXPECT_EQ(get(kNew), s.new_new);
  EXPECT_TRUE(exists(kHf1));
}

// ---- Failures after files were touched ------------------------------------------

TEST_F(InstallTest, NeverReplacesAFileWithoutItsBackupCopy) {
  // plain.txt comes first, so the first copy is its backup copy.
  ini("C:\\FIX1", {"HOTFIXNAME=FIX1", "DESCRIPTION=d", "FILE=%SystemRoot%\\system32\\plain.txt",
                   "FILE=%SystemRoot%\\system32\\srv.dll /REQ"});
  // Error 5 is access denied. When the backup copy fails, the target must not be moved aside or
  // replaced, and srv.dll, next in the list, must not be started.
  auto r = install({{"NT_FAULTS", "CopyFileA#1=5"}});
  EXPECT_EQ(r.out, start() + installing() + "\nHotfix: Error copying current file to backup directory." +
                       system_error(5) + "\nFailed to install file " + kPlain + ".\n" + "\n");
  EXPECT_EQ(r.exit_code, 3);
  EXPECT_EQ(get(kPlain), s.old_plain);
  EXPECT_EQ(get(kSrv), s.old_srv);
  EXPECT_TRUE(temps().empty());
  EXPECT_FALSE(m.archive().exists("FIX1"));
}

TEST_F(InstallTest, FailedArchiveWriteLeavesNoEntryAndPutsFilesBack) {
  // The third value written is "Fix Description".
  auto r = install({{"NT_FAULTS", "RegSetValueExA#3=5"}});
  EXPECT_EQ(r.out, start() + installing() + "\nHotfix: Error adding DESCRIPTION value in archive." + system_error(5) +
                       "\n");
  EXPECT_EQ(r.exit_code, 3);
  EXPECT_FALSE(m.archive().exists("FIX1"));
  EXPECT_EQ(get(kSrv), s.old_srv);
  EXPECT_EQ(get(kPlain), s.old_plain);
  // /NEW files that were installed stay; the backup directory, and the
  // backup root this run made, go again.
  EXPECT_EQ(get(kNew), s.new_new);
  EXPECT_FALSE(exists(kHf1));
  EXPECT_FALSE(exists("C:\\WINNT\\HOTFIX"));
  // The replaced files may wait under temporary names until the restart, so they are checked only
  // afterwards. The last check makes sure that no pending deletion hits the restored srv.dll.
  ASSERT_EQ(m.ntsys({"restart"}).exit_code, 0);
  EXPECT_TRUE(temps().empty());
  EXPECT_EQ(get(kSrv), s.old_srv);
}

}  // namespace
}  // namespace hftest
