// /LIST as users run it: every level, the description wrapping, unknown
// install times, damaged archive entries, over-long stored values, remote
// archives and the version line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixture.h"
#include "windows.h"

namespace hftest {
namespace {

// The system's own text for an error code, as ShowSystemError prints it.
std::string SystemError(DWORD code) {
  // With FORMAT_MESSAGE_ALLOCATE_BUFFER the system allocates the text and stores its address
  // through the buffer argument, hence the cast of &text. The buffer has to go back through
  // LocalFree once its content is copied.
  LPSTR text = nullptr;
  DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS,
                           nullptr, code, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), (LPSTR)&text, 0, nullptr);
  // A code without a message text gives a count of 0, and the result is then just the leading line
  // end.
  std::string s = n ? std::string(text) : std::string();
  if (text) LocalFree(text);
  return "\n" + s;
}

// The start of a run against the local machine. Runs against another computer cannot use it,
// because the version line names the machine it describes.
std::string Head() { return banner() + version_line(); }
// What follows the last hotfix block: the walk's line end and main's.
const std::string kTail = "\n\n";
// This is 852213909 seconds after the start of 1970, read as UTC: 852076800 is Jan 1, 1997, and
// the remaining 137109 seconds are one day, 14 hours, 5 minutes and 9 seconds.
const std::string kInstalled = " was installed on Jan 02, 1997 at 14:05:09 by Administrator.";

// GoogleTest builds a new fixture object for each test, so no test sees another's archive. Loops
// inside one test do share the machine and have to undo or overwrite what they changed.
class Listing : public ::testing::Test {
 protected:
  HotfixMachine m;
};

// An empty archive gives the same answer with or without a name, while a name that matches nothing
// in a filled archive gets its own message. Neither counts as a failure, and neither output ends
// with kTail.
TEST_F(Listing, EmptyArchiveAndNamesThatMatchNothing) {
  const std::string none = "\n\n   Hotfix: No hotfixes installed on system.\n";
  const std::string missing = "\n\n   Hotfix: The specified fix was not found.\n";
  auto r = m.hotfix({"/L"});
  EXPECT_EQ(r.out, Head() + none);
  EXPECT_EQ(r.exit_code, 0);
  r = m.hotfix({"/L", "FIX1"});
  EXPECT_EQ(r.out, Head() + none);
  EXPECT_EQ(r.exit_code, 0);
  // The open created the archive key.
  EXPECT_TRUE(m.archive().exists());

  Entry e;
  e.name = "Fix1";  // stored in mixed case: the upper-cased argument does not match it
  m.add(e);
  r = m.hotfix({"/L", "fix1"});
  EXPECT_EQ(r.out, Head() + missing);
  EXPECT_EQ(r.exit_code, 0);
  r = m.hotfix({"/L", "FIX2"});
  EXPECT_EQ(r.out, Head() + missing);
}

