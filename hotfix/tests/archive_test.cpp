// Writing the archive as users make the program do it: /REPLACE: and the
// record an install writes, with its write failures injected through NT_FAULTS.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixture.h"
#include "windows.h"

namespace hftest {
namespace {

// Runs the program against a simulated machine and compares its output, exit code and the archive
// values it leaves. The Replace tests start from three installed hotfixes, while the ArchiveWrite
// tests install a small package that replaces FIX1. NT_FAULTS makes a chosen registry call fail
// with a given error, and SystemError rebuilds the text the program should print for that code,
// including the leading newline.
std::string SystemError(DWORD code) {
  LPSTR text = nullptr;
  DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS,
                           nullptr, code, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), (LPSTR)&text, 0, nullptr);
  // The text is copied before the system's buffer is freed. Without a text the result is just the
  // newline.
  std::string s = n ? std::string(text) : std::string();
  if (text) LocalFree(text);
  return "\n" + s;
}

// Each test gets a new fixture object and so its own machine; marks carry over between runs within
// a test only.
class Replace : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"FIX1", "FIX2", "FIX3"}) {
      Entry e;
      e.name = name;
      m.add(e);
    }
  }
  HotfixMachine m;
};

TEST_F(Replace, MarksOneOrEveryHotfix) {
  const std::string done = banner() + version_line() + "\n";
  // The character after /SPACE: is turned into a blank in the new value: "_" makes "SP 2" of
  // "SP_2", and "x" makes "fi nine" of "fixnine". Without the switch, or with nothing after its
  // colon, underscores stay. The first case also finds FIX1 under the name "fix1".
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> expected;  // "Replaced By" of FIX1, FIX2, FIX3
  } cases[] = {
      {{"/SPACE:_", "/REPLACE:SP_2", "fix1"}, {"SP 2", "", ""}},
      {{"/REPLACE:Sp_2", "FIX1"}, {"Sp_2", "", ""}},
      {{"/SPACE:", "/REPLACE:A_B", "FIX2"}, {"", "A_B", ""}},
      {{"-space:x", "/REPLACE:fixnine", "FIX3"}, {"", "", "fi nine"}},
      {{"/REPLACE:FIX9", "*"}, {"FIX9", "FIX9", "FIX9"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[1]);
    // Clears the marks of the case before, so that a value left on the wrong hotfix shows up. The
    // last case leaves FIX9 on all three, and the check after the loop relies on that.
    for (const char* name : {"FIX1", "FIX2", "FIX3"}) m.set_string(name, "Replaced By", "");
    auto r = m.hotfix(c.args);
    EXPECT_EQ(r.out, done);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(*m.string_value("FIX1", "Replaced By"), c.expected[0]);
    EXPECT_EQ(*m.string_value("FIX2", "Replaced By"), c.expected[1]);
    EXPECT_EQ(*m.string_value("FIX3", "Replaced By"), c.expected[2]);
  }

  // An empty value marks the hotfix as current again.
  auto r = m.hotfix({"/REPLACE:", "FIX2"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(*m.string_value("FIX2", "Replaced By"), "");
  // FIX1 keeps its mark, which shows that clearing FIX2 touched no other entry.
  EXPECT_EQ(*m.string_value("FIX1", "Replaced By"), "FIX9");
}

TEST_F(Replace, AValueThatCannotBeSetFailsTheRun) {
  auto r = m.hotfix({"/REPLACE:X", "NOSUCH"});
  EXPECT_EQ(r.out, banner() + version_line() + "\nError: cannot set 'Replaced By' string to X for Hotfix NOSUCH.\n\n");
  EXPECT_EQ(r.exit_code, 3);

  // With "*" every hotfix is still tried after one failed.
  r = m.hotfix({"/REPLACE:SP4", "*"}, {{"NT_FAULTS", "RegSetValueExA#2=5"}});
  // The second value written is the one for FIX2, so FIX1 and FIX3 are marked and FIX2 stays
  // empty. The message names "*", not the hotfix that failed.
  EXPECT_EQ(r.out, banner() + version_line() + "\nError: cannot set 'Replaced By' string to SP4 for Hotfix *.\n\n");
  EXPECT_EQ(r.exit_code, 3);
  EXPECT_EQ(*m.string_value("FIX1", "Replaced By"), "SP4");
  EXPECT_EQ(*m.string_value("FIX2", "Replaced By"), "");
  EXPECT_EQ(*m.string_value("FIX3", "Replaced By"), "SP4");

  // The archive key cannot be opened: the value cannot be set either.
  r = m.hotfix({"/REPLACE:X", "FIX1"}, {{"NT_FAULTS", "RegCreateKeyExA=5"}});
  // The whole output is compared, so a separate message about the failed open would break this
  // test.
  EXPECT_EQ(r.out, banner() + version_line() + "\nError: cannot set 'Replaced By' string to X for Hotfix FIX1.\n\n");
  EXPECT_EQ(r.exit_code, 3);
}

// An install writes the archive record; every write step can fail.
class ArchiveWrite : public ::testing::Test {
 protected:
  void SetUp() override {
    nt::test::write_file(m.host("C:\\SRC\\HOTFIX.INI"),
                         "[HOTFIX]\r\nHOTFIXNAME=FIX5\r\nDESCRIPTION=Write test\r\n"
                         "FILE=C:\\WINNT\\system32\\new5.dll /NEW\r\nREPLACES=FIX1\r\n");
    // The file is plain text without an image header, and the install still has to accept it.
    nt::test::write_file(m.host("C:\\SRC\\new5.dll"), "not an image");
    // FIX1 has to be in the archive already, so that the install has an entry to mark as replaced.
    Entry old;
    old.name = "FIX1";
    m.add(old);
  }
  HotfixMachine m;
};

TEST_F(ArchiveWrite, InstallRecordsTheHotfix) {
  auto r = m.hotfix({"/I", "C:\\SRC"});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(*m.string_value("FIX5", "Fix Description"), "Write test");
  EXPECT_EQ(*m.dword_value("FIX5", "Valid"), 1u);
  EXPECT_EQ(*m.string_value("FIX5", "Replaced By"), "");
  EXPECT_EQ(*m.string_value("FIX5", "Replaces 1"), "FIX1");
  EXPECT_EQ(*m.string_value("FIX5\\File 1", "New File"), "C:\\WINNT\\system32\\new5.dll");
  EXPECT_EQ(*m.dword_value("FIX5\\File 1", "Flags"), 0x01u);
  EXPECT_EQ(*m.string_value("FIX1", "Replaced By"), "FIX5");
}

TEST_F(ArchiveWrite, EveryFailedWriteIsReported) {
  // The ordinals follow the order in which the record is written. Values 1 to 6 belong to the
  // hotfix subkey, those of "File 1" start at 7 with 'Flags' at 10, and 'Replaces 1' is number 11.
  // A value added or moved in the write order shifts every later number, and this table must shift
  // with it.
  struct Case {
    const char* fault;
    std::string message;
  } cases[] = {
      // RegCreateKeyExA #1 opens the archive, #2 the hotfix subkey, #3 "File 1".
      {"RegCreateKeyExA#2=5", "\nHotfix: Error adding HOTFIX value in archive."},
      {"RegSetValueExA#1=5", "\nHotfix: Error adding INSTALLED BY value in archive."},
      {"RegSetValueExA#2=5", "\nHotfix: Error adding INSTALLED DATE value in archive."},
      {"RegSetValueExA#3=5", "\nHotfix: Error adding DESCRIPTION value in archive."},
      {"RegSetValueExA#4=5", "\nHotfix: Error adding BACKUPDIR value in archive."},
      {"RegSetValueExA#5=5", "\nHotfix: Error adding VALID value in archive."},
      {"RegSetValueExA#6=5", "\nHotfix: Error adding REPLACED BY value in archive."},
      {"RegCreateKeyExA#3=5", "\nHotfix: Error creating File 1 subkey."},
      {"RegSetValueExA#7=5", "\nHotfix: Error adding 'New File' to 'File 1' key."},
      {"RegSetValueExA#10=5", "\nHotfix: Error adding 'Flags' to 'File 1' key."},
      {"RegSetValueExA#11=5", "\nHotfix: Error adding 'Replaces 1'."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    // All cases run on the same machine, so each install works over whatever the failed one before
    // it left in the archive.
    auto r = m.hotfix({"/I", "C:\\SRC"}, {{"NT_FAULTS", c.fault}});
    // The system text must follow the message directly. The search looks inside the output because
    // an install prints other lines too.
    EXPECT_NE(r.out.find(c.message + SystemError(ERROR_ACCESS_DENIED)), std::string::npos) << r.out;
    EXPECT_EQ(r.exit_code, 3);
  }
}

TEST_F(ArchiveWrite, ReinstallDropsEntriesItNoLongerHas) {
  auto r = m.hotfix({"/I", "C:\\SRC"});
  ASSERT_EQ(r.exit_code, 0) << r.out;
  // Plants a second file and a second replaced hotfix that the description does not list, as a
  // longer earlier record would have left them. The second install must remove both and keep "File
  // 1".
  m.set_string("FIX5\\File 2", "New File", "C:\\stale.dll");
  m.set_string("FIX5", "Replaces 2", "STALE");
  r = m.hotfix({"/I", "C:\\SRC"});
  ASSERT_EQ(r.exit_code, 0) << r.out;
  EXPECT_EQ(m.subkeys("FIX5"), std::vector<std::string>{"File 1"});
  EXPECT_FALSE(m.string_value("FIX5", "Replaces 2").has_value());
}

TEST_F(ArchiveWrite, AtMost99ReplacedHotfixesAreRecorded) {
  std::string ini = "[HOTFIX]\r\nHOTFIXNAME=FIX6\r\nDESCRIPTION=Many\r\nFILE=C:\\WINNT\\system32\\new5.dll /NEW\r\n";
  // R1 to R100 make one name more than the limit of 99, so the smallest excess is tested.
  for (int i = 1; i <= 100; ++i) ini += "REPLACES=R" + std::to_string(i) + "\r\n";
  // Overwrites the description from SetUp; the new5.dll written there still serves as the source
  // file.
  nt::test::write_file(m.host("C:\\SRC\\HOTFIX.INI"), ini);
  auto r = m.hotfix({"/I", "C:\\SRC"});
  EXPECT_NE(r.out.find("\nHotfix: Hotfix FIX6 replaces more hotfixes than the archive can record (at most 99)."),
            std::string::npos)
      << r.out;
  EXPECT_EQ(r.exit_code, 3);
}

}  // namespace
}  // namespace hftest
