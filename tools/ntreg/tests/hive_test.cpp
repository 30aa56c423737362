// ntreg save, restore, load and unload as administrators run them, and the
// hive files they write read by other programs (hivexregedit of libhivex and
// reged of chntpw) and written by one (reged -I).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "sys/text.h"
#include "testkit.h"
#include "windows.h"
#include "winreg.h"

using nt::test::Machine;
using nt::test::RunOptions;
using nt::test::RunResult;
namespace fs = std::filesystem;

namespace {

// Seeds a key through ntreg import, moves it through hive files with save, restore, load and
// unload, and compares exports taken before and after. The comparison goes through canonical,
// which reduces .reg text from ntreg, hivexregedit or reged to one sorted form, and through
// rename, which replaces the exported key's name so that copies under different keys can be equal.
// Refusals are checked by their exact error text and by what they leave untouched. The tests that
// need an outside program skip themselves when it is not installed.
const char kOk[] = "The operation completed successfully.\n";

// Writes the low byte of each unit first, after the mark ff fe: "ü" (U+00FC) becomes fc 00. A
// character beyond U+FFFF comes from to_utf16 as two units and needs no case of its own.
std::string utf16le_with_bom(const std::string& utf8) {
  std::string out = "\xff\xfe";
  std::u16string units = nt::to_utf16(utf8);
  for (char16_t u : units) {
    out.push_back(static_cast<char>(u & 0xFF));
    out.push_back(static_cast<char>(u >> 8));
  }
  return out;
}

std::string hex_list(const std::string& bytes) {
  std::string out;
  char buf[4];
  for (size_t i = 0; i < bytes.size(); ++i) {
    // The cast matters where char is signed: the byte fe would widen to a negative int, print as
    // fffffffe and be cut to "fff" by the four-byte buffer. With it, two digits and the NUL fit.
    std::snprintf(buf, sizeof buf, "%02x", static_cast<uint8_t>(bytes[i]));
    if (i) out += ',';
    out += buf;
  }
  return out;
}

// A tree with a value of every type, empty and 16 KB values, a deep chain,
// names with non-ASCII letters and mixed case, as a .reg file below KEY.
std::string seed_file(const std::string& key, bool for_reged) {
  std::string s = "Windows Registry Editor Version 5.00\r\n\r\n[" + key + "]\r\n";
  s += "@=\"The default\"\r\n";
  // Backslashes are doubled twice here, for C++ and for the .reg format. The stored text has plain
  // quotes around the word and a single backslash before "back".
  s += "\"Text\"=\"Grüße, \\\"quoted\\\" and \\\\ back\"\r\n";
  s += "\"Expand\"=hex(2):25,00,50,00,41,00,54,00,48,00,25,00,00,00\r\n";
  s += "\"Binary\"=hex:00,01,fe,ff\r\n";
  if (!for_reged) s += "\"EmptyBinary\"=hex:\r\n";
  s += "\"Dword\"=dword:deadbeef\r\n";
  s += "\"DwordBE\"=hex(5):01,02,03,04\r\n";
  s += "\"Link\"=hex(6):5c,00,61,00\r\n";
  s += "\"Multi\"=hex(7):61,00,00,00,62,00,63,00,00,00,00,00\r\n";
  s += "\"ResList\"=hex(8):01,00,00,00\r\n";
  s += "\"FullRes\"=hex(9):02,00,00,00\r\n";
  s += "\"ResReq\"=hex(a):03,00,00,00\r\n";
  s += "\"Qword\"=hex(b):01,02,03,04,05,06,07,08\r\n";
  s += "\"None\"=hex(0):05\r\n";
  // hex_list puts in no continuation breaks, so this value is one line with 16384 * 3 - 1 = 49151
  // characters of list, and import has to take a line of that length.
  s += "\"Big\"=hex:" + hex_list(std::string(16384, '\x7e')) + "\r\n";
  s += "\r\n[" + key + (for_reged ? "\\MiXeD CaSe\\Ключ" : "\\MiXeD CaSe\\Ключ Ä") +
       "]\r\n\"UPPER lower\"=dword:00000001\r\n";
  std::string deep = key + "\\Deep";
  // Only the deepest key gets a section, so import must create Deep and the levels above the last
  // one on its own.
  for (int i = 0; i < 30; ++i) deep += "\\Level" + std::to_string(i);
  s += "\r\n[" + deep + "]\r\n\"bottom\"=\"reached\"\r\n";
  for (int i = 0; i < 40; ++i) s += "\r\n[" + key + "\\Many\\Key" + std::to_string(i) + "]\r\n";
  return s;
}

// A .reg file's content in one comparable form: every key (full name) with
// its values sorted by name, each value as type and bytes. What the .reg
// writers differ in legitimately goes: the encoding, line breaks and
// continuation lines, the order of values, a string written as "text" or as
// hex(1), a trailing backslash on a key name.
std::string canonical(const std::string& raw) {
  std::string text = raw;
  // Without the mark the text is taken as it stands, as UTF-8, so files in either encoding end up
  // in the same form.
  if (text.size() >= 2 && static_cast<uint8_t>(text[0]) == 0xff && static_cast<uint8_t>(text[1]) == 0xfe) {
    std::u16string units;
    for (size_t i = 2; i + 1 < text.size(); i += 2)
      units.push_back(static_cast<char16_t>(static_cast<uint8_t>(text[i]) | static_cast<uint8_t>(text[i + 1]) << 8));
    text = nt::to_utf8(units);
  }
  std::string joined;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') continue;
    // Joins a continued hex list: the backslash, the line end and the indent after it go, so
    // "01,\" followed by "  02" becomes "01,02". The loop leaves i on the last skipped character
    // and the for statement steps past it.
    if (text[i] == '\\' && i + 1 < text.size() && (text[i + 1] == '\n' || text[i + 1] == '\r')) {
      while (i + 1 < text.size() && (text[i + 1] == '\n' || text[i + 1] == '\r' || text[i + 1] == ' ')) ++i;
      continue;
    }
    joined += text[i];
  }
  // The map orders keys by name and the set orders the lines of a key, which is what makes the
  // order in the file irrelevant.
  std::map<std::string, std::set<std::string>> keys;
  std::string current;
  size_t pos = 0;
  while (pos < joined.size()) {
    size_t end = joined.find('\n', pos);
    if (end == std::string::npos) end = joined.size();
    std::string line = joined.substr(pos, end - pos);
    pos = end + 1;
    if (line.empty()) continue;
    if (line[0] == '[') {
      // The last ] closes the section, so a ] inside a key name stays in it. For "[A]" rfind gives
      // 2 and substr(1, 1) gives "A".
      current = line.substr(1, line.rfind(']') - 1);
      while (!current.empty() && current.back() == '\\') current.pop_back();
      // Looking the key up creates its entry. A key without values would otherwise vanish from the
      // result and a lost empty key would go unnoticed.
      keys[current];
      continue;
    }
    std::string name;
    size_t at = 0;
    if (line[0] == '@') {
      at = 1;
    } else if (line[0] == '"') {
      // Stops at the first quote that is not escaped; after a backslash the next character is
      // taken as it is. The ++at below steps over the closing quote, so both name forms leave at
      // on the "=": for "a"= that is index 3, for @= it is 1.
      for (at = 1; at < line.size() && line[at] != '"'; ++at) {
        if (line[at] == '\\' && at + 1 < line.size()) ++at;
        name += line[at];
      }
      ++at;
    } else {
      continue;  // the header
    }
    std::string data = line.substr(at + 1);  // after '='
    DWORD type = 0;
    std::string bytes;
    if (!data.empty() && data[0] == '"') {
      std::string s;
      // The bound leaves out the closing quote, and the backslash of an escape is dropped in
      // favour of the character after it.
      for (size_t i = 1; i + 1 < data.size(); ++i) {
        if (data[i] == '\\' && i + 2 < data.size()) ++i;
        s += data[i];
      }
      type = REG_SZ;
      std::u16string units = nt::to_utf16(s);
      // The stored string has a terminating NUL that the quoted form does not show. Adding it
      // makes "hi" equal to the same string written as hex(1).
      units.push_back(0);
      for (char16_t u : units) {
        bytes.push_back(static_cast<char>(u & 0xFF));
        bytes.push_back(static_cast<char>(u >> 8));
      }
    } else if (data.rfind("dword:", 0) == 0) {
      type = REG_DWORD;
      uint32_t v = static_cast<uint32_t>(std::stoul(data.substr(6), nullptr, 16));
      // Little-endian, as stored: deadbeef gives ef, be, ad, de.
      for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<char>(v >> (8 * i)));
    } else if (data.rfind("hex", 0) == 0) {
      size_t colon = data.find(':');
      // stoul stops at the closing parenthesis, so "hex(b):" gives type 11. Plain "hex:" has a
      // colon at index 3 and means REG_BINARY.
      type = data[3] == '(' ? static_cast<DWORD>(std::stoul(data.substr(4), nullptr, 16)) : REG_BINARY;
      std::string digits = data.substr(colon + 1);
      // Steps over two digits and a comma at a time: "01,fe" yields 01 at 0 and fe at 3, and 6
      // ends the loop. An empty list yields no bytes.
      for (size_t i = 0; i + 1 < digits.size() || (i < digits.size() && digits[i] != ','); i += 3)
        bytes.push_back(static_cast<char>(std::stoul(digits.substr(i, 2), nullptr, 16)));
    }
    // The type is printed in decimal, giving lines such as "Big" 3 7e,7e. Tests search for text in
    // this form, so a change here has to be made there too.
    keys[current].insert("  \"" + name + "\" " + std::to_string(type) + " " + hex_list(bytes));
  }
  std::string out;
  for (const auto& [key, values] : keys) {
    out += "[" + key + "]\n";
    for (const std::string& v : values) out += v + "\n";
  }
  return out;
}