// One intact hotfix and one that is replaced, failed its verify and has empty texts are listed at
// rising levels, so that each level's additions show up against the same two entries.
TEST_F(Listing, EveryLevel) {
  Entry a;
  a.name = "FIX1";
  a.files = {"C:\\WINNT\\system32\\a.dll", "C:\\WINNT\\b.sys"};
  a.flags = 0x12;
  a.old_date = 0x2a0b0c0d;
  a.new_date = 0x3a0b0c0d;
  m.add(a);
  Entry b;
  b.name = "FIX2";
  b.valid = 0;
  b.replaced_by = "FIX3";
  b.replaces = {"Q1", "Q2"};
  b.files = {"C:\\x.dll"};
  b.description = "";
  b.backup_dir = "";
  m.add(b);

  const std::string a0 = "\n   FIX1" + kInstalled;
  // Being replaced and having failed the last verify are shown even at the lowest level. That a
  // fix passed its verify is shown from level 3 on, which is why that line is in a3 and not in a0.
  const std::string b0 = "\n   FIX2" + kInstalled + "\n   - Fix was replaced by FIX3.\n   * Fix failed last verify!";
  const std::string a1files =
      "\n   - Corrected file = C:\\WINNT\\system32\\a.dll\n   - Corrected file = C:\\WINNT\\b.sys";
  // The label stands before the first replaced name; later names go on lines of their own,
  // indented to the same column.
  const std::string b1rest = "\n   - Corrected file = C:\\x.dll\n   - Replaces = Q1\n                Q2\n";
  // Levels 2 to 4 list bare file names; from level 5 on these three lines follow each file. The
  // numbers are padded to eight hex digits, so 0x12 is printed as 0x00000012.
  const std::string flags =
      "\n                      Flags = 0x00000012"
      "\n                      Old Link Date = 0x2a0b0c0d"
      "\n                      New Link Date = 0x3a0b0c0d";
  const std::string a3 = a0 + "\n   - Fix passed last verify.\n   - Description = Fixes a problem" +
                         "\n   - Backup Directory = C:\\WINNT\\HOTFIX\\HF0001";
  // An empty description still prints its label. An empty backup directory is shown as the HOTFIX
  // directory followed by the hotfix's own name, here FIX2.
  const std::string b3 = b0 + "\n   - Description = \n   - Backup Directory = C:\\WINNT\\HOTFIX\\FIX2";

  // Several spellings share one expected text: /L equals /F:0, a bare /F and /FULL equal /F:2, and
  // /F:4 adds nothing to /F:3. From level 2 on, a block ends with a line end of its own, which
  // comes before kTail.
  struct Case {
    std::vector<std::string> args;
    std::string blocks;
  } cases[] = {
      {{"/L"}, a0 + b0},
      {{"/F:0"}, a0 + b0},
      {{"/L", "FIX2"}, b0},
      {{"/F"}, a0 + "\n   - Description = Fixes a problem" + a1files + "\n" + b0 + "\n   - Description = " + b1rest},
      {{"/FULL", "FIX1"}, a0 + "\n   - Description = Fixes a problem" + a1files + "\n"},
      {{"/F:2", "FIX1"}, a0 + "\n   - Description = Fixes a problem" + a1files + "\n"},
      {{"/F:3"}, a3 + a1files + "\n" + b3 + b1rest},
      {{"/F:4", "FIX1"}, a3 + a1files + "\n"},
      {{"/F:5", "FIX1"},
       a3 + "\n   - Corrected file = C:\\WINNT\\system32\\a.dll" + flags + "\n   - Corrected file = C:\\WINNT\\b.sys" +
           flags + "\n"},
      {{"/F:-1", "FIX1"},  // a negative level counts as a very high one
       a3 + "\n   - Corrected file = C:\\WINNT\\system32\\a.dll" + flags + "\n   - Corrected file = C:\\WINNT\\b.sys" +
           flags + "\n"},
  };
  // The listings run one after another on the same archive, so this also shows that listing leaves
  // the entries as they were.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    auto r = m.hotfix(c.args);
    EXPECT_EQ(r.out, Head() + c.blocks + kTail);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.exit_code, 0);
  }
}

