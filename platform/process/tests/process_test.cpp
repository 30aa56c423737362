// Starting programs: Windows command-line splitting, the machine's program
// map, Windows path arguments, process handles. Nothing goes through a shell.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/faults.h"
#include "core/settings.h"
#include "process/command_line.h"
#include "env.h"
#include "testkit.h"
#include "windows.h"
#include "last_error.h"

namespace {

namespace fs = std::filesystem;
using Args = std::vector<std::string>;

// The lines are C++ literals, so each pair of backslashes here is one in the command line: the
// 2n+1 row really holds three and a quote, which gives one backslash and a literal quote.
TEST(CommandLine, SplitsAsWindowsProgramsDo) {
  struct Row {
    const char* line;
    Args args;
  } rows[] = {
      {"notepad C:\\boot.ini", {"notepad", "C:\\boot.ini"}},
      {"  prog   x  ", {"prog", "x"}},
      {"\"C:\\Program Files\\x.exe\" a b", {"C:\\Program Files\\x.exe", "a", "b"}},
      {"C:\\dir\\\\prog x", {"C:\\dir\\\\prog", "x"}},  // the program name keeps its backslashes
      {"prog \"a b\" c", {"prog", "a b", "c"}},
      {"prog a\\\\\\\"b", {"prog", "a\\\"b"}},         // 2n+1 backslashes and a quote: n and a quote
      {"prog \"a\\\\\" b", {"prog", "a\\", "b"}},       // 2n backslashes and a quote: n, quote ends
      {"prog a\\\\b", {"prog", "a\\\\b"}},              // backslashes elsewhere stay
      {"prog \"a\"\"b\"", {"prog", "a\"b"}},             // "" inside quotes is a quote
      {"prog \"\" x", {"prog", "", "x"}},
      {"prog a\"b c\"d", {"prog", "ab cd"}},
      {"", {}},
  };
  for (const Row& row : rows) EXPECT_EQ(nt::process::split_command_line(row.line), row.args) << row.line;
}

TEST(CommandLine, QuotedArgumentsSplitBackUnchanged) {
  const char* args[] = {"plain", "", "a b", "tab\there", "a\"b", "a\\\"b", "ends\\", "ends\\\\ x\\",
                        "\"", "\\\\server\\share", "C:\\Program Files\\", "line\nbreak", "\"\""};
  for (const char* arg : args) {
    std::string quoted = nt::process::quote_argument(arg);
    // The leading "prog" puts the argument past the program name, which follows other backslash
    // rules. The trailing "next" catches a closing quote that a final backslash has escaped, as
    // the two words would then run together.
    EXPECT_EQ(nt::process::split_command_line("prog " + quoted + " next"), (Args{"prog", arg, "next"}))
        << arg << " as " << quoted;
  }
  // Quotes are added only where they are needed, so a simple argument stays readable.
  EXPECT_EQ(nt::process::quote_argument("plain"), "plain");
  EXPECT_EQ(nt::process::quote_argument("a b"), "\"a b\"");
}

// Gives each test a machine of its own, with a recording program as the user's editor. That
// program leaves its arguments in the record file, one per line, so a test can see exactly what
// was started.
class Programs : public ::testing::Test {
 protected:
  void SetUp() override {
    env.set("NT_ROOT", m.root().string());
    env.set("NT_NETWORK", m.network().string());
    env.set("NT_TEST_RECORD", record().string());
    env.set("VISUAL", RECORD_ARGS);
    env.unset("EDITOR");
    env.unset("NT_FAULTS");
    // Two names with predictable behaviour: "fail" ends at once with exit code 1, and "sleeper"
    // runs for as many seconds as its argument says.
    nt::machine::set_setting("programs", "fail", "/bin/false");
    nt::machine::set_setting("programs", "sleeper", "sleep");
  }
  fs::path record() const { return tmp.path() / "record.txt"; }
  // An empty result also covers a missing file, so a program that never ran fails a check instead
  // of throwing.
  std::string recorded() { return fs::exists(record()) ? nt::test::read_file(record()) : std::string(); }

