// ntreg as administrators run it, on machines made by `ntsys init`.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "env.h"
#include "sys/registry.h"
#include "sys/text.h"
#include "testkit.h"
#include "windows.h"
#include "winreg.h"

namespace reg = nt::registry;
using nt::test::Machine;
using nt::test::RunOptions;
using nt::test::RunResult;

namespace {

const char kKey[] = "HKLM\\SOFTWARE\\Veltra\\Tool";

RunResult ntreg(const Machine& m, std::vector<std::string> args, RunOptions extra = {}) {
  return m.run("ntreg", args, std::move(extra));
}

// Puts /f at the end so that an existing value is replaced without a prompt, and insists on
// success. Cases that expect a prompt or a refusal call ntreg directly instead.
void add(const Machine& m, std::vector<std::string> args) {
  args.insert(args.begin(), "add");
  args.push_back("/f");
  RunResult r = ntreg(m, args);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  ASSERT_EQ(r.out, "The operation completed successfully.\n");
}

// The bytes of an export of KEY (with extra options, such as /regedit4).
std::string export_text(const Machine& m, const std::string& key, std::vector<std::string> options = {}) {
  // The name is fixed: the round-trip test imports export.reg by that name after calling this, and
  // each further call replaces it. /y keeps export from asking.
  auto file = m.root() / "export.reg";
  std::vector<std::string> args = {"export", key, file.string(), "/y"};
  args.insert(args.end(), options.begin(), options.end());
  RunResult r = ntreg(m, args);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "The operation completed successfully.\n");
  return nt::test::read_file(file);
}

std::u16string units_of(std::string_view bytes) {
  // Integer division drops an odd last byte. Bytes are paired low first, so fc 00 gives U+00FC,
  // and the uint8_t casts keep a byte from 0x80 up from spreading its sign into the high half.
  std::u16string units(bytes.size() / 2, u'\0');
  for (size_t i = 0; i < units.size(); ++i)
    units[i] = static_cast<char16_t>(static_cast<uint8_t>(bytes[2 * i]) | static_cast<uint8_t>(bytes[2 * i + 1]) << 8);
  return units;
}

// The inverse of units_of for an even number of bytes; it adds neither a mark nor a NUL, so
// callers that need a terminated string append it themselves.
std::string le_bytes(std::u16string_view units) {
  std::string out;
  for (char16_t u : units) {
    out.push_back(static_cast<char>(u & 0xFF));
    out.push_back(static_cast<char>(u >> 8));
  }
  return out;
}

// A file's text as UTF-8: UTF-16LE after a byte-order mark, else as it is.
std::string text_of(const std::string& bytes) {
  // compare clips its range to the string, so an empty or one-byte file is simply unequal to the
  // mark and comes back as it is.
  if (bytes.compare(0, 2, "\xff\xfe") != 0) return bytes;
  return nt::to_utf8(units_of(std::string_view(bytes).substr(2)));
}

// A Version 5.00 file's bytes for UTF-8 text: byte-order mark and UTF-16LE.
std::string utf16_file(std::string_view text) { return "\xff\xfe" + le_bytes(nt::to_utf16(text)); }

TEST(Ntreg, QueryShowsEveryTypeAsRegDoes) {
  Machine m;
  add(m, {kKey, "/v", "Text", "/d", "hello world"});
  add(m, {kKey, "/ve", "/d", "default"});
  add(m, {kKey, "/v", "Path", "/t", "REG_EXPAND_SZ", "/d", "%SystemRoot%\\x"});
  // The doubled backslash sends a backslash and a 0 as two characters, the separator add uses when
  // /s is absent. The next line sets "#" instead and gives the type name in lower case.
  add(m, {kKey, "/v", "List", "/t", "REG_MULTI_SZ", "/d", "one\\0two"});
  add(m, {kKey, "/v", "Sep", "/t", "reg_multi_sz", "/s", "#", "/d", "a#b#c"});
  add(m, {kKey, "/v", "Count", "/t", "REG_DWORD", "/d", "4096"});
  add(m, {kKey, "/v", "Big", "/t", "REG_QWORD", "/d", "0x100000000"});
  add(m, {kKey, "/v", "Blob", "/t", "REG_BINARY", "/d", "00ff7A"});
  add(m, {kKey, "/v", "Nothing", "/t", "REG_NONE"});
  add(m, {std::string(kKey) + "\\beta"});
  add(m, {std::string(kKey) + "\\Alpha"});

  RunResult r = ntreg(m, {"query", kKey});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  // Values come in the order they were added, with the unnamed one second, while subkeys are
  // sorted without regard to case: beta was added first but Alpha is listed first. The number
  // typed as 4096 shows as 0x1000, and REG_NONE without data leaves the spaces before its empty
  // data.
  EXPECT_EQ(r.out,
            "\n"
            "HKEY_LOCAL_MACHINE\\SOFTWARE\\Veltra\\Tool\n"
            "    Text    REG_SZ    hello world\n"
            "    (Default)    REG_SZ    default\n"
            "    Path    REG_EXPAND_SZ    %SystemRoot%\\x\n"
            "    List    REG_MULTI_SZ    one\\0two\n"
            "    Sep    REG_MULTI_SZ    a\\0b\\0c\n"
            "    Count    REG_DWORD    0x1000\n"
            "    Big    REG_QWORD    0x100000000\n"
            "    Blob    REG_BINARY    00FF7A\n"
            "    Nothing    REG_NONE    \n"
            "\n"
            "HKEY_LOCAL_MACHINE\\SOFTWARE\\Veltra\\Tool\\Alpha\n"
            "HKEY_LOCAL_MACHINE\\SOFTWARE\\Veltra\\Tool\\beta\n");

  struct Case {
    std::vector<std::string> args;
    int exit_code;
    std::string out;
    std::string err;
  };
  // The first case shows how names are echoed: the root is written out in full, but the path and
  // the value name keep the case that was typed. An unset default value is success with "(value
  // not set)", whereas a missing named value is an error.
  const Case cases[] = {
      {{"query", "hkey_local_machine\\software\\veltra\\tool", "/v", "COUNT"},
       0,
       "\nHKEY_LOCAL_MACHINE\\software\\veltra\\tool\n    COUNT    REG_DWORD    0x1000\n\n",
       ""},
      {{"query", kKey, "/ve"}, 0, "\nHKEY_LOCAL_MACHINE\\SOFTWARE\\Veltra\\Tool\n    (Default)    REG_SZ    default\n\n", ""},
      {{"query", std::string(kKey) + "\\Alpha", "/ve"},
       0,
       "\nHKEY_LOCAL_MACHINE\\SOFTWARE\\Veltra\\Tool\\Alpha\n    (Default)    REG_SZ    (value not set)\n\n",
       ""},
      {{"query", std::string(kKey) + "\\Alpha", "/s"}, 0, "\nHKEY_LOCAL_MACHINE\\SOFTWARE\\Veltra\\Tool\\Alpha\n", ""},
      {{"query", kKey, "/v", "Missing"}, 1, "", "ERROR: The system was unable to find the specified registry key or value.\n"},
      {{"query", "HKLM\\SOFTWARE\\NoSuchKey"}, 1, "", "ERROR: The system was unable to find the specified registry key or value.\n"},
      {{"query", "HKXX\\SOFTWARE"}, 1, "", "ERROR: Invalid key name.\n"},
      {{"query"}, 1, "", "ERROR: Invalid syntax. KEY is missing.\nType \"ntreg query --help\" for usage.\n"},
      {{"query", kKey, "/q"}, 1, "", "ERROR: Invalid syntax. Unexpected argument \"/q\".\nType \"ntreg query --help\" for usage.\n"},
  };
  for (const Case& c : cases) {
    RunResult q = ntreg(m, c.args);
    EXPECT_EQ(q.exit_code, c.exit_code) << c.args[1];
    EXPECT_EQ(q.out, c.out) << c.args[1];
    EXPECT_EQ(q.err, c.err) << c.args[1];
  }
  // /s walks the whole tree; with /v it searches and counts (the name shows as typed).
  add(m, {std::string(kKey) + "\\Alpha\\Deep", "/v", "Count", "/t", "REG_DWORD", "/d", "1"});
  // Two keys of the tree hold a value of this name, Tool with 0x1000 and Alpha\Deep with 0x1. Keys
  // without it, such as beta, are not printed.
  r = ntreg(m, {"query", kKey, "/s", "/v", "count"});
  EXPECT_EQ(r.out,
            "\nHKEY_LOCAL_MACHINE\\SOFTWARE\\Veltra\\Tool\n    count    REG_DWORD    0x1000\n"
            "\nHKEY_LOCAL_MACHINE\\SOFTWARE\\Veltra\\Tool\\Alpha\\Deep\n    count    REG_DWORD    0x1\n"
            "End of search: 2 match(es) found.\n");
}

