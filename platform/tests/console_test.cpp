// What a console program's bytes become: into a pipe they stay as written;
// on a terminal they are shown as text of the console output code page (the
// machine's OEM code page until the program chooses another).
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "testkit.h"

namespace {

// Runs the probe on a pseudo terminal whose locale is UTF-8; returns what the terminal received.
std::string on_terminal(const nt::test::Machine& machine, const std::vector<std::string>& args) {
  int master = -1;
  winsize ws{};
  ws.ws_col = 80;
  ws.ws_row = 24;
  pid_t pid = forkpty(&master, nullptr, nullptr, &ws);
  if (pid < 0) return "forkpty failed";
  if (pid == 0) {
    for (const auto& [name, value] : machine.options().env) setenv(name.c_str(), value.c_str(), 1);
    setenv("LC_ALL", "C.UTF-8", 1);
    std::vector<char*> argv{const_cast<char*>(CONSOLE_PROBE)};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(CONSOLE_PROBE, argv.data());
    _exit(127);
  }
  std::string screen;
  char buf[4096];
  pollfd p{master, POLLIN, 0};
  while (poll(&p, 1, 5000) > 0) {
    ssize_t n = read(master, buf, sizeof buf);
    if (n <= 0) break;  // EIO once the program has gone
    screen.append(buf, static_cast<size_t>(n));
  }
  int status = 0;
  waitpid(pid, &status, 0);
  close(master);
  return screen;
}

nt::test::RunResult through_pipes(const nt::test::Machine& machine, const std::vector<std::string>& args) {
  std::vector<std::string> argv{CONSOLE_PROBE};
  argv.insert(argv.end(), args.begin(), args.end());
  return nt::test::run(argv, machine.options());
}

// "café" in code page 437 (é is 0x82) and 1252 (0xE9), "résumé" as the host types it.
const std::vector<std::string> kWestern = {"getcp", "out:636166820a", "err:82", "cp:1252", "out:636166e90a",
                                           "hex:r\xC3\xA9sum\xC3\xA9"};

TEST(Console, PipesGetTheProgramsBytes) {
  nt::test::Machine machine;
  nt::test::RunResult r = through_pipes(machine, kWestern);
  EXPECT_EQ(r.exit_code, 0);
  // main() got its argument in the ANSI code page (1252): r é s u m é.
  EXPECT_EQ(r.out, "getcp 437\ncaf\x82\ncp 1\ncaf\xE9\n72e973756de9\n");
  EXPECT_EQ(r.err, "\x82");
  // So does the command line: the host's UTF-8 argument is "résumé" in 1252.
  r = through_pipes(machine, {"cmdline", "r\xC3\xA9sum\xC3\xA9"});
  EXPECT_NE(r.out.find(" cmdline r\xE9sum\xE9\n"), std::string::npos) << r.out;
}

TEST(Console, ArgumentsInADoubleByteCodePage) {
  nt::test::Machine machine({"--code-page", "932"});
  // The host's UTF-8 "表示" reaches main() as 0x95 0x5C 0x8E 0xA6, the
  // machine's code page read before main() begins, and so does the command line.
  nt::test::RunResult r = through_pipes(machine, {"hex:\xE8\xA1\xA8\xE7\xA4\xBA"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "955c8ea6\n");
  r = through_pipes(machine, {"cmdline", "\xE8\xA1\xA8\xE7\xA4\xBA"});
  EXPECT_NE(r.out.find(" cmdline \x95\x5C\x8E\xA6\n"), std::string::npos) << r.out;
}

TEST(Console, TerminalShowsTheConsoleCodePage) {
  nt::test::Machine machine;
  std::string screen = on_terminal(machine, kWestern);
  // 0x82 is é in 437, the machine's OEM code page; after SetConsoleOutputCP(1252), 0xE9 is.
  EXPECT_EQ(screen, "getcp 437\r\ncaf\xC3\xA9\r\n\xC3\xA9" "cp 1\r\ncaf\xC3\xA9\r\n72e973756de9\r\n");
}

TEST(Console, DoubleByteCharactersSplitBetweenWrites) {
  nt::test::Machine machine({"--code-page", "932"});
  // 表 is 0x95 0x5C in 932; its two bytes reach the terminal in two writes.
  // The last line needs no line end to be shown.
  std::string screen = on_terminal(machine, {"getcp", "out:95", "flush", "out:5c0a", "out:955c"});
  EXPECT_EQ(screen, "getcp 932\r\n\xE8\xA1\xA8\r\n\xE8\xA1\xA8");
  nt::test::RunResult r = through_pipes(machine, {"out:95", "flush", "out:5c0a"});
  EXPECT_EQ(r.out, "\x95\x5C\n");
}

}  // namespace