  // Members are destroyed in reverse order, so the environment is restored before the directories
  // it points to are given up.
  nt::test::Machine m;
  nt::test::TempDir tmp;
  nt::test::EnvGuard env;  // what the test set is undone when the fixture goes
};

// EDITOR counts when VISUAL is empty or names a missing file. The calc row shows that the editor
// does not stand in for other unknown programs.
TEST_F(Programs, NotepadIsTheUsersEditor) {
  struct Row {
    const char* visual;
    const char* editor;
    const char* name;
    bool found;
  } rows[] = {
      {RECORD_ARGS, nullptr, "notepad", true},
      {RECORD_ARGS, nullptr, "NOTEPAD.EXE", true},
      {RECORD_ARGS, nullptr, "C:\\WINNT\\notepad.exe", true},
      {nullptr, RECORD_ARGS, "notepad", true},
      {"", RECORD_ARGS, "notepad", true},
      {"/no/such/editor", RECORD_ARGS, "notepad", true},  // an editor that is not there is passed over
      {RECORD_ARGS, nullptr, "calc", false},
  };
  for (const Row& row : rows) {
    env.set("VISUAL", row.visual);
    env.set("EDITOR", row.editor);
    nt::process::Program program;
    DWORD error = nt::process::find_program(row.name, program);
    EXPECT_EQ(error == 0, row.found) << row.name;
    if (row.found) {
      ASSERT_FALSE(program.argv.empty());
      EXPECT_EQ(program.argv[0], RECORD_ARGS) << row.name;
      EXPECT_TRUE(program.uses_terminal);
    } else {
      EXPECT_EQ(error, static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    }
  }
  // Words of VISUAL are the editor's own arguments.
  env.set("VISUAL", (std::string(RECORD_ARGS) + " --wait").c_str());
  nt::process::Program program;
  ASSERT_EQ(nt::process::find_program("notepad", program), 0u);
  EXPECT_EQ(program.argv, (Args{RECORD_ARGS, "--wait"}));
}

TEST_F(Programs, WindowsPathArgumentsBecomeHostPaths) {
  nt::test::write_file(m.host("C:\\boot.ini"), "x");
  struct Row {
    const char* arg;
    fs::path host;  // empty: passed unchanged
  } rows[] = {
      {"C:\\BOOT.INI", m.host("C:\\boot.ini")},
      {"c:/boot.ini", m.host("C:\\boot.ini")},
      {"C:\\..\\..\\boot.ini", m.host("C:\\boot.ini")},  // never above the drive's root
      {"notes.txt", {}},
      {"-x", {}},
  };
  for (const Row& row : rows) {
    std::string host = nt::process::host_argument(row.arg);
    if (row.host.empty()) {
      EXPECT_EQ(host, row.arg);
    } else {
      // Compares the files themselves and not the spelling of their paths. The existence check
      // comes first because equivalent() can throw on a missing file.
      EXPECT_TRUE(fs::exists(host) && fs::equivalent(host, row.host)) << row.arg << " -> " << host;
    }
  }
}

TEST_F(Programs, WinExecStartsTheEditorWithHostPathsAndNoShell) {
  nt::test::write_file(m.host("C:\\boot.ini"), "x");
  // The editor uses the terminal, so WinExec waits for it and the record is complete when the call
  // returns.
  EXPECT_EQ(WinExec("notepad C:\\boot.ini", SW_SHOWNORMAL), 33u);
  std::string first = recorded();
  ASSERT_FALSE(first.empty());
  // The last character is the newline that ends the recorded argument, not part of the path.
  EXPECT_TRUE(fs::equivalent(first.substr(0, first.size() - 1), m.host("C:\\boot.ini"))) << first;

  // Without this, the next check could be reading the record of the first run.
  fs::remove(record());
  fs::path marker = tmp.path() / "marker";
  // A shell would run touch twice here. Split on blanks alone, the line gives five plain
  // arguments, the last being the marker path with the closing parenthesis attached.
  std::string line = "notepad ; touch " + marker.string() + " $(touch " + marker.string() + ")";
  EXPECT_EQ(WinExec(line.c_str(), SW_SHOWNORMAL), 33u);
  EXPECT_EQ(recorded(), ";\ntouch\n" + marker.string() + "\n$(touch\n" + marker.string() + ")\n");
  EXPECT_FALSE(fs::exists(marker)) << "nothing was run through a shell";
nt::test::arm_last_error();

  EXPECT_EQ(WinExec("nosuchprogram x", SW_SHOWNORMAL), static_cast<UINT>(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  // The injected code 8 is not above 31, so WinExec returns it as it is.
  env.set("NT_FAULTS", "WinExec=8");
  EXPECT_EQ(WinExec("notepad", SW_SHOWNORMAL), 8u);
}

TEST_F(Programs, ProcessHandlesWaitAndGiveTheExitCode) {
  STARTUPINFOA si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  // CreateProcessA takes its command line as a non-const pointer, hence arrays and not literals.
  char fail[] = "fail";
  ASSERT_TRUE(CreateProcessA(nullptr, fail, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) << GetLastError();
  EXPECT_EQ(WaitForSingleObject(pi.hProcess, INFINITE), static_cast<DWORD>(WAIT_OBJECT_0));
  DWORD code = 0;
  ASSERT_TRUE(GetExitCodeProcess(pi.hProcess, &code));
  EXPECT_EQ(code, 1u);
  // Both handles share one child whose end is already known, so even a wait of 0 ms succeeds.
  EXPECT_EQ(WaitForSingleObject(pi.hThread, 0), static_cast<DWORD>(WAIT_OBJECT_0));
  EXPECT_TRUE(CloseHandle(pi.hThread));
  EXPECT_TRUE(CloseHandle(pi.hProcess));

  char sleeper[] = "sleeper 1";
  ASSERT_TRUE(CreateProcessA(nullptr, sleeper, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
  // The program sleeps for a second, far longer than the 10 ms wait, so it is still running for
  // the next two checks.
  EXPECT_EQ(WaitForSingleObject(pi.hProcess, 10), static_cast<DWORD>(WAIT_TIMEOUT));
  ASSERT_TRUE(GetExitCodeProcess(pi.hProcess, &code));
  EXPECT_EQ(code, static_cast<DWORD>(STILL_ACTIVE));
  EXPECT_TRUE(TerminateProcess(pi.hProcess, 5));
  EXPECT_EQ(WaitForSingleObject(pi.hProcess, INFINITE), static_cast<DWORD>(WAIT_OBJECT_0));
  ASSERT_TRUE(GetExitCodeProcess(pi.hProcess, &code));
  // The requested code replaces the one that a death by signal would otherwise give.
  EXPECT_EQ(code, 5u);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);

  char missing[] = "nosuchprogram";
  nt::test::arm_last_error();
  EXPECT_FALSE(CreateProcessA(nullptr, missing, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  nt::test::arm_last_error();
  // "fail" itself can be found, so the error can only come from the directory, which is checked
  // before anything is started.
  EXPECT_FALSE(CreateProcessA(nullptr, fail, nullptr, nullptr, FALSE, 0, nullptr, "C:\\NoSuchDir", &si, &pi));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DIRECTORY));
  nt::test::arm_last_error();
  // The output pointer is valid here, which leaves the handle as the only reason to fail.
  EXPECT_FALSE(GetExitCodeProcess(reinterpret_cast<HANDLE>(0x1234), &code));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

// A program that is there but cannot be started gives the code Windows gives:
// one being written is in use, one that is no program has a bad format.
TEST_F(Programs, ProgramsThatCannotStartGiveTheirReason) {
  fs::path busy = tmp.path() / "busy";
  fs::path junk = tmp.path() / "junk";
  nt::test::write_file(junk, "not a program\n");
  // A copy of a working program, so that the open writer is the only thing that stops it from
  // starting.
  fs::copy_file("/bin/true", busy);
  // Without execute permission the start would fail for lack of access, before the file's format
  // mattered.
  fs::permissions(junk, fs::perms::owner_all);
  // "r+" opens for writing without emptying the file. The host refuses to execute a file that is
  // open for writing, so the writer must stay open until the loop is done.
  FILE* writer = std::fopen(busy.c_str(), "r+");  // held open for writing while it is started
  ASSERT_NE(writer, nullptr);
  nt::machine::set_setting("programs", "busy", busy.string());
  nt::machine::set_setting("programs", "junk", junk.string());
  struct Row {
    const char* line;
    DWORD error;
  } rows[] = {
      {"busy", ERROR_SHARING_VIOLATION},
      {"junk", ERROR_BAD_EXE_FORMAT},
  };
  for (const Row& row : rows) {
    STARTUPINFOA si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    std::string line = row.line;
    nt::test::arm_last_error();
    EXPECT_FALSE(CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) << row.line;
    EXPECT_EQ(GetLastError(), row.error) << row.line;
  }
  std::fclose(writer);
}

}  // namespace