// GoogleTest builds a new fixture for each test, so every test starts on its own Machine. Hive
// files go into m.network(), the .reg files of seed and exported into m.root().
class NtregHive : public ::testing::Test {
 protected:
  RunResult ntreg(std::vector<std::string> args, RunOptions extra = {}) { return m.run("ntreg", args, std::move(extra)); }

  // The ASSERT macros return from the function they stand in, so this one must be void and a
  // failure ends ok, not the calling test. exported returns a string and therefore uses EXPECT.
  void ok(std::vector<std::string> args) {
    RunResult r = ntreg(args);
    ASSERT_EQ(r.exit_code, 0) << args[0] << ": " << r.err;
    ASSERT_EQ(r.out, kOk) << args[0];
  }

  void seed(const std::string& key, bool for_reged = false) {
    nt::test::write_file(m.root() / "seed.reg", utf16le_with_bom(seed_file(key, for_reged)));
    ok({"import", (m.root() / "seed.reg").string()});
  }

  // `ntreg export` of KEY, canonical, with KEY's name replaced by `as`.
  std::string exported(const std::string& key, const std::string& as) {
    fs::path file = m.root() / "export.reg";
    // The same export.reg is reused on each call; /y lets export replace it without asking.
    RunResult r = ntreg({"export", key, file.string(), "/y"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    return rename(canonical(nt::test::read_file(file)), key, as);
  }

  static std::string rename(std::string text, const std::string& from, const std::string& to) {
    // The "[" in the search ties the match to the start of a section, so value text that mentions
    // the key is left alone. "[HKEY_USERS\Mounted\Deep]" becomes "[K\Deep]". Since the keys of one
    // export share the replaced prefix, their sorted order still holds.
    for (size_t at = 0; (at = text.find("[" + from, at)) != std::string::npos; at += to.size())
      text.replace(at + 1, from.size(), to);
    return text;
  }

  fs::path file(const char* name) { return m.network() / name; }

  Machine m;
};

const char kSource[] = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Veltra\\Source";

TEST_F(NtregHive, SaveThenRestoreIntoAnotherKeyGivesTheSameExport) {
  seed(kSource);
  ok({"save", kSource, file("s.hiv").string()});
  // Gives the target a subkey the hive lacks. The exports can be equal at the end only if restore
  // removed it instead of merging.
  ok({"add", "HKLM\\SOFTWARE\\Veltra\\Copy\\Old", "/v", "gone", "/d", "x", "/f"});
  ok({"restore", "HKLM\\SOFTWARE\\Veltra\\Copy", file("s.hiv").string()});
  std::string source = exported(kSource, "K");
  // Two empty exports would be equal as well; these two searches show that the non-ASCII key and
  // the large value are really there.
  EXPECT_NE(source.find("Ключ Ä"), std::string::npos);
  EXPECT_NE(source.find("\"Big\" 3 7e,7e"), std::string::npos);
  EXPECT_EQ(exported("HKEY_LOCAL_MACHINE\\SOFTWARE\\Veltra\\Copy", "K"), source);
}

TEST_F(NtregHive, SaveAsksBeforeReplacingAFile) {
  ok({"add", "HKLM\\SOFTWARE\\Veltra\\S", "/v", "v", "/d", "1", "/f"});
  nt::test::write_file(file("taken.hiv"), "old");
  RunOptions no;
  no.input = "n\n";
  RunResult r = ntreg({"save", "HKLM\\SOFTWARE\\Veltra\\S", file("taken.hiv").string()}, no);
  EXPECT_EQ(r.exit_code, 0);
  // The answer comes from standard input and is not part of the output, so the cancel message
  // follows the prompt on the same line. Declining counts as success, with status 0.
  EXPECT_EQ(r.out, "File " + file("taken.hiv").string() +
                       " already exists. Overwrite (Yes/No)? The operation was canceled by the user.\n");
  EXPECT_EQ(nt::test::read_file(file("taken.hiv")), "old");
  RunOptions yes;
  yes.input = "yes\n";
  r = ntreg({"save", "HKLM\\SOFTWARE\\Veltra\\S", file("taken.hiv").string()}, yes);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  // "regf" is the signature at the start of a hive file, so its presence shows that the old
  // content was replaced.
  EXPECT_EQ(nt::test::read_file(file("taken.hiv")).substr(0, 4), "regf");
  nt::test::write_file(file("taken.hiv"), "old");
  ok({"save", "HKLM\\SOFTWARE\\Veltra\\S", file("taken.hiv").string(), "/y"});
  EXPECT_EQ(nt::test::read_file(file("taken.hiv")).substr(0, 4), "regf");
}

TEST_F(NtregHive, LoadChangeUnloadLoadAgain) {
  seed(kSource);
  ok({"save", kSource, file("h.hiv").string()});
  std::string saved = exported(kSource, "K");
  ok({"load", "HKU\\Mounted", file("h.hiv").string()});
  EXPECT_EQ(exported("HKEY_USERS\\Mounted", "K"), saved);
  ok({"add", "HKU\\Mounted\\New Key", "/v", "Added", "/t", "REG_DWORD", "/d", "7", "/f"});
  ok({"delete", "HKU\\Mounted\\Deep", "/f"});
  // Taken while the hive is still mounted. Loading the file again under another root must give
  // this same tree, which shows that unload wrote the added key and the deletion to the file.
  std::string changed = exported("HKEY_USERS\\Mounted", "K");
  ok({"unload", "HKU\\Mounted"});
  RunResult gone = ntreg({"query", "HKU\\Mounted"});
  EXPECT_EQ(gone.exit_code, 1);
  ok({"load", "HKLM\\Again", file("h.hiv").string()});
  EXPECT_EQ(exported("HKEY_LOCAL_MACHINE\\Again", "K"), changed);
  // Level0 lay below the deleted Deep. Without this check a delete that did nothing would still
  // pass the comparison above.
  EXPECT_EQ(changed.find("Level0"), std::string::npos);
  ok({"unload", "HKLM\\Again"});
}

TEST_F(NtregHive, RefusalsInRegsWords) {
  ok({"add", "HKLM\\SOFTWARE\\Veltra\\S", "/v", "v", "/d", "1", "/f"});
  ok({"save", "HKLM\\SOFTWARE\\Veltra\\S", file("s.hiv").string()});
  std::string image = nt::test::read_file(file("s.hiv"));
  nt::test::write_file(file("short.hiv"), image.substr(0, 5000));
  std::string sum = image;
  // Flips one bit and keeps the length, so this file differs from a good hive in a single byte,
  // while short.hiv is cut off after 5000 bytes.
  sum[0x1FC] ^= 1;
  nt::test::write_file(file("sum.hiv"), sum);
  const std::string not_hive =
      "ERROR: The system has attempted to load or restore a file into the registry, but the specified file is not "
      "in a registry file format.\n";
  struct Case {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"load", "HKLM\\Short", file("short.hiv").string()}, not_hive},
      {{"load", "HKLM\\Sum", file("sum.hiv").string()}, not_hive},
      {{"restore", "HKLM\\SOFTWARE\\Veltra\\S", file("short.hiv").string()}, not_hive},
      {{"load", "HKLM\\SOFTWARE\\Two", file("s.hiv").string()}, "ERROR: Invalid key name.\n"},
      {{"load", "HKCU\\X", file("s.hiv").string()}, "ERROR: Invalid key name.\n"},
      {{"unload", "HKLM\\SOFTWARE"}, "ERROR: The parameter is incorrect.\n"},
      {{"load", "HKLM\\A"}, "ERROR: Invalid syntax. KEY and FILE are needed.\nType \"ntreg load --help\" for usage.\n"},
      {{"unload"}, "ERROR: Invalid syntax. KEY is needed.\nType \"ntreg unload --help\" for usage.\n"},
  };
  for (const Case& c : cases) {
    RunResult r = ntreg(c.args);
    EXPECT_EQ(r.exit_code, 1) << c.args[0] << " " << c.args[1];
    EXPECT_EQ(r.err, c.err) << c.args[0] << " " << c.args[1];
  }
  // A refused load must not leave the key it was to create, and the refused restore must leave the
  // value v that the target had before.
  EXPECT_EQ(ntreg({"query", "HKLM\\Short"}).exit_code, 1);
  EXPECT_EQ(ntreg({"query", "HKLM\\Sum"}).exit_code, 1);
  RunResult s = ntreg({"query", "HKLM\\SOFTWARE\\Veltra\\S", "/v", "v"});
  EXPECT_NE(s.out.find("REG_SZ    1"), std::string::npos);
}

