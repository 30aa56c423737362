// sessdbg on a real terminal, as a new user meets it: started in tmux, the
// dialog appears centred, a WinStation is chosen with the keyboard, NTSD is
// turned on and off, and Done ends the program.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "testkit.h"

namespace {

namespace fs = std::filesystem;

std::string find_on_path(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string rest = path ? path : "/usr/bin:/bin";
  size_t start = 0;
  while (start <= rest.size()) {
    size_t colon = rest.find(':', start);
    std::string dir = rest.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
    fs::path candidate = fs::path(dir.empty() ? "." : dir) / name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate.string();
    if (colon == std::string::npos) break;
    start = colon + 1;
  }
  return {};
}

class Tmux {
 public:
  explicit Tmux(std::string tmux) : tmux_(std::move(tmux)), socket_("sessdbg-test-" + std::to_string(::getpid())) {}
  ~Tmux() { run({"kill-server"}); }
  nt::test::RunResult run(std::vector<std::string> args) {
    args.insert(args.begin(), {tmux_, "-L", socket_, "-f", "/dev/null"});
    return nt::test::run(args);
  }
  std::string screen() { return run({"capture-pane", "-p", "-t", "main"}).out; }
  void keys(std::vector<std::string> keys) {
    keys.insert(keys.begin(), {"send-keys", "-t", "main"});
    run(keys);
  }
  // Waits up to 10 seconds for the condition.
  bool wait_for(const std::function<bool()>& done) {
    for (int i = 0; i < 200; ++i) {
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return done();
  }

 private:
  std::string tmux_, socket_;
};

std::string line_with(const std::string& screen, const std::string& text) {
  size_t at = screen.find(text);
  if (at == std::string::npos) return {};
  size_t begin = screen.rfind('\n', at);
  begin = begin == std::string::npos ? 0 : begin + 1;
  return screen.substr(begin, screen.find('\n', at) - begin);
}

TEST(SessdbgTerminal, NewUserTurnsNtsdOnAndOffWithTheKeyboard) {
  std::string tmux_path = find_on_path("tmux");
  if (tmux_path.empty()) GTEST_SKIP() << "tmux is not installed";
  nt::test::Machine m;
  Tmux tmux(tmux_path);
  nt::test::TempDir scratch;
  fs::path status_file = scratch.path() / "status";
  std::string key = "HKLM\\System\\CurrentControlSet\\Control\\Veltra\\WinStations\\Console";
  auto execute = [&] { return m.ntreg({"query", key, "/v", "Execute"}).out; };

  nt::test::RunResult started =
      tmux.run({"new-session", "-d", "-s", "main", "-x", "100", "-y", "32", "sh", "-c", "\"$@\"; echo $? >\"$0\"",
                status_file.string(), "env", "TERM=xterm-256color", "LC_ALL=C.UTF-8", "NT_ROOT=" + m.root().string(),
                "NT_NETWORK=" + m.network().string(), nt::test::bin("sessdbg").string()});
  ASSERT_EQ(started.exit_code, 0) << started.err;
  tmux.run({"set-option", "-t", "main", "remain-on-exit", "on"});
  ASSERT_TRUE(tmux.wait_for([&] { return tmux.screen().find("Veltra Remote Debug Utility") != std::string::npos; }))
      << tmux.screen();

  // Centred: 47 x 25 cells on 100 x 32 put the frame at column 26, the title at row 3.
  std::string screen = tmux.screen();
  std::vector<std::string> lines;
  for (size_t at = 0; at < screen.size();) {
    size_t nl = screen.find('\n', at);
    lines.push_back(screen.substr(at, nl - at));
    at = nl == std::string::npos ? screen.size() : nl + 1;
  }
  ASSERT_GT(lines.size(), 3u);
  size_t title = lines[3].find("Veltra Remote Debug Utility");
  ASSERT_NE(title, std::string::npos) << screen;
  size_t column = 0;  // characters, not bytes: the frame is drawn with box characters
  for (size_t i = 0; i < title; ++i) column += (static_cast<unsigned char>(lines[3][i]) & 0xC0) != 0x80;
  EXPECT_EQ(column, 29u) << screen;
  for (const char* text : {"NTSD Settings", "WinStation", "NTSD Enabled", "NTSD Disabled", "Cross WinStation Debug",
                           "Debug Port Settings", "Modem Port", "Modem Command", "Reset Modem", "Done",
                           "Edit Boot.ini", "Clear Session Manager Flags"}) {
    EXPECT_NE(screen.find(text), std::string::npos) << text << "\n" << screen;
  }

  // Tab to the WinStation list, Down picks the first: Console, NTSD off.
  tmux.keys({"Tab", "Down"});
  ASSERT_TRUE(tmux.wait_for([&] { return line_with(tmux.screen(), "WinStation").find("Console") != std::string::npos; }))
      << tmux.screen();
  EXPECT_NE(line_with(tmux.screen(), "NTSD Disabled").find("(*) NTSD Disabled"), std::string::npos) << tmux.screen();

  // Tab to "NTSD Enabled", Space: NTSD is on.
  tmux.keys({"Tab", "Space"});
  ASSERT_TRUE(tmux.wait_for([&] { return execute().find("ntsd -d -g -G -o -p -1 winlogon.exe") != std::string::npos; }))
      << tmux.screen();
  EXPECT_NE(line_with(tmux.screen(), "NTSD Enabled").find("(*) NTSD Enabled"), std::string::npos) << tmux.screen();

  // Tab to "NTSD Disabled", Space: off again.
  tmux.keys({"Tab", "Space"});
  ASSERT_TRUE(tmux.wait_for([&] { return execute().find("Execute") == std::string::npos; })) << tmux.screen();

  // On to Done and press it: the program ends with exit code 0.
  tmux.keys({"Tab", "Tab", "Tab", "Tab"});
  tmux.keys({"Enter"});
  // The exit status comes from a shell around the program: tmux itself does not
  // always reap a pane's process in time to report it.
  ASSERT_TRUE(tmux.wait_for([&] { return !nt::test::read_file(status_file).empty(); })) << tmux.screen();
  EXPECT_EQ(nt::test::read_file(status_file), "0\n") << tmux.screen();
}

}  // namespace