// A piece holds at most 55 characters and breaks at a blank if it has one; that blank is dropped,
// not carried to the next line. Text without a blank is cut hard at 55.
TEST_F(Listing, DescriptionWrapsAt55Columns) {
  // The 19 blanks are as wide as the label "   - Description = ", so continuation lines start
  // right under the first character of the text.
  const std::string indent = "\n                   ";
  // 30 + 1 + 24 characters make exactly 55, so the blank inside must not cause a break. The next
  // text has 20 + 1 + 35 = 56, one too many, and breaks at its blank.
  const std::string a55 = std::string(30, 'a') + " " + std::string(24, 'b');
  const std::string a56 = std::string(20, 'c') + " " + std::string(35, 'd');
  // The first 55 characters fill a piece completely and the blank comes right after them. It has
  // to be swallowed there, or the second line would start with a blank.
  const std::string blank55 = std::string(55, 'e') + " " + std::string(10, 'f');  // blank at position 55
  std::string long254;
  for (int i = 0; i < 25; ++i) long254 += "word" + std::to_string(100000 + i) + " ";  // 25 x 11 characters
  // The 25 words make 275 characters; the cut to 254 gives the longest description that is still
  // read whole, as StoredValueLengths shows.
  long254 = long254.substr(0, 254);
  std::string wrapped254;
  {
    // Five words of eleven characters (54 with their blanks) fit a 55-column piece.
    for (int line = 0; line < 5; ++line) {
      std::string piece;
      for (int w = 0; w < 5; ++w) piece += (w ? " " : "") + ("word" + std::to_string(100000 + line * 5 + w));
      // Four full lines use up 4 x 55 = 220 characters, counting the blank dropped at each break.
      // The last 34 are three words with their blanks and the "w" of a fourth word that the cut
      // left over.
      if (line == 4) piece = long254.substr(4 * 55);
      wrapped254 += (line ? indent : "") + piece;
    }
  }
  struct Case {
    const char* label;
    std::string description;
    std::string printed;
  } cases[] = {
      {"exactly 55", a55, a55},
      {"56 with a blank at 20", a56, std::string(20, 'c') + indent + std::string(35, 'd')},
      {"blank at column 55", blank55, std::string(55, 'e') + indent + std::string(10, 'f')},
      {"no blank at all", std::string(120, 'g'),
       std::string(55, 'g') + indent + std::string(55, 'g') + indent + std::string(10, 'g')},
      {"254 characters", long254, wrapped254},
      {"empty", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The entry is written value by value, and each round overwrites the same ones. It has no
    // "Valid" value, and the expected text shows that this neither prints a message nor counts as
    // a failed verify.
    m.set_string("FIX1", "Fix Description", c.description);
    m.set_string("FIX1", "Installed By", "Administrator");
    m.set_dword("FIX1", "Installed On", 852213909);
    m.set_string("FIX1", "Backup Dir", "C:\\B");
    m.set_string("FIX1\\File 1", "New File", "C:\\f.dll");
    // Both link dates must be present, since a file entry lacking them is reported and dropped
    // from the listing, as DamagedEntries checks.
    m.set_dword("FIX1\\File 1", "New Link Date", 1);
    m.set_dword("FIX1\\File 1", "Old Link Date", 1);
    auto r = m.hotfix({"/F", "FIX1"});
    EXPECT_EQ(r.out, Head() + "\n   FIX1" + kInstalled + "\n   - Description = " + c.printed +
                         "\n   - Corrected file = C:\\f.dll\n" + kTail);
    EXPECT_EQ(r.exit_code, 0);
  }
}

// A stored time of 0 and a missing time print the same question marks, but the missing one is also
// reported ahead of the block. The exit code stays 0 even then.
TEST_F(Listing, UnknownInstallTimes) {
  Entry e;
  e.name = "FIX1";
  e.installed_on = 0;
  m.add(e);
  auto r = m.hotfix({"/L"});
  EXPECT_EQ(r.out, Head() + "\n   FIX1 was installed on ???????? at ??:??:?? by Administrator." + kTail);

  m.remove_value("FIX1", "Installed On");
  r = m.hotfix({"/L"});
  EXPECT_EQ(r.out, Head() + "\nHotfix: Error retrieving Installed On." +
                       "\n   FIX1 was installed on ???????? at ??:??:?? by Administrator." + kTail);
  EXPECT_EQ(r.exit_code, 0);

  // Times past 2038 are a plain count of seconds, shown as such.
  m.set_dword("FIX1", "Installed On", 0x80000005u);
  r = m.hotfix({"/L"});
  EXPECT_EQ(r.out, Head() + "\n   FIX1 was installed on Jan 19, 2038 at 03:14:13 by Administrator." + kTail);
}

TEST_F(Listing, DamagedEntries) {
  const std::string file = "\n   - Corrected file = ";
  struct Case {
    const char* label;
    std::vector<std::pair<std::string, std::string>> remove_values;  // (key, value)
    std::vector<std::string> remove_keys;
    std::string messages;  // printed before the block
    std::string block;     // level-1 block after the install line
    std::string install_line = "\n   FIX1" + kInstalled;
  } cases[] = {
      {"main values missing",
       {{"FIX1", "Installed By"}, {"FIX1", "Installed On"}, {"FIX1", "Fix Description"}, {"FIX1", "Valid"},
        {"FIX1", "Replaced By"}},
       {},
       "\nHotfix: Error retrieving Installed By.\nHotfix: Error retrieving Installed On."
       "\nHotfix: Error retrieving Fix Description.",
       "\n   - Description = " + file + "C:\\1.dll" + file + "C:\\2.dll" + file + "C:\\3.dll\n",
       "\n   FIX1 was installed on ???????? at ??:??:?? by ."},
      {"file 1 missing", {}, {"FIX1\\File 1"},
       "\nHotfix: Error opening Archive file key File 1." + SystemError(ERROR_FILE_NOT_FOUND),
       "\n   - Description = Fixes a problem\n"},
      // File 4 is there behind the gap: the entry lost a file key, and says so.
      {"file 3 missing before file 4", {}, {"FIX1\\File 3"},
       "\nHotfix: Error opening Archive file key File 3." + SystemError(ERROR_FILE_NOT_FOUND),
       "\n   - Description = Fixes a problem" + file + "C:\\1.dll" + file + "C:\\2.dll\n"},
      {"file 4 missing ends the files quietly", {}, {"FIX1\\File 4"}, "",
       "\n   - Description = Fixes a problem" + file + "C:\\1.dll" + file + "C:\\2.dll" + file + "C:\\3.dll\n"},
      {"a bad file entry drops it and every later one",
       {{"FIX1\\File 2", "New Link Date"}, {"FIX1\\File 2", "Old Link Date"}},
       {},
       "\nHOTFIX: Error reading 'New Link Date' from archive key File 2."
       "\nHOTFIX: Error reading 'Old Link Date' from archive key File 2.",
       "\n   - Description = Fixes a problem" + file + "C:\\1.dll\n"},
      {"replaces stop at the first gap", {{"FIX1", "Replaces 2"}}, {}, "",
       "\n   - Description = Fixes a problem" + file + "C:\\1.dll" + file + "C:\\2.dll" + file +
           "C:\\3.dll\n   - Replaces = Q1\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    m.remove_key("");
    Entry e;
    e.name = "FIX1";
    e.files = {"C:\\1.dll", "C:\\2.dll", "C:\\3.dll", "C:\\4.dll"};
    e.replaces = {"Q1", "Q2", "Q3"};
    m.add(e);
    m.remove_key("FIX1\\File 4");  // File 1-3 by default
    for (const auto& [key, value] : c.remove_values) m.remove_value(key, value);
    for (const auto& key : c.remove_keys) m.remove_key(key);
    if (std::string(c.label) == "file 3 missing before file 4") {
      // File 4 present behind the gap.
      m.set_string("FIX1\\File 4", "New File", "C:\\4.dll");
      m.set_dword("FIX1\\File 4", "New Link Date", 1);
      m.set_dword("FIX1\\File 4", "Old Link Date", 1);
    }
    std::string block = c.block;
    if (std::string(c.label) != "replaces stop at the first gap" && block.back() == '\n')
      block = block.substr(0, block.size() - 1) + "\n   - Replaces = Q1\n                Q2\n                Q3\n";
    auto r = m.hotfix({"/F"});
    EXPECT_EQ(r.out, Head() + c.messages + c.install_line + block + kTail);
    EXPECT_EQ(r.exit_code, 0);
  }
}

// Two limits apply. A value too long for the read buffer counts as unreadable and leaves the exit
// code at 0, while one that is read but too long for its field makes the run end with 3.
TEST_F(Listing, StoredValueLengths) {
  Entry e;
  e.name = "FIX1";
  e.files = {"C:\\1.dll"};
  m.add(e);
  const std::string head = Head() + "\n   FIX1" + kInstalled + "\n   - Description = ";
  const std::string tail = "\n   - Corrected file = C:\\1.dll\n" + kTail;

  // 254 bytes are read whole; 255 do not fit the read buffer.
  m.set_string("FIX1", "Fix Description", std::string(254, 'x'));
  auto r = m.hotfix({"/F"});
  const std::string indent = "\n                   ";
  // Without blanks the 254 characters are cut into four pieces of 55, which is 220, and a rest of
  // 34.
  std::string wrapped = std::string(55, 'x') + indent + std::string(55, 'x') + indent + std::string(55, 'x') +
                        indent + std::string(55, 'x') + indent + std::string(34, 'x');
  EXPECT_EQ(r.out, head + wrapped + tail);
  EXPECT_EQ(r.exit_code, 0);

  m.set_string("FIX1", "Fix Description", std::string(255, 'x'));
  r = m.hotfix({"/F"});
  EXPECT_EQ(r.out, Head() + "\nHotfix: Error retrieving Fix Description.\n   FIX1" + kInstalled +
                       "\n   - Description = " + tail);
  EXPECT_EQ(r.exit_code, 0);
  // The normal description has to be back before the field cases, whose expected blocks contain
  // it.
  m.set_string("FIX1", "Fix Description", "Fixes a problem");

  // A value that fits the read buffer but not its field is refused, never cut.
  struct Case {
    const char* key;
    const char* value;
    std::string text;
    std::string message;
    std::string block;
  } cases[] = {
      {"FIX1", "Installed By", std::string(40, 'u'),
       "\nHotfix: The value 'Installed By' of archive key FIX1 is too long; at most 39 characters are allowed.",
       "\n   FIX1 was installed on Jan 02, 1997 at 14:05:09 by .\n   - Description = Fixes a problem"
       "\n   - Corrected file = C:\\1.dll\n"},
      {"FIX1", "Replaced By", std::string(40, 'r'),
       "\nHotfix: The value 'Replaced By' of archive key FIX1 is too long; at most 39 characters are allowed.",
       "\n   FIX1" + kInstalled + "\n   - Description = Fixes a problem\n   - Corrected file = C:\\1.dll\n"},
      {"FIX1\\File 1", "New File", "C:\\" + std::string(77, 'p'),
       "\nHotfix: The value 'New File' of archive key FIX1\\File 1 is too long; at most 79 characters are "
       "allowed.",
       "\n   FIX1" + kInstalled + "\n   - Description = Fixes a problem\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    // The old text is put back at the end of the round, so that one over-long value at a time is
    // in the archive and each message has a single cause.
    std::string saved = *m.string_value(c.key, c.value);
    m.set_string(c.key, c.value, c.text);
    r = m.hotfix({"/F"});
    EXPECT_EQ(r.out, Head() + c.message + c.block + kTail);
    EXPECT_EQ(r.exit_code, 3);
    m.set_string(c.key, c.value, saved);
  }

  // A hotfix name longer than 39 characters is skipped; the others are listed.
  Entry longname = e;
  // The copy keeps everything else of the intact entry, so the length of the name is the sole
  // reason for skipping it. The message stands where its block would have been, after FIX1.
  longname.name = std::string(40, 'L');
  m.add(longname);
  r = m.hotfix({"/L"});
  EXPECT_EQ(r.out, Head() + "\n   FIX1" + kInstalled + "\nHotfix: The archive entry '" + std::string(40, 'L') +
                       "' is skipped: hotfix names have at most 39 characters." + kTail);
  EXPECT_EQ(r.exit_code, 3);
}

// FIX2 exists but cannot be opened. The walk ends there without a message and with exit code 0,
// and what was listed before it stays.
TEST_F(Listing, UnopenableEntryEndsTheWalk) {
  for (const char* name : {"FIX1", "FIX2"}) {
    Entry e;
    e.name = name;
    e.files = {"C:\\1.dll"};
    m.add(e);
  }
  // RegOpenKeyExA calls: the version key, FIX1, its File 1 and File 2, then FIX2.
  auto r = m.hotfix({"/L"}, {{"NT_FAULTS", "RegOpenKeyExA#5=5"}});
  EXPECT_EQ(r.out, Head() + "\n   FIX1" + kInstalled + kTail);
  EXPECT_EQ(r.exit_code, 0);
}

// LOCAL1 in the local archive must not show up in the remote listing, which proves that the named
// computer's archive is read. The server name may stand before or after /L and is printed in upper
// case.
TEST_F(Listing, RemoteArchives) {
  auto srv = m.add_computer("SRV2");
  set_version(srv);
  const ArchiveView remote(srv);
  ASSERT_TRUE(remote.set_text("REMOTE1", "Installed By", "Administrator"));
  ASSERT_TRUE(remote.set_dword("REMOTE1", "Installed On", 852213909));
  ASSERT_TRUE(remote.set_text("REMOTE1", "Fix Description", "Remote"));
  ASSERT_TRUE(remote.set_text("REMOTE1\\File 1", "New File", "C:\\r.dll"));
  ASSERT_TRUE(remote.set_dword("REMOTE1\\File 1", "New Link Date", 1));
  ASSERT_TRUE(remote.set_dword("REMOTE1\\File 1", "Old Link Date", 1));
  Entry local;
  local.name = "LOCAL1";
  m.add(local);

  auto r = m.hotfix({"\\\\srv2", "/L"});
  EXPECT_EQ(r.out, banner() + "\n\\\\SRV2 is Windows NT version 4.0, build 1381, Service Pack 3\n" + "\n   REMOTE1" +
                       kInstalled + kTail);
  EXPECT_EQ(r.exit_code, 0);

  // An unknown server: the connection error, no fixes found, and a failed run.
  const std::string refused = "\nHotfix: Error connecting to registry." + SystemError(ERROR_BAD_NETPATH);
  // With no connection there is no version to print, so the expected text goes from the banner
  // straight to the error.
  r = m.hotfix({"/L", "\\\\NOSUCH"});
  EXPECT_EQ(r.out, banner() + refused + "\nHotfix: No fixes found.\n");
  EXPECT_EQ(r.exit_code, 3);

  // A code the system has no text for.
  r = m.hotfix({"/L", "\\\\NOSUCH"}, {{"NT_FAULTS", "FormatMessageA=317"}});
  EXPECT_EQ(r.out, banner() + "\nHotfix: Error connecting to registry.\n\nHotfix: Unknow error code: 53 (0x00000035)\n" +
                       "\nHotfix: No fixes found.\n");
  EXPECT_EQ(r.exit_code, 3);

  // The archive key cannot be created: the same failure, after the version line.
  r = m.hotfix({"/L"}, {{"NT_FAULTS", "RegCreateKeyExA=5"}});
  EXPECT_EQ(r.out, Head() + "\nHotfix: No fixes found.\n");
  EXPECT_EQ(r.exit_code, 3);
}

TEST_F(Listing, VersionLine) {
  // Writes raw bytes under a freely chosen type, so that type and content need not agree. The
  // lambda returns nothing because ASSERT_TRUE needs a void function, and a failure leaves the
  // lambda, not the test.
  auto csd = [&](DWORD type, const void* data, size_t size) {
    ASSERT_TRUE(m.registry().set(kVersionKey, "CSDVersion", type, std::string_view(static_cast<const char*>(data), size)));
  };
  // The version line begins with a line end, so the search for its closing one starts at position
  // 1. The closing line end is kept in the result.
  auto line = [&]() {
    auto r = m.hotfix({"/L"});
    std::string head = banner();
    std::string rest = r.out.substr(head.size());
    return rest.substr(0, rest.find('\n', 1) + 1);
  };
  const std::string prefix = "\n\\\\TESTBOX is Windows NT version 4.0, build 1381, ";
  // In a REG_DWORD the high byte is the pack number and the low byte a letter after it: 0x0200
  // prints 2, and 0x0301 prints 3 and A with a dot. Zero prints 0, not "No Service Pack".
  DWORD v = 0x0200;
  csd(REG_DWORD, &v, 4);
  EXPECT_EQ(line(), prefix + "2\n");
  v = 0x0301;
  csd(REG_DWORD, &v, 4);
  EXPECT_EQ(line(), prefix + "3A.\n");
  v = 0;
  csd(REG_DWORD, &v, 4);
  EXPECT_EQ(line(), prefix + "0\n");
  std::string sp30 = "Service Pack 3, build 1381.777";
  ASSERT_TRUE(put_string(kVersionKey, "CSDVersion", sp30, m.root()));
  // A long service pack text is cut to its first 19 characters, here "Service Pack 3, bui",
  // whereas over-long archive values are refused.
  EXPECT_EQ(line(), prefix + sp30.substr(0, 19) + "\n");
  ASSERT_TRUE(m.registry().remove_value(kVersionKey, "CSDVersion"));
  EXPECT_EQ(line(), prefix + "No Service Pack\n");
  // A text of another type than REG_SZ is no service pack text.
  const std::u16string sp3 = u"Service Pack 3";
  for (DWORD type : {REG_EXPAND_SZ, REG_MULTI_SZ, REG_BINARY}) {
    // The 14 characters are stored as 28 bytes of UTF-16, so the content would read as good text
    // and the type alone decides.
    csd(type, sp3.data(), sp3.size() * 2);
    EXPECT_EQ(line(), prefix + "No Service Pack\n") << "type " << type;
  }

  ASSERT_TRUE(put_string(kVersionKey, "CSDVersion", "SP3", m.root()));
  ASSERT_TRUE(m.registry().remove_value(kVersionKey, "CurrentBuildNumber"));
  ASSERT_TRUE(put_string(kVersionKey, "CurrentBuild", "1.1381.7 (checked)", m.root()));
  EXPECT_EQ(line(), "\n\\\\TESTBOX is Windows NT version 4.0, build 1381, SP3\n");
  ASSERT_TRUE(m.registry().remove_value(kVersionKey, "CurrentBuild"));
  EXPECT_EQ(line(), "\n\\\\TESTBOX is Windows NT version 4.0, build ???., SP3\n");
}

}  // namespace
}  // namespace hftest

namespace hftest {
namespace {

// A known variable is replaced by its value, while a path that cannot be translated is printed as
// stored. The complaint goes to standard error, so the listing itself stays whole and the exit
// code is 0.
TEST(ListingPaths, UntranslatablePathsGoToStandardError) {
  HotfixMachine m;
  Entry e;
  e.name = "FIX1";
  e.backup_dir = "%NOSUCH%\\HOTFIX\\HF0001";
  e.files = {"%SystemRoot%\\system32\\a.dll", "%HALF\\b.dll"};
  m.add(e);
  // Level 3 is needed here because lower levels do not show the backup directory.
  auto r = m.hotfix({"/F:3"});
  EXPECT_EQ(r.out, Head() + "\n   FIX1" + kInstalled + "\n   - Fix passed last verify.\n   - Description = Fixes a problem" +
                       "\n   - Backup Directory = %NOSUCH%\\HOTFIX\\HF0001" +
                       "\n   - Corrected file = C:\\WINNT\\system32\\a.dll\n   - Corrected file = %HALF\\b.dll\n" + kTail);
  EXPECT_EQ(r.err, "\nHotfix: Error translating path \"%NOSUCH%\\HOTFIX\\HF0001\"\n        missing trailing %.");
  EXPECT_EQ(r.exit_code, 0);
}

}  // namespace
}  // namespace hftest