TEST_F(NtregHive, NonAdministratorsAreRefusedAndChangeNothing) {
  seed(kSource);
  ok({"save", kSource, file("a.hiv").string()});
  // Loaded by the administrator first, so that the restricted unload below has a real hive to be
  // refused on.
  ok({"load", "HKU\\Loaded", file("a.hiv").string()});
  std::string before = exported(kSource, "K") + exported("HKEY_USERS\\Loaded", "K");
  std::string image = nt::test::read_file(file("a.hiv"));
  RunOptions restricted;
  restricted.env = {{"NT_TOKEN", "restricted"}};
  const std::vector<std::vector<std::string>> calls = {
      {"save", kSource, file("new.hiv").string()},
      {"restore", kSource, file("a.hiv").string()},
      {"load", "HKU\\Mine", file("a.hiv").string()},
      {"unload", "HKU\\Loaded"},
  };
  for (const auto& args : calls) {
    RunResult r = ntreg(args, restricted);
    EXPECT_EQ(r.exit_code, 1) << args[0];
    EXPECT_EQ(r.err, "ERROR: A required privilege is not held by the client.\n") << args[0];
  }
  // One check for each refused call: save made no file, restore and unload changed neither tree
  // nor the hive file, and load created no key.
  EXPECT_FALSE(fs::exists(file("new.hiv")));
  EXPECT_EQ(nt::test::read_file(file("a.hiv")), image);
  EXPECT_EQ(exported(kSource, "K") + exported("HKEY_USERS\\Loaded", "K"), before);
  EXPECT_EQ(ntreg({"query", "HKU\\Mine"}).exit_code, 1);
}

