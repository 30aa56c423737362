// umswitch as an administrator runs it: on a machine made by `ntsys init`,
// every output on standard error compared byte for byte, the value checked
// with `ntreg query`.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testkit.h"

namespace fs = std::filesystem;

namespace {

const std::string kKey = "HKLM\\SOFTWARE\\Veltra\\Compatibility";
const std::string kHelp =
    "UMSWITCH                - enable or disable long server names in User Manager\n"
    "            [/Q]        - query current setting\n"
    "            [/ENABLE]   - enable long server names in User Manager\n"
    "            [/DISABLE]  - disable long server names in User Manager\n"
    "            [/?]        - display help message\n";
const std::string kInvalid = "Invalid parameter(s)\n" + kHelp;
const std::string kEnabled = "Long server names in User Manager currently ENABLED\n";
const std::string kDisabled = "Long server names in User Manager currently DISABLED\n";
const std::string kDenied = "Access denied to modify registry key\n";

enum class Seed { Fresh, One, Zero, NoKey };
// The value afterwards: "" = no value, "-" = no key, else ntreg's data column.
const char* const kNoValue = "";
const char* const kNoKey = "-";

std::string value_of(const nt::test::Machine& m) {
  nt::test::RunResult key = m.ntreg({"query", kKey});
  if (key.exit_code != 0) return kNoKey;
  nt::test::RunResult r = m.ntreg({"query", kKey, "/v", "UsrMgrAllowLongServerNames"});
  if (r.exit_code != 0) return kNoValue;
  size_t at = r.out.find("REG_DWORD");
  if (at == std::string::npos) return "?" + r.out;
  std::string data = r.out.substr(at + 9);
  data.erase(0, data.find_first_not_of(' '));
  return data.substr(0, data.find_first_of("\r\n"));
}

void seed(const nt::test::Machine& m, Seed s) {
  switch (s) {
    case Seed::Fresh: break;
    case Seed::One:
    case Seed::Zero:
      ASSERT_EQ(m.ntreg({"add", kKey, "/v", "UsrMgrAllowLongServerNames", "/t", "REG_DWORD", "/d",
                         s == Seed::One ? "1" : "0", "/f"})
                    .exit_code,
                0);
      break;
    case Seed::NoKey: ASSERT_EQ(m.ntreg({"delete", kKey, "/f"}).exit_code, 0); break;
  }
}

TEST(Umswitch, FreshMachineHasTheKeyWithoutTheValue) {
  nt::test::Machine m;
  EXPECT_EQ(value_of(m), kNoValue);
}

struct Case {
  std::vector<std::string> args;
  Seed seed;
  bool restricted;
  std::string err;
  int exit_code;
  std::string value;
};

TEST(Umswitch, EdgeCases) {
  const Case cases[] = {
      {{}, Seed::Fresh, false, kHelp, 0, kNoValue},
      {{"/q"}, Seed::One, false, kEnabled, 0, "0x1"},
      {{"/q"}, Seed::Zero, false, kDisabled, 0, "0x0"},
      {{"/q"}, Seed::Fresh, false, kDisabled, 0, kNoValue},
      {{"/q"}, Seed::NoKey, false, kDisabled, 0, kNoKey},
      {{"/enable"}, Seed::Fresh, false, kEnabled, 0, "0x1"},
      {{"/disable"}, Seed::One, false, kDisabled, 0, "0x0"},
      {{"/enable", "/disable"}, Seed::Fresh, false, kDisabled, 0, "0x0"},
      {{"/disable", "/enable", "/q"}, Seed::One, false, kDisabled, 0, "0x0"},
      {{"/enable"}, Seed::Zero, true, kDenied, 0, "0x0"},
      {{"/enable", "/q"}, Seed::Zero, true, kDisabled, 0, "0x0"},
      {{"/disable", "/q"}, Seed::One, true, kEnabled, 0, "0x1"},
      {{"/enable"}, Seed::NoKey, false, kDenied, 0, kNoKey},  // the key is never created
      {{"/disable"}, Seed::NoKey, true, kDenied, 0, kNoKey},
      {{"/enable", "/q"}, Seed::NoKey, false, kDisabled, 0, kNoKey},
      {{"/q"}, Seed::One, true, kEnabled, 0, "0x1"},  // reading needs no administrator
      {{"/q", "/q"}, Seed::One, false, kInvalid, 1, "0x1"},
      {{"/enable", "-ENABLE"}, Seed::Fresh, false, kInvalid, 1, kNoValue},
      {{"/x"}, Seed::Fresh, false, kInvalid, 1, kNoValue},
      {{"on"}, Seed::Fresh, false, kInvalid, 1, kNoValue},
      {{"/?", "/x"}, Seed::Fresh, false, kHelp, 0, kNoValue},
      {{"/x", "/?"}, Seed::Fresh, false, kInvalid, 1, kNoValue},
      {{"/?", "/enable"}, Seed::Fresh, false, kHelp, 0, kNoValue},
      {{"/enable", "/?"}, Seed::Fresh, false, kHelp, 0, kNoValue},
      {{"-?"}, Seed::Fresh, false, kHelp, 0, kNoValue},
      {{"-ENABLE"}, Seed::Fresh, false, kEnabled, 0, "0x1"},
      {{"/Enable"}, Seed::Fresh, false, kEnabled, 0, "0x1"},
      {{"-Disable"}, Seed::One, false, kDisabled, 0, "0x0"},
      {{"/ena"}, Seed::Fresh, false, kInvalid, 1, kNoValue},
      {{"/q:yes"}, Seed::One, false, kEnabled, 0, "0x1"},
      {{"/enable:no"}, Seed::Fresh, false, kEnabled, 0, "0x1"},
      {{"/q\t"}, Seed::One, false, kInvalid, 1, "0x1"},  // a tab is part of the word
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args) + (c.restricted ? " restricted" : ""));
    nt::test::Machine m;
    seed(m, c.seed);
    nt::test::RunOptions options;
    if (c.restricted) options.env.push_back({"NT_TOKEN", "restricted"});
    nt::test::RunResult r = m.run("umswitch", c.args, options);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.exit_code, c.exit_code);
    EXPECT_EQ(value_of(m), c.value);
  }
}