TEST(Ntreg, AddRefusesBadData) {
  Machine m;
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  // 4294967296 is 2^32, one more than a DWORD holds. "12ab" has digits that need a 0x prefix, and
  // "abc" has an odd number of digits. Errors in the data name the type; errors in the options
  // point to the help text.
  const Case cases[] = {
      {{"/v", "x", "/t", "REG_DWORD", "/d", "4294967296"},
       "ERROR: Invalid data for REG_DWORD: \"4294967296\" is not a number in its range.\n"},
      {{"/v", "x", "/t", "REG_DWORD", "/d", "12ab"}, "ERROR: Invalid data for REG_DWORD: \"12ab\" is not a number in its range.\n"},
      {{"/v", "x", "/t", "REG_BINARY", "/d", "abc"}, "ERROR: Invalid data for REG_BINARY: hexadecimal digits come in pairs.\n"},
      {{"/v", "x", "/t", "REG_BINARY", "/d", "zz"}, "ERROR: Invalid data for REG_BINARY: \"zz\" is not hexadecimal.\n"},
      {{"/v", "x", "/t", "REG_WORD"}, "ERROR: Invalid syntax. Unknown type \"REG_WORD\".\nType \"ntreg add --help\" for usage.\n"},
      {{"/v", "x", "/s", ",", "/d", "a"}, "ERROR: Invalid syntax. /s goes with REG_MULTI_SZ only.\nType \"ntreg add --help\" for usage.\n"},
      {{"/v", "x", "/ve"}, "ERROR: Invalid syntax. Give only one of /v and /ve.\nType \"ntreg add --help\" for usage.\n"},
      {{"/v"}, "ERROR: Invalid syntax. Option /v needs a value.\nType \"ntreg add --help\" for usage.\n"},
  };
  for (const Case& c : cases) {
    // Built by hand, since the add helper appends /f and expects success.
    std::vector<std::string> args = {"add", kKey};
    args.insert(args.end(), c.args.begin(), c.args.end());
    RunResult r = ntreg(m, args);
    EXPECT_EQ(r.exit_code, 1) << c.err;
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
  }
  // The key must not exist after the refusals: arguments and data have to be checked before the
  // key is created.
  EXPECT_FALSE(reg::key_exists("SOFTWARE\\Veltra\\Tool", m.root()));
}

TEST(Ntreg, PromptsWithoutForce) {
  Machine m;
  add(m, {kKey, "/v", "v", "/d", "old"});
  struct Case {
    std::vector<std::string> args;
    std::string input;
    std::string out;
    bool changed;
  };
  // The cases share one value, so the one that changes it comes last. End of input counts as No,
  // and a line break is printed first because no typed one ended the prompt. An answer that is
  // neither yes nor no brings the question again, which is why the last output has the prompt
  // twice.
  const Case cases[] = {
      {{"add", kKey, "/v", "v", "/d", "new"}, "no\n", "Value v exists, overwrite(Yes/No)? The operation was canceled by the user.\n", false},
      {{"add", kKey, "/v", "v", "/d", "new"}, "", "Value v exists, overwrite(Yes/No)? \nThe operation was canceled by the user.\n", false},
      {{"delete", kKey, "/v", "v"}, "N\n", "Delete the registry value v (Yes/No)? The operation was canceled by the user.\n", false},
      {{"add", kKey, "/v", "v", "/d", "new"}, "maybe\ny\n",
       "Value v exists, overwrite(Yes/No)? Value v exists, overwrite(Yes/No)? The operation completed successfully.\n", true},
  };
  for (const Case& c : cases) {
    RunOptions o;
    o.input = c.input;
    RunResult r = ntreg(m, c.args, o);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, c.out);
    auto v = reg::get_value("SOFTWARE\\Veltra\\Tool", "v", m.root());
    ASSERT_TRUE(v);
    // Strings are stored as UTF-16LE, so the first byte is the first letter: n of "new" or o of
    // "old".
    EXPECT_EQ(v->data[0], c.changed ? 'n' : 'o');
  }
  RunOptions yes;
  yes.input = "yes\n";
  // Deletes the parent Veltra, with Tool still below it, so the answer yes must remove a key that
  // has subkeys.
  RunResult r = ntreg(m, {"delete", "HKLM\\SOFTWARE\\Veltra"}, yes);
  EXPECT_EQ(r.out, "Permanently delete the registry key HKEY_LOCAL_MACHINE\\SOFTWARE\\Veltra (Yes/No)? "
                   "The operation completed successfully.\n");
  EXPECT_FALSE(reg::key_exists("SOFTWARE\\Veltra", m.root()));
}