TEST_F(NtregHive, EveryCommandHasHelp) {
  for (const char* command : {"save", "restore", "load", "unload"}) {
    RunResult r = ntreg({command, "--help"});
    EXPECT_EQ(r.exit_code, 0) << command;
    // rfind with position 0 can match only at the start, so this tests that the usage line comes
    // first.
    EXPECT_EQ(r.out.rfind(std::string("Usage: ntreg ") + command + " KEY", 0), 0u) << r.out;
  }
}

// The program's path, or "" when it is not installed.
std::string which(const char* program) {
  // command -v is built into the shell, hence /bin/sh. The name goes into the command line
  // unquoted, so it must be a plain word; the line end of the answer is stripped below.
  RunResult r = nt::test::run({"/bin/sh", "-c", std::string("command -v ") + program});
  while (!r.out.empty() && r.out.back() == '\n') r.out.pop_back();
  return r.exit_code == 0 ? r.out : std::string();
}
bool have(const char* program) { return !which(program).empty(); }

// For reged the seed leaves out what reged cannot show (not what the hive
// lacks): an empty binary value, after which reged -x starts the next value
// on the same line, and a key name mixing Latin-1 and other letters, which
// reged does not find.
const char kPortable[] = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Veltra\\Portable";

TEST_F(NtregHive, HivexregeditReadsWhatSaveWrites) {
  if (!have("hivexregedit")) GTEST_SKIP() << "hivexregedit (Debian libwin-hivex-perl) is not installed";
  seed(kPortable);
  ok({"save", kPortable, file("p.hiv").string()});
  // The argument after the script becomes $0, so the path reaches the shell without quoting of its
  // own. --prefix puts the key's full name before the names in the hive, which is why exported
  // renames the key to itself.
  RunResult r = nt::test::run({"/bin/sh", "-c", "hivexregedit --export --prefix 'HKEY_LOCAL_MACHINE\\SOFTWARE\\Veltra\\Portable' \"$0\" '\\' 2>/dev/null", file("p.hiv").string()});
  ASSERT_EQ(r.exit_code, 0);
  EXPECT_EQ(canonical(r.out), exported(kPortable, kPortable));
}