// A value that is not a 4-byte number reads as disabled; /enable replaces it.
TEST(Umswitch, ValueOfAnotherType) {
  nt::test::Machine m;
  ASSERT_EQ(m.ntreg({"add", kKey, "/v", "UsrMgrAllowLongServerNames", "/t", "REG_SZ", "/d", "enabled", "/f"}).exit_code,
            0);
  EXPECT_EQ(m.run("umswitch", {"/q"}).err, kDisabled);
  EXPECT_EQ(m.run("umswitch", {"/enable"}).err, kEnabled);
  EXPECT_EQ(value_of(m), "0x1");
}

TEST(Umswitch, Failures) {
  struct Fault {
    std::vector<std::string> args;
    std::string faults;
    std::string err;
    int exit_code;
  } cases[] = {
      {{"/q"}, "HeapAlloc#1=8", "Error allocating memory\n", 1},
      {{"/q"}, "HeapAlloc#2=14", "Error allocating memory\n", 1},
      // A string that cannot be loaded: its line, then the system's text for the error.
      {{"/q"}, "LoadStringW=5",
       "{ErrorMessage(): LoadString failed, Error 5, (0x00000005)}\nError [5]: Access is denied.\r\n", 0},
      // Message 317 itself: straight to the fallback, which names the code.
      {{"/q"}, "LoadStringW=317",
       "{ErrorMessage(): LoadString failed, Error 317, (0x0000013D)}\n"
       "Error [317]: No text for message number 0x13d exists in the message file of System.\r\n",
       0},
      // Not in the system table: the NTDLL table.
      {{"/q"}, "LoadStringW=0xC0000022",
       "{ErrorMessage(): LoadString failed, Error -1073741790, (0xC0000022)}\n"
       "Error [3221225506]: The process asked for access that it has not been granted.\r\n",
       0},
      // In neither table.
      {{"/q"}, "LoadStringW=0x2345",
       "{ErrorMessage(): LoadString failed, Error 9029, (0x00002345)}\n"
       "Error [9029]: No text for message number 0x2345 exists in the message file of System.\r\n",
       0},
      // An insert the caller does not give gets the default " ".
      {{"/q"}, "LoadStringW=193",
       "{ErrorMessage(): LoadString failed, Error 193, (0x000000C1)}\n"
       "Error [193]:   is not a valid executable image.\r\n",
       0},
      {{"/x"}, "LoadStringW#1=5",
       "{ErrorMessage(): LoadString failed, Error 5, (0x00000005)}\nError [5]: Access is denied.\r\n" + kHelp, 1},
      // The registry fails: a write that fails is reported as 109.
      {{"/enable"}, "RegSetValueExW=5", kDenied, 0},
      {{"/enable"}, "RegOpenKeyExW#1=2", kDenied, 0},
      {{"/enable"}, "RegOpenKeyExW#2=2", kDisabled, 0},  // written, but the query cannot open the key
  };
  for (const Fault& c : cases) {
    SCOPED_TRACE(c.faults);
    nt::test::Machine m;
    nt::test::RunOptions options;
    options.env.push_back({"NT_FAULTS", c.faults});
    nt::test::RunResult r = m.run("umswitch", c.args, options);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.exit_code, c.exit_code);
  }
}

// A program path with a space: the quoted program name stays one word, so
// the arguments after it are still read.
TEST(Umswitch, ProgramPathWithSpace) {
  nt::test::Machine m;
  fs::path dir = m.network() / "Program Files";
  fs::create_directories(dir);
  fs::copy_file(nt::test::bin("umswitch"), dir / "umswitch");
  nt::test::RunResult r = nt::test::run({(dir / "umswitch").string(), "/enable"}, m.options());
  EXPECT_EQ(r.err, kEnabled);
  EXPECT_EQ(r.exit_code, 0);
}

}  // namespace