TEST(Ntreg, DeleteValuesAndTrees) {
  Machine m;
  add(m, {kKey, "/v", "a", "/d", "1"});
  add(m, {kKey, "/ve", "/d", "d"});
  add(m, {kKey, "/v", "b", "/d", "2"});
  add(m, {std::string(kKey) + "\\Sub\\Deeper", "/v", "x", "/d", "y"});
  struct Case {
    std::vector<std::string> args;
    int exit_code;
    std::vector<std::string> values_left;
    bool subkey_left;
  };
  // Each case starts from what the one before it left. Deleting "A" removes the value "a", so the
  // same request repeated fails with status 1. An empty name in values_left is the default value.
  // /va clears the values but keeps the subkeys, and the last case removes Sub together with
  // Deeper.
  const Case cases[] = {
      {{"delete", kKey, "/v", "A", "/f"}, 0, {"", "b"}, true},
      {{"delete", kKey, "/v", "a", "/f"}, 1, {"", "b"}, true},
      {{"delete", kKey, "/ve", "/f"}, 0, {"b"}, true},
      {{"delete", kKey, "/va", "/f"}, 0, {}, true},
      {{"delete", std::string(kKey) + "\\Sub", "/f"}, 0, {}, false},
  };
  for (const Case& c : cases) {
    RunResult r = ntreg(m, c.args);
    EXPECT_EQ(r.exit_code, c.exit_code) << c.args[2] << r.err;
    std::vector<std::string> names;
    for (const reg::Value& v : reg::values("SOFTWARE\\Veltra\\Tool", m.root())) names.push_back(v.name);
    EXPECT_EQ(names, c.values_left) << c.args[2];
    EXPECT_EQ(reg::key_exists("SOFTWARE\\Veltra\\Tool\\Sub", m.root()), c.subkey_left);
  }
  // Even with /f a root key is refused, here with a message of its own.
  RunResult r = ntreg(m, {"delete", "HKLM", "/f"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "ERROR: A root key cannot be deleted.\n");
}

TEST(Ntreg, TheRootOfAHiveIsNeverDeleted) {
  // An administrator's attempt on each hive root: refused, and nothing below
  // it goes (the version and the computer name stay).
  Machine m;
  // The list mixes spellings on purpose: a trailing backslash and lower-case names must not get
  // past the refusal.
  for (const char* key : {"HKLM\\SOFTWARE", "HKLM\\SYSTEM\\", "HKLM\\hardware", "HKLM\\SAM", "HKLM\\SECURITY",
                          "HKU\\.DEFAULT", "HKU\\.default"}) {
    RunResult r = ntreg(m, {"delete", key, "/f"});
    EXPECT_EQ(r.exit_code, 1) << key;
    EXPECT_EQ(r.err, "ERROR: Access is denied.\n") << key;
  }
  // These values lie deep below SOFTWARE and SYSTEM. A delete that removed subkeys first and was
  // refused at the root would have lost them.
  EXPECT_TRUE(reg::get_value("SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", "CurrentVersion", m.root()));
  EXPECT_TRUE(reg::get_value("SYSTEM\\CurrentControlSet\\Control\\ComputerName\\ComputerName", "ComputerName",
                             m.root()));
  // A key below a hive root is an ordinary key.
  add(m, {"HKLM\\SOFTWARE\\Gone", "/v", "x", "/d", "y"});
  EXPECT_EQ(ntreg(m, {"delete", "HKLM\\SOFTWARE\\Gone", "/f"}).exit_code, 0);
  EXPECT_FALSE(reg::key_exists("SOFTWARE\\Gone", m.root()));
  // An import that removes a hive root fails whole.
  nt::test::TempDir dir;
  std::filesystem::path file = dir.path() / "drop.reg";
  nt::test::write_file(file, "Windows Registry Editor Version 5.00\r\n\r\n[-HKEY_LOCAL_MACHINE\\SOFTWARE]\r\n");
  // The same rule holds on the way through import, where the deletion is a [-KEY] line instead of
  // a command.
  EXPECT_EQ(ntreg(m, {"import", file.string()}).exit_code, 1);
  EXPECT_TRUE(reg::key_exists("SOFTWARE\\Microsoft", m.root()));
}

TEST(Ntreg, WritesNeedAdministrators) {
  Machine m;
  add(m, {kKey, "/v", "v", "/d", "x"});
  RunOptions restricted;
  restricted.env = {{"NT_TOKEN", "restricted"}};
  struct Case {
    std::vector<std::string> args;
    int exit_code;
    std::string err;
  };
  // A restricted token may still read below HKLM and may write below HKCU; the four changes below
  // HKLM in between are refused.
  const Case cases[] = {
      {{"query", kKey, "/v", "v"}, 0, ""},
      {{"add", kKey, "/v", "w", "/d", "x", "/f"}, 1, "ERROR: Access is denied.\n"},
      {{"add", "HKLM\\SOFTWARE\\NewKey"}, 1, "ERROR: Access is denied.\n"},
      {{"delete", kKey, "/v", "v", "/f"}, 1, "ERROR: Access is denied.\n"},
      {{"delete", kKey, "/f"}, 1, "ERROR: Access is denied.\n"},
      {{"add", "HKCU\\Software\\Mine", "/v", "w", "/d", "x", "/f"}, 0, ""},
  };
  for (const Case& c : cases) {
    RunResult r = ntreg(m, c.args, restricted);
    EXPECT_EQ(r.exit_code, c.exit_code) << c.args[0] << " " << c.args[1];
    EXPECT_EQ(r.err, c.err) << c.args[0] << " " << c.args[1];
  }
  // One value left means both that v was not deleted and that w was not added.
  EXPECT_EQ(reg::values("SOFTWARE\\Veltra\\Tool", m.root()).size(), 1u);
  EXPECT_FALSE(reg::key_exists("SOFTWARE\\NewKey", m.root()));
}

TEST(Ntreg, OtherComputersOfTheNetwork) {
  Machine m;
  // Returns what nt::registry takes as the root of the second machine, so both stores can be
  // checked separately.
  auto srv2 = m.add_computer("SRV2");
  add(m, {"\\\\srv2\\HKLM\\SOFTWARE\\Remote", "/v", "Where", "/d", "there"});
  EXPECT_TRUE(reg::get_value("SOFTWARE\\Remote", "Where", srv2));
  // The write must land on the named computer and not on the local one, where the same path stays
  // absent.
  EXPECT_FALSE(reg::key_exists("SOFTWARE\\Remote", m.root()));
  RunResult r = ntreg(m, {"query", "\\\\SRV2\\HKEY_LOCAL_MACHINE\\SOFTWARE\\Remote"});
  EXPECT_EQ(r.out, "\n\\\\SRV2\\HKEY_LOCAL_MACHINE\\SOFTWARE\\Remote\n    Where    REG_SZ    there\n\n");
  r = ntreg(m, {"query", "\\\\NOSUCH\\HKLM\\SOFTWARE"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "ERROR: The network path was not found.\n");
  // HKCU is refused for another computer while HKLM above is accepted, and the failure is an
  // invalid key name, not a network error.
  r = ntreg(m, {"query", "\\\\SRV2\\HKCU\\Software"});
  EXPECT_EQ(r.err, "ERROR: Invalid key name.\n");
}

TEST(Ntreg, ExportImportRoundTripsEveryValueExactly) {
  Machine m;
  const std::string key = "SOFTWARE\\Veltra\\Round";
  // Takes a string_view because the data holds NULs: a plain literal would end at the first one.
  // The lengths given with the seeds leave out the literal's own terminator.
  auto bytes = [](std::string_view s) { return std::vector<BYTE>(s.begin(), s.end()); };
  struct Seed {
    const char* name;
    DWORD type;
    std::vector<BYTE> data;
  };
  // Each seed is a shape the text format has to treat with care. Clean can be written in quotes,
  // while strings without a NUL, with one inside, with an odd length or with a line break have to
  // go out as hex(1). ShortDword is a REG_DWORD of two bytes, which dword: cannot express. The
  // empty name is the default value.
  const Seed seeds[] = {
      {"Clean", 1, bytes(std::string_view("h\0i\0\0\0", 6))},
      {"NoNul", 1, bytes(std::string_view("h\0i\0", 4))},
      {"InnerNul", 1, bytes(std::string_view("a\0\0\0b\0\0\0", 8))},
      {"OddLength", 1, bytes(std::string_view("a\0b", 3))},
      {"Newline", 1, bytes(std::string_view("a\0\n\0\0\0", 6))},
      {"Quote\"Back\\slash", 1, bytes(std::string_view("\"\0\\\0\0\0", 6))},
      // A string line that ends in a backslash is no hex list, even after a name with "=hex".
      {"a=hex", 1, bytes(std::string_view("C\0:\0\\\0\0\0", 8))},
      {"", 1, bytes(std::string_view("d\0\0\0", 4))},
      {"Expand", 2, bytes(std::string_view("%\0X\0%\0\0\0", 8))},
      {"Multi", 7, bytes(std::string_view("a\0\0\0b\0\0\0\0\0", 10))},
      {"Dword", 4, {0x78, 0x56, 0x34, 0x12}},
      {"ShortDword", 4, {1, 2}},
      {"Qword", 11, {1, 2, 3, 4, 5, 6, 7, 8}},
      {"Binary", 3, std::vector<BYTE>(100, 0xab)},
      {"Empty", 3, {}},
      {"None", 0, {0}},
      {"Custom", 0x12345, {9, 8, 7}},
      {"\xc3\x9cml\xc3\xa4ut", 1, bytes(std::string_view("\xfc\0\0\0", 4))},
      {"LoneSurrogate", 1, bytes(std::string_view("\0\xd8\0\0", 4))},
  };
  // Stored through nt::registry with exact bytes, so that shapes such as a string without its NUL
  // reach the store as given.
  for (const Seed& s : seeds) ASSERT_TRUE(reg::set_value(key, s.name, s.type, s.data.data(), s.data.size(), m.root()));
  ASSERT_TRUE(reg::create_key(key + "\\Child\\Grandchild", m.root()));
  ASSERT_TRUE(reg::set_dword(key + "\\Child", "n", 7, m.root()));

  std::string first = export_text(m, "HKLM\\" + key);
  // With the tree gone, whatever is found after the import must have come from the file.
  RunResult r = ntreg(m, {"delete", "HKLM\\" + key, "/f"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  auto file = m.root() / "export.reg";
  r = ntreg(m, {"import", file.string()});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "The operation completed successfully.\n");

  auto values = reg::values(key, m.root());
  ASSERT_EQ(values.size(), std::size(seeds));
  // Compared by index, so import must also bring the values back in the order in which they were
  // stored.
  for (size_t i = 0; i < values.size(); ++i) {
    EXPECT_EQ(values[i].name, seeds[i].name);
    EXPECT_EQ(values[i].type, seeds[i].type) << seeds[i].name;
    EXPECT_EQ(values[i].data, seeds[i].data) << seeds[i].name;
  }
  EXPECT_TRUE(reg::key_exists(key + "\\Child\\Grandchild", m.root()));
  // A second export must repeat the first byte for byte. It also rewrites export.reg, which the
  // last check of this test compares with first.
  EXPECT_EQ(export_text(m, "HKLM\\" + key), first);
  // The default format: UTF-16LE with a byte-order mark, CRLF; clean strings
  // and DWORDs are readable text, other strings their UTF-16LE bytes.
  EXPECT_EQ(first.compare(0, 2, "\xff\xfe"), 0);
  const std::string text = text_of(first);
  EXPECT_EQ(text.rfind("Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Veltra\\Round]\r\n", 0), 0u)
      << text;
  EXPECT_NE(text.find("\"Clean\"=\"hi\"\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\"Quote\\\"Back\\\\slash\"=\"\\\"\\\\\"\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\"Dword\"=dword:12345678\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\"NoNul\"=hex(1):68,00,69,00\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\"OddLength\"=hex(1):61,00,62\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\"LoneSurrogate\"=hex(1):00,d8,00,00\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\"Custom\"=hex(12345):09,08,07\r\n"), std::string::npos) << text;

  // A name a .reg file cannot carry is refused, and the old file stays.
  ASSERT_TRUE(reg::set_dword(key, "two\nlines", 1, m.root()));
  r = ntreg(m, {"export", "HKLM\\" + key, file.string(), "/y"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "ERROR: Value \"two\nlines\" of HKEY_LOCAL_MACHINE\\SOFTWARE\\Veltra\\Round has a line break in its "
                   "name, which a .reg file cannot carry. Nothing was written.\n");
  EXPECT_EQ(nt::test::read_file(file), first);
}

// Registry files written by hand to each format's rules: each is imported,
// exported in both formats (byte for byte the two files of its case) and the
// exports imported again.
TEST(Ntreg, RegFilesOfBothFormatsReadAndWriteAlike) {
  const auto dir = nt::test::source_dir() / "tools" / "ntreg" / "tests" / "regfiles";
  const std::string key = "HKLM\\SOFTWARE\\Fixture";
  struct Expected {
    const char* name;
    DWORD type;
    std::u16string text;  // stored as UTF-16
  };
  struct Case {
    const char* name;
    std::vector<Expected> values;  // some values of SOFTWARE\Fixture, read from the store
    bool regedit4 = true;  // false: text the ANSI code page (1252) cannot write, Version 5.00 only
  };
  // The literal with \x9f is split before the e, since a hex escape would take that letter as
  // another digit. Strings get their NUL appended; the list needs an explicit length because it
  // has NULs inside: 3 + 1 + 4 + 1 + 6 + 2 = 17 units.
  const Case cases[] = {
      {"strings",
       {{"Gr\xc3\xbc\xc3\x9f" "e", REG_SZ, std::u16string(u"\u00c4rger \u00fcber \u20ac5") + u'\0'},
        {"\xc5\x92uvre", REG_SZ, std::u16string(u"caf\u00e9 \u0153uf") + u'\0'},
        {"Empty", REG_SZ, std::u16string(1, u'\0')},
        {"NoNul", REG_SZ, u"hi"},
        {"TwoLines", REG_SZ, std::u16string(u"a\r\nb") + u'\0'}}},
      {"types",
       {{"Path", REG_EXPAND_SZ, std::u16string(u"%SystemRoot%\\system32") + u'\0'},
        {"EmptyExpand", REG_EXPAND_SZ, u""},
        {"List", REG_MULTI_SZ, std::u16string(u"one\0zwei\0drei \u00fc\0\0", 17)},
        {"EmptyList", REG_MULTI_SZ, std::u16string(1, u'\0')}}},
      {"tree", {}},
      {"unicode",
       {{"\xe4\xb8\xad\xe6\x96\x87", REG_SZ, std::u16string(u"\u4e2d\u6587 text") + u'\0'},
        {"Smile", REG_SZ, std::u16string(u"\U0001F600") + u'\0'}},
       false},
  };
  for (const Case& c : cases) {
    const std::string v5 = nt::test::read_file(dir / (std::string(c.name) + ".v5.reg"));
    const std::string r4 = c.regedit4 ? nt::test::read_file(dir / (std::string(c.name) + ".regedit4.reg")) : "";
    const std::string v5_text = text_of(v5);
    std::string v5_lf = v5_text;
    // Erases one character at each CRLF, the CR, and leaves the LF. The search starts over each
    // time and ends when no pair is left.
    for (size_t p; (p = v5_lf.find("\r\n")) != std::string::npos;) v5_lf.erase(p, 1);
    struct Source {
      const char* form;
      std::string bytes;
    };
    const Source sources[] = {
        {"Version 5.00, UTF-16LE", v5},
        {"REGEDIT4", r4},
        {"Version 5.00, UTF-8 with byte-order mark", "\xef\xbb\xbf" + v5_text},
        {"Version 5.00, UTF-8 with LF line ends", v5_lf},
    };
    for (const Source& source : sources) {
      // Skips just the REGEDIT4 form of the case that has none. In the other cases an empty
      // fixture is not skipped and fails at the import.
      if (!c.regedit4 && source.bytes.empty()) continue;
      const std::string label = std::string(c.name) + ", " + source.form;
      // A new machine for each source, so that a value missing from one import cannot be hidden by
      // an earlier one.
      Machine m;
      auto file = m.root() / "in.reg";
      nt::test::write_file(file, source.bytes);
      RunResult r = ntreg(m, {"import", file.string()});
      ASSERT_EQ(r.exit_code, 0) << label << ": " << r.err;
      EXPECT_EQ(r.out, "The operation completed successfully.\n") << label;
      for (const Expected& e : c.values) {
        auto value = reg::get_value("SOFTWARE\\Fixture", e.name, m.root());
        ASSERT_TRUE(value) << label << ": " << e.name;
        EXPECT_EQ(value->type, e.type) << label << ": " << e.name;
        EXPECT_EQ(std::string(value->data.begin(), value->data.end()), le_bytes(e.text)) << label << ": " << e.name;
      }
      const std::string out_v5 = export_text(m, key);
      // Whatever form was read, the export must equal the Version 5.00 fixture. The text is
      // compared before the bytes because a difference there is readable.
      EXPECT_EQ(text_of(out_v5), v5_text) << label;
      EXPECT_EQ(out_v5, v5) << label;
      std::vector<const std::string*> exports = {&out_v5};
      // Declared outside the if because exports keeps a pointer to it, which has to stay valid
      // through the loop below.
      std::string out_r4;
      if (c.regedit4) {
        out_r4 = export_text(m, key, {"/regedit4"});
        EXPECT_EQ(out_r4, r4) << label;
        exports.push_back(&out_r4);
      }
      // Each export reads back to the same registry.
      for (const std::string* exported : exports) {
        ASSERT_EQ(ntreg(m, {"delete", key, "/f"}).exit_code, 0);
        nt::test::write_file(file, *exported);
        r = ntreg(m, {"import", file.string()});
        ASSERT_EQ(r.exit_code, 0) << label << ": " << r.err;
        // The result is exported as Version 5.00 for both files, so reading back the REGEDIT4
        // export must have lost nothing that the richer format shows.
        EXPECT_EQ(export_text(m, key), v5) << label;
      }
    }
  }
}

TEST(Ntreg, ExportRefusesWhatTheFormatCannotCarry) {
  Machine m;
  auto file = m.root() / "out.reg";
  const std::string key = "SOFTWARE\\Refuse";
  const std::string shown = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Refuse";
  const std::string other = " A REGEDIT4 file cannot carry it; the Version 5.00 format (export without /regedit4) can.";
  struct Case {
    std::string subkey;  // below SOFTWARE\Refuse
    std::string name;
    DWORD type;
    std::string data;
    bool regedit4;
    std::string err;
    bool version5_carries = false;  // the default format writes it
  };
  // Odd lengths and unpaired surrogates stop REGEDIT4 alone, so those cases set version5_carries.
  // A line break in a name breaks the line structure of both formats; it is tried once with
  // /regedit4 and once without, and once in a key name.
  const Case cases[] = {
      {"", "Odd", REG_SZ, std::string("a\0b", 3), true,
       "Value \"Odd\" of " + shown + " holds 3 bytes, which are not UTF-16 text." + other, true},
      {"", "", REG_EXPAND_SZ, std::string("%\0X\0%", 5), true,
       "Value (Default) of " + shown + " holds 5 bytes, which are not UTF-16 text." + other, true},
      {"", "Lone", REG_SZ, std::string("\0\xd8\0\0", 4), true,
       "Value \"Lone\" of " + shown + " holds text that the ANSI code page cannot write." + other, true},
      {"", "LoneList", REG_MULTI_SZ, std::string("a\0\0\xdc\0\0\0\0", 8), true,
       "Value \"LoneList\" of " + shown + " holds text that the ANSI code page cannot write." + other, true},
      {"", "two\nlines", REG_DWORD, std::string(4, '\0'), false,
       "Value \"two\nlines\" of " + shown + " has a line break in its name, which a .reg file cannot carry."},
      {"", "carriage\rreturn", REG_DWORD, std::string(4, '\0'), true,
       "Value \"carriage\rreturn\" of " + shown + " has a line break in its name, which a .reg file cannot carry."},
      {"a\nb", "x", REG_DWORD, std::string(4, '\0'), false,
       "Key " + shown + "\\a\nb has a line break in its name, which a .reg file cannot carry."},
  };
  for (const Case& c : cases) {
    const std::string path = c.subkey.empty() ? key : key + "\\" + c.subkey;
    // Stored before the value that cannot be written, so the export has both something good and
    // something bad to deal with and must still write nothing.
    ASSERT_TRUE(reg::set_dword(key, "fine", 1, m.root()));
    ASSERT_TRUE(reg::set_value(path, c.name, c.type, c.data.data(), c.data.size(), m.root()));
    nt::test::write_file(file, "old");
    std::vector<std::string> args = {"export", "HKLM\\" + key, file.string(), "/y"};
    // Upper case here and lower case in other tests: the option is accepted in both.
    if (c.regedit4) args.push_back("/REGEDIT4");
    RunResult r = ntreg(m, args);
    EXPECT_EQ(r.exit_code, 1) << c.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "ERROR: " + c.err + " Nothing was written.\n");
    // The file must still hold "old": a refused export may not replace or empty the file, even
    // with /y.
    EXPECT_EQ(nt::test::read_file(file), "old");
    if (c.version5_carries) {
      // The default format carries the value exactly.
      r = ntreg(m, {"export", "HKLM\\" + key, file.string(), "/y"});
      EXPECT_EQ(r.exit_code, 0) << r.err;
    }
    // Clears the tree, since a value left from this case would have the next export refused for
    // the wrong reason.
    ASSERT_EQ(ntreg(m, {"delete", "HKLM\\" + key, "/f"}).exit_code, 0);
  }
}

TEST(Ntreg, VolatileKeysVanishAtRestart) {
  Machine m;
  add(m, {"HKLM\\SOFTWARE\\VolTest\\Stable", "/v", "stays", "/d", "1"});
  // Points this process at the machine's store, because the next call uses the registry API
  // directly and not through a started ntreg.
  nt::test::EnvGuard env("NT_ROOT", m.root().string());
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\VolTest\\Session", 0, nullptr, REG_OPTION_VOLATILE,
                            KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  // The key outlives its handle: volatile keys last until the restart, and the query below, run in
  // another process, still lists Session.
  RegCloseKey(key);
  EXPECT_EQ(ntreg(m, {"query", "HKLM\\SOFTWARE\\VolTest"}).out,
            "\nHKEY_LOCAL_MACHINE\\SOFTWARE\\VolTest\n"
            "HKEY_LOCAL_MACHINE\\SOFTWARE\\VolTest\\Session\n"
            "HKEY_LOCAL_MACHINE\\SOFTWARE\\VolTest\\Stable\n");
  // Only the volatile key may go. Stable and the parent of both have to survive.
  RunResult r = m.ntsys({"restart"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(ntreg(m, {"query", "HKLM\\SOFTWARE\\VolTest"}).out,
            "\nHKEY_LOCAL_MACHINE\\SOFTWARE\\VolTest\n"
            "HKEY_LOCAL_MACHINE\\SOFTWARE\\VolTest\\Stable\n");
}

TEST(Ntreg, MalformedImportChangesNothing) {
  Machine m;
  const std::string no_header = "the file does not start with REGEDIT4 or Windows Registry Editor Version 5.00";
  add(m, {kKey, "/v", "keep", "/d", "me"});
  // Covers the whole SOFTWARE hive and not just the key the bad files name, so a stray change
  // elsewhere in it shows too.
  const std::string before = export_text(m, "HKLM\\SOFTWARE");
  struct Case {
    std::string text;
    std::string reason;  // "line N: ..."
  };
  // The number is the line where parsing stopped. Blank lines before the header are counted, which
  // makes the second line the culprit in the 4.00 case. A hex list is reported at the line where
  // it starts: the bad byte stands two lines further down, but the message says 3. Several files
  // have good lines before the bad one, and those must have no effect either. The surrogate case
  // gives its length because its bytes begin with a NUL.
  const Case cases[] = {
      {"REGEDIT5\n", "line 1: " + no_header},
      {"", "line 1: " + no_header},
      {utf16_file("\r\nWindows Registry Editor Version 4.00\r\n"), "line 2: " + no_header},
      {"Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\New]\r\n\"a\"=\"\xff\"\r\n",
       "line 4: the line is not valid UTF-8 text"},
      {"\xef\xbb\xbfREGEDIT4\n\xc3\n", "line 2: the line is not valid UTF-8 text"},
      {utf16_file("Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\New]\r\n") + "\"",
       "line 4: the file ends in the middle of a UTF-16 character"},
      {utf16_file("Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\New]\r\n@=\"") +
           std::string("\x00\xd8\"\x00", 4),
       "line 4: the line is not valid UTF-16LE text"},
      {utf16_file("Windows Registry Editor Version 5.00\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\New]\r\n@=dword:1x\r\n"),
       "line 3: dword: takes 1 to 8 hexadecimal digits"},
      {"REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\New]\n\"a\"=\"1\"\n\"b\"=dword:123456789\n",
       "line 5: dword: takes 1 to 8 hexadecimal digits"},
      {"REGEDIT4\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\New]\n\"a\"=hex:01,0g\n", "line 3: bad hexadecimal byte list"},
      {"REGEDIT4\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\New]\r\n\"a\"=hex:01,\\\r\n  02,\\\r\n  zz\r\n\"b\"=\"x\r\n",
       "line 3: bad hexadecimal byte list"},
      {"REGEDIT4\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\New]\n\"a\"=\"x\n", "line 3: a string value must end with its closing quote"},
      {"REGEDIT4\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\New\n", "line 2: a key line must end with ]"},
      {"REGEDIT4\n[HKEY_NOWHERE\\SOFTWARE]\n",
       "line 2: unknown key \"HKEY_NOWHERE\\SOFTWARE\" (it must start with HKEY_LOCAL_MACHINE, HKEY_USERS, "
       "HKEY_CURRENT_USER or HKEY_CLASSES_ROOT)"},
      {"REGEDIT4\n\"a\"=\"x\"\n", "line 2: a value line must follow a [KEY] line"},
      {"REGEDIT4\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\New]\nvalue=1\n", "line 3: a value name must be \"quoted\" or @"},
      {"REGEDIT4\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\New]\n@=text\n",
       "line 3: unknown data (expected \"string\", dword:, hex: or hex(N):)"},
      {"REGEDIT4\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\New]\n\"a\"\n", "line 3: \"=\" expected after the value name"},
  };
  auto file = m.root() / "bad.reg";
  for (const Case& c : cases) {
    nt::test::write_file(file, c.text);
    RunResult r = ntreg(m, {"import", file.string()});
    EXPECT_EQ(r.exit_code, 1) << c.reason;
    EXPECT_EQ(r.err, "ERROR: " + file.string() + ", " + c.reason + ". Nothing was imported.\n");
    EXPECT_EQ(r.out, "");
  }
  // One comparison after the loop covers the whole table: had any of the files left a value or the
  // key New behind, the export would differ.
  EXPECT_EQ(export_text(m, "HKLM\\SOFTWARE"), before);

  // A write the token may not make fails the whole file, also what came before it.
  nt::test::write_file(file,
                       "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Mine]\n\"ok\"=\"1\"\n\n"
                       "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Veltra\\Tool]\n\"keep\"=-\n");
  RunOptions restricted;
  restricted.env = {{"NT_TOKEN", "restricted"}};
  RunResult r = ntreg(m, {"import", file.string()}, restricted);
  EXPECT_EQ(r.exit_code, 1);
  // The message names the key of the change that failed, not the first key of the file.
  EXPECT_EQ(r.err, "ERROR: Access is denied. (HKEY_LOCAL_MACHINE\\SOFTWARE\\Veltra\\Tool). Nothing was imported.\n");
  EXPECT_FALSE(reg::key_exists("Software\\Mine", m.root()));
  RunResult q = ntreg(m, {"query", "HKCU\\Software\\Mine"});
  EXPECT_EQ(q.exit_code, 1);
  EXPECT_EQ(export_text(m, "HKLM\\SOFTWARE"), before);
  // Run by an administrator, the same file applies, deletions included.
  r = ntreg(m, {"import", file.string()});
  // The file itself was fine; with the default token both its parts take effect, the new value and
  // the deletion of keep.
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_FALSE(reg::get_value("SOFTWARE\\Veltra\\Tool", "keep", m.root()));
  EXPECT_EQ(ntreg(m, {"query", "HKCU\\Software\\Mine", "/v", "ok"}).exit_code, 0);
}

TEST(Ntreg, FailuresOfTheRegistryCallsAreReported) {
  Machine m;
  add(m, {kKey, "/v", "v", "/d", "x"});
  struct Case {
    std::string faults;
    std::vector<std::string> args;
    std::string err;
  };
  // NT_FAULTS names a registry function and the error code it is to return. The same code must
  // give the same text whichever call fails: 1016 from opening a key or from reading a value, 14
  // from enumerating or from querying.
  const Case cases[] = {
      {"RegOpenKeyExA=1016", {"query", kKey},
       "ERROR: An I/O operation of the registry failed.\n"},
      {"RegSetValueExW=1009", {"add", kKey, "/v", "w", "/d", "x", "/f"},
       "ERROR: The registry database is damaged.\n"},
      {"RegEnumValueW#1=14", {"query", kKey},
       "ERROR: There is not enough memory to finish this operation.\n"},
      {"RegSetValueExW=1013", {"add", kKey, "/v", "w", "/d", "x", "/f"}, "ERROR: The registry key could not be written.\n"},
      {"RegSetValueExW=112", {"add", kKey, "/v", "w", "/d", "x", "/f"},
       "ERROR: There is not enough space left on the disk.\n"},
      {"RegQueryValueExW=1016", {"query", kKey, "/v", "v"},
       "ERROR: An I/O operation of the registry failed.\n"},
      {"RegQueryValueExW#2=14", {"query", kKey, "/v", "V"},
       "ERROR: There is not enough memory to finish this operation.\n"},
      {"RegConnectRegistryA=53", {"query", "\\\\TESTBOX\\HKLM\\SOFTWARE"}, "ERROR: The network path was not found.\n"},
      {"RegDeleteKeyA=5", {"delete", kKey, "/f"}, "ERROR: Access is denied.\n"},
  };
  for (const Case& c : cases) {
    RunOptions o;
    o.env = {{"NT_FAULTS", c.faults}};
    RunResult r = ntreg(m, c.args, o);
    EXPECT_EQ(r.exit_code, 1) << c.faults;
    EXPECT_EQ(r.err, c.err) << c.faults;
  }
  // v alone is left, so neither a failed add stored w nor a failed delete took v away.
  EXPECT_EQ(reg::values("SOFTWARE\\Veltra\\Tool", m.root()).size(), 1u);
  // /v asks the registry for the one value: it walks no values.
  RunOptions o;
  // Makes both enumeration functions fail. The query can then succeed only if it asks for the
  // value by name, and it prints that name as typed, V.
  o.env = {{"NT_FAULTS", "RegEnumValueW=14,RegEnumValueA=14"}};
  RunResult r = ntreg(m, {"query", kKey, "/v", "V"}, o);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "\nHKEY_LOCAL_MACHINE\\SOFTWARE\\Veltra\\Tool\n    V    REG_SZ    x\n\n");
}

TEST(Ntreg, HelpAndMissingMachine) {
  Machine m;
  RunResult r = ntreg(m, {"--help"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_NE(r.out.find("Usage: ntreg COMMAND"), std::string::npos);
  // Help is checked at the start of the output, so nothing may be printed before the usage line.
  for (const char* command : {"query", "add", "delete", "export", "import"}) {
    r = ntreg(m, {command, "--help"});
    EXPECT_EQ(r.exit_code, 0) << command;
    EXPECT_EQ(r.out.rfind(std::string("Usage: ntreg ") + command, 0), 0u) << command;
  }
  EXPECT_EQ(ntreg(m, {}).exit_code, 1);
  r = ntreg(m, {"frobnicate"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err.rfind("ERROR: Unknown command \"frobnicate\".\n", 0), 0u);
  nt::test::TempDir empty;
  RunOptions o;
  o.env = {{"NT_ROOT", empty.path().string()}};
  // Calls the program directly with NT_ROOT set to an empty directory, so the machine check has
  // nothing to accept. The error has to name that directory, which tells the user where it looked.
  r = nt::test::run({nt::test::bin("ntreg").string(), "query", "HKLM"}, o);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.err.find(empty.path().string()), std::string::npos) << r.err;
}

}  // namespace

namespace {

// The UTF-16LE bytes of a string value with its terminating NUL.
std::string sz_bytes(std::u16string_view text) { return le_bytes(std::u16string(text) + u'\0'); }

}  // namespace

// A REGEDIT4 file is 8-bit text of the machine's ANSI code page: the same
// bytes mean Cyrillic on a 1251 machine, and export writes them back.
TEST(Ntreg, Regedit4IsTextOfTheMachinesCodePage) {
  // The text is fixed while the code page varies. The list is 8-bit text with one-byte NULs, so
  // its 5 bytes become 5 UTF-16 units, 10 bytes in the store.
  const std::string file_text =
      "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\\xcf\xf0\xee\xe1\xe0]\r\n"
      "\"\xc8\xec\xff\"=\"\xd2\xe5\xf1\xf2 \x88\"\r\n"
      "\"List\"=hex(7):e0,00,e1,00,00\r\n\r\n";
  struct Case {
    const char* code_page;
    std::string key;  // below SOFTWARE, as UTF-8
    std::u16string name, data;
  } cases[] = {
      {"1251", "\xd0\x9f\xd1\x80\xd0\xbe\xd0\xb1\xd0\xb0", u"\u0418\u043c\u044f", u"\u0422\u0435\u0441\u0442 \u20ac"},
      {"1252", "\xc3\x8f\xc3\xb0\xc3\xae\xc3\xa1\xc3\xa0", u"\u00c8\u00ec\u00ff", u"\u00d2\u00e5\u00f1\u00f2 \u02c6"},
  };
  for (const Case& c : cases) {
    Machine m({"--code-page", c.code_page});
    auto file = m.root() / "in.reg";
    nt::test::write_file(file, file_text);
    RunResult r = ntreg(m, {"import", file.string()});
    ASSERT_EQ(r.exit_code, 0) << c.code_page << ": " << r.err;
    const std::string key = "SOFTWARE\\" + c.key;
    auto value = reg::get_value(key, nt::to_utf8(c.name), m.root());
    ASSERT_TRUE(value) << c.code_page;
    EXPECT_EQ(std::string(value->data.begin(), value->data.end()), sz_bytes(c.data)) << c.code_page;
    auto list = reg::get_value(key, "List", m.root());
    ASSERT_TRUE(list) << c.code_page;
    // The comparison goes through std::string because code_page is a char pointer, and == on
    // pointers would compare addresses. The length 5 keeps the NULs inside the list.
    std::u16string items = c.code_page == std::string("1251") ? std::u16string(u"\u0430\0\u0431\0\0", 5)
                                                               : std::u16string(u"\u00e0\0\u00e1\0\0", 5);
    EXPECT_EQ(std::string(list->data.begin(), list->data.end()), le_bytes(items)) << c.code_page;
    // Each machine writes its own reading back to the bytes it came from, which holds only if
    // export uses the same code page as import.
    EXPECT_EQ(export_text(m, "HKLM\\" + key, {"/regedit4"}), file_text) << c.code_page;
  }
}

// Text the machine's ANSI code page cannot write is refused, and the file
// that was there stays as it was; a double-byte character cut short is no
// text of code page 932.
TEST(Ntreg, Regedit4RefusesWhatTheCodePageCannotCarry) {
  Machine m;
  auto file = m.root() / "out.reg";
  nt::test::write_file(file, "before");
  // sz_bytes makes a temporary for the pointer and another for the size. Both last until the full
  // expression ends, so the pointer is valid during the call.
  ASSERT_TRUE(reg::set_value("SOFTWARE\\Greek", "Name", REG_SZ, sz_bytes(u"\u03a9mega").data(),
                             sz_bytes(u"\u03a9mega").size(), m.root()));
  RunResult r = ntreg(m, {"export", "HKLM\\SOFTWARE\\Greek", file.string(), "/y", "/regedit4"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.err.find("holds text that the ANSI code page cannot write"), std::string::npos) << r.err;
  EXPECT_EQ(nt::test::read_file(file), "before");

  // The same value as above: page 1253 has the capital omega and writes it as the single byte d9,
  // so the refusal depends on the machine and not on the value.
  Machine greek({"--code-page", "1253"});
  ASSERT_TRUE(reg::set_value("SOFTWARE\\Greek", "Name", REG_SZ, sz_bytes(u"\u03a9mega").data(),
                             sz_bytes(u"\u03a9mega").size(), greek.root()));
  EXPECT_EQ(export_text(greek, "HKLM\\SOFTWARE\\Greek", {"/regedit4"}),
            "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Greek]\r\n\"Name\"=\"\xd9mega\"\r\n\r\n");

  Machine japanese({"--code-page", "932"});
  auto in = japanese.root() / "in.reg";
  // In page 932 the byte 81 opens a two-byte character. In the first text a NUL follows it inside
  // a hex list; in the second the line ends there. That second line also lacks its ], yet the code
  // page error is the one reported, so the text is decoded before its syntax is looked at.
  const struct {
    std::string text, reason;
  } bad[] = {
      {"REGEDIT4\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\New]\n\"a\"=hex(2):41,81,00\n",
       "line 3: the bytes of a string are not text of the ANSI code page"},
      {"REGEDIT4\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\N\x81\n", "line 2: the line is not text of the ANSI code page"},
  };
  for (const auto& c : bad) {
    nt::test::write_file(in, c.text);
    r = ntreg(japanese, {"import", in.string()});
    EXPECT_EQ(r.exit_code, 1) << c.reason;
    EXPECT_EQ(r.err, "ERROR: " + in.string() + ", " + c.reason + ". Nothing was imported.\n");
    // The first bad file names New in a correct key line before the error, so this shows that the
    // key was not created on the way.
    EXPECT_FALSE(reg::key_exists("SOFTWARE\\New", japanese.root()));
  }
  // "表" (0x95 0x5C): its trail byte is a backslash, and stays part of the name.
  nt::test::write_file(in, "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\\x95\x5c]\r\n\"\x95\x5c\"=\"\x95\x5c\"\r\n\r\n");
  r = ntreg(japanese, {"import", in.string()});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // Had the bytes been split or unescaped before decoding, the trail byte 5c would have counted as
  // a key separator or as an escape before the closing quote. Key, value name and data must each
  // come back as the one character U+8868.
  auto value = reg::get_value("SOFTWARE\\\xe8\xa1\xa8", "\xe8\xa1\xa8", japanese.root());
  ASSERT_TRUE(value);
  EXPECT_EQ(std::string(value->data.begin(), value->data.end()), sz_bytes(u"\u8868"));
}