TEST_F(NtregHive, RegedReadsWhatSaveWritesAndItsChangesLoad) {
  if (!have("reged")) GTEST_SKIP() << "reged (Debian chntpw) is not installed";
  seed(kPortable, true);
  ok({"save", kPortable, file("p.hiv").string()});
  RunResult r = nt::test::run({which("reged"), "-x", file("p.hiv").string(), kPortable, "\\", file("x.reg").string()});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  std::string theirs = canonical(nt::test::read_file(file("x.reg")));
  std::string ours = exported(kPortable, kPortable);
  nt::test::write_file(file("theirs.txt"), theirs);
  nt::test::write_file(file("ours.txt"), ours);
  // Compares with == so that a failure prints a diff of at most 3000 characters; EXPECT_EQ would
  // print both texts, 16 KB value included.
  EXPECT_TRUE(theirs == ours) << nt::test::run({"/usr/bin/diff", file("ours.txt").string(), file("theirs.txt").string()}).out.substr(0, 3000);

  // A change written by reged's own hive writer.
  nt::test::write_file(file("change.reg"),
                       "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\P\\MiXeD CaSe]\r\n"
                       "\"FromReged\"=dword:0000beef\r\n\r\n[HKEY_LOCAL_MACHINE\\P\\Made By Reged]\r\n"
                       "\"Text\"=\"written elsewhere\"\r\n");
  r = nt::test::run({which("reged"), "-I", "-C", file("p.hiv").string(), "HKEY_LOCAL_MACHINE\\P", file("change.reg").string()});
  // reged exits with 2 when it wrote a changed hive.
  ASSERT_TRUE(r.exit_code == 0 || r.exit_code == 2) << r.out << r.err;
  ASSERT_NE(r.out.find("- OK"), std::string::npos) << r.out;
  ok({"load", "HKLM\\Changed", file("p.hiv").string()});
  // Two kinds of change are read back: a value added to a key the hive already had, and a key that
  // reged created.
  RunResult q = ntreg({"query", "HKLM\\Changed\\MiXeD CaSe", "/v", "FromReged"});
  EXPECT_NE(q.out.find("FromReged    REG_DWORD    0xbeef"), std::string::npos) << q.out << q.err;
  q = ntreg({"query", "HKLM\\Changed\\Made By Reged", "/v", "Text"});
  EXPECT_NE(q.out.find("Text    REG_SZ    written elsewhere"), std::string::npos) << q.out << q.err;
  // Everything else is as saved.
  std::string changed = exported("HKEY_LOCAL_MACHINE\\Changed", kPortable);
  std::string original = exported(kPortable, kPortable);
  EXPECT_NE(changed, original);
  // This key lies below MiXeD CaSe, to which reged added a value, so finding it shows that the
  // changed key kept its subkey.
  EXPECT_NE(changed.find("Ключ"), std::string::npos);
  ok({"unload", "HKLM\\Changed"});
}

}  // namespace
