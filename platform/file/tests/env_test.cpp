// The environment, the computer name and the command line, seen by a program
// that runs on a machine.
#include "fixture.h"
#include "registry/internal.h"

namespace nt::test {
namespace {

// The helper program these tests start; each argument after its name is one command, and the tests
// compare what it prints.
std::filesystem::path probe() { return build_dir() / "tests" / "file_probe"; }

class ProgramTest : public ::testing::Test {
 protected:
  RunResult run(const std::vector<std::string>& args, RunOptions extra = {}) const {
    std::vector<std::string> argv = {probe().string()};
    argv.insert(argv.end(), args.begin(), args.end());
    // The probe sees only what the machine adds, not this host's own variables of these names.
    extra.unset.insert(extra.unset.end(), {"SystemRoot", "windir", "OS", "TEMP", "TMP", "ComSpec",
                                           "PROCESSOR_ARCHITECTURE", "NUMBER_OF_PROCESSORS"});
    // Options given by a test are handed to the machine, which supplies the settings that point
    // the program at it.
    return nt::test::run(argv, m.options(std::move(extra)));
  }
  Machine m;
};

// Host values win over the machine's, and names ignore case. With SystemRoot set to D:\NT, windir
// follows it because its registry value refers to %SystemRoot%; unsetting SystemRoot inside the
// running program comes too late to affect windir. Error 203 is ERROR_ENVVAR_NOT_FOUND. The
// lengths printed by expand include the terminator: C:\WINNTWindows_NT has 18 characters and
// reports 19.
TEST_F(ProgramTest, SystemEnvironmentFillsWhatTheHostLeavesUnset) {
  struct Case {
    std::vector<std::pair<std::string, std::string>> host;
    std::vector<std::string> args;
    std::string out;
  } cases[] = {
      {{}, {"get:SystemRoot", "get:windir", "get:OS", "get:TEMP"},
       "SystemRoot=C:\\WINNT\nwindir=C:\\WINNT\nOS=Windows_NT\nTEMP=C:\\WINNT\\TEMP\n"},
      {{}, {"get:SYSTEMROOT", "get:WinDir"}, "SYSTEMROOT=C:\\WINNT\nWinDir=C:\\WINNT\n"},
      {{{"SystemRoot", "D:\\NT"}}, {"get:SystemRoot", "get:windir"}, "SystemRoot=D:\\NT\nwindir=D:\\NT\n"},
      {{{"OS", "host"}}, {"get:OS"}, "OS=host\n"},
      {{}, {"get:NoSuchVariable"}, "NoSuchVariable not set (203)\n"},
      {{}, {"unset:systemroot", "get:SystemRoot", "get:windir"},
       "unset systemroot: 1\nSystemRoot not set (203)\nwindir=C:\\WINNT\n"},
      {{}, {"set:Fresh=1", "get:FRESH", "set:fresh=2", "get:Fresh"}, "set Fresh: 1\nFRESH=1\nset fresh: 1\nFresh=2\n"},
      {{}, {"expand:%SystemRoot%\\x;%NOPE%;%%;50%"}, "C:\\WINNT\\x;%NOPE%;%%;50% (25)\n"},
      {{}, {"expand:%windir%%OS%"}, "C:\\WINNTWindows_NT (19)\n"},
  };
  for (const Case& c : cases) {
    RunOptions o;
    o.env = c.host;
    RunResult r = run(c.args, o);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.exit_code, 0);
  }
}

TEST_F(ProgramTest, DeletingTheMachineValueUndefinesTheVariable) {
  ASSERT_TRUE(nt::registry::delete_value("SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment",
                                         "SystemRoot", m.root()));
  // With nothing to expand it from, windir keeps the literal reference.
  EXPECT_EQ(run({"get:SystemRoot", "get:windir"}).out, "SystemRoot not set (203)\nwindir=%SystemRoot%\n");
}

TEST_F(ProgramTest, ComputerNameAndCommandLine) {
  EXPECT_EQ(run({"computer"}).out, "computer TESTBOX (7)\n");
  RunResult r = run({"cmdline", "a b", "c\"d", "e\\", "f g\\"});
  // The command line shows the program by its host path on drive Z:, so the expected text is the
  // canonical path with its slashes turned round.
  std::string program = std::filesystem::canonical(probe()).string();
  for (char& c : program)
    if (c == '/') c = '\\';
  EXPECT_EQ(r.out, "Z:" + program + " cmdline \"a b\" \"c\\\"d\" e\\ \"f g\\\\\"\n");
}

TEST_F(ProgramTest, FaultsReachAProgramsFileCalls) {
  write_file(m.host("C:\\a.txt"), "a");
  RunOptions o;
  // Fails only the second CopyFileA call, with error 32; the first and third go through.
  o.env = {{"NT_FAULTS", "CopyFileA#2=32"}};
  RunResult r = run({"copy:C:\\a.txt|C:\\b.txt", "copy:C:\\a.txt|C:\\c.txt", "copy:C:\\a.txt|C:\\d.txt"}, o);
  EXPECT_EQ(r.out, "copied\ncopy failed 32\ncopied\n");
  EXPECT_FALSE(std::filesystem::exists(m.host("C:\\c.txt")));
}

TEST_F(ProgramTest, AMissingMachineIsNamedOnStandardError) {
  TempDir empty;
  RunOptions o;
  o.env = {{"NT_ROOT", empty.path().string()}};
  // Calls the free function, since the fixture's run would add the options of its valid machine.
  // Three calls fail, yet the message is expected once.
  RunResult r = nt::test::run({probe().string(), "attr:C:\\WINNT", "attr:C:\\", "computer"}, o);
  EXPECT_EQ(r.out, "attr failed 3\nattr failed 3\ncomputer failed 3\n");
  EXPECT_EQ(r.err, "NT_ROOT names " + empty.path().string() +
                       ", which holds no machine. Create one there with \"ntsys init\" (or unset NT_ROOT to use "
                       "the default machine).\n");
}

TEST_F(ProgramTest, TheDefaultMachineIsMadeOnFirstUse) {
  TempDir data;
  RunOptions o;
  o.unset = {"NT_ROOT", "NT_NETWORK"};
  // Keeps the new default machine inside the temporary directory instead of the user's own data
  // directory.
  o.env = {{"XDG_DATA_HOME", data.path().string()}};
  RunResult r = nt::test::run({probe().string(), "attr:C:\\WINNT\\system32", "computer"}, o);
  // 10 is FILE_ATTRIBUTE_DIRECTORY in hexadecimal.
  EXPECT_EQ(r.out, "attr 10\ncomputer DEFAULT (7)\n");
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(std::filesystem::is_directory(data.path() / "veltra-nt" / "default" / "dosdevices"));
}

}  // namespace
}  // namespace nt::test
