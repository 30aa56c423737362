/*
 * Checks message boxes in three settings: without a terminal, on a pseudo terminal, and with a
 * hook set inside the test process. The first two start the program named by MSGBOX_PROBE, whose
 * exit code is the answer. Without a terminal the box goes to stderr as plain text and the default
 * button is taken at once; on_terminal() instead types keys and collects what was drawn. The hook
 * test calls MessageBoxA directly and reads what the hooks recorded in shared globals.
 */
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "env.h"
#include "testkit.h"
#include "user/msgbox_hook.h"
#include "windows.h"
#include "last_error.h"

namespace {

std::string probe() { return MSGBOX_PROBE; }

// A default button number beyond the last button falls back to the first: MB_DEFBUTTON4 on Yes,
// No, Cancel answers Yes. CR LF prints as one line break, and a null caption becomes "Error". The
// invalid style 7 and the failures forced through NT_FAULTS draw nothing and answer 0.
TEST(MessageBox, WithoutTerminalWritesTheBoxAndTakesTheDefault) {
  struct Case {
    UINT type;
    std::vector<std::string> args;  // caption, text [, W]
    std::vector<std::pair<std::string, std::string>> env;
    int answer;
    std::string err;
    // The last error as the child prints it, filled in just the cases whose answer is 0.
    std::string out;
  } cases[] = {
      {MB_OK, {"Complete", "Press Enter or click OK to continue . . ."}, {}, IDOK,
       "[Complete]\nPress Enter or click OK to continue . . .\n<OK> -> OK\n", ""},
      {MB_YESNO | MB_DEFBUTTON2 | MB_ICONQUESTION, {"Hotfix", "Line one\r\nLine two"}, {}, IDNO,
       "[Hotfix] (question)\nLine one\nLine two\nYes  <No> -> No\n", ""},
      {MB_ABORTRETRYIGNORE | MB_DEFBUTTON3 | MB_ICONERROR, {"Disk", "Not ready"}, {}, IDIGNORE,
       "[Disk] (error)\nNot ready\nAbort  Retry  <Ignore> -> Ignore\n", ""},
      {MB_YESNOCANCEL | MB_DEFBUTTON4, {"T", "x"}, {}, IDYES, "[T]\nx\n<Yes>  No  Cancel -> Yes\n", ""},
      {MB_RETRYCANCEL | MB_ICONWARNING, {"T", ""}, {}, IDRETRY, "[T] (warning)\n\n<Retry>  Cancel -> Retry\n", ""},
      {MB_OKCANCEL | MB_DEFBUTTON2 | MB_ICONINFORMATION, {"T", "x"}, {}, IDCANCEL,
       "[T] (information)\nx\nOK  <Cancel> -> Cancel\n", ""},
      {MB_CANCELTRYCONTINUE | MB_DEFBUTTON3, {"T", "x"}, {}, IDCONTINUE, "[T]\nx\nCancel  Try Again  <Continue> -> Continue\n",
       ""},
      {MB_OK, {"Grüße", "Größe ✓", "W"}, {}, IDOK, "[Grüße]\nGröße ✓\n<OK> -> OK\n", ""},
      {MB_OK, {"(null)", "no caption"}, {}, IDOK, "[Error]\nno caption\n<OK> -> OK\n", ""},
      {MB_OK, {"(null)", "no caption", "W"}, {}, IDOK, "[Error]\nno caption\n<OK> -> OK\n", ""},
      {7, {"T", "bad style"}, {}, 0, "", "1438"},
      {MB_OK, {"T", "x"}, {{"NT_FAULTS", "MessageBoxA=5"}}, 0, "", "5"},
      {MB_OK, {"T", "x", "W"}, {{"NT_FAULTS", "MessageBoxW=8"}}, 0, "", "8"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[1]);
    std::vector<std::string> argv = {probe(), std::to_string(c.type)};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    nt::test::RunOptions options;
    options.env = c.env;
    nt::test::RunResult r = nt::test::run(argv, options);
    EXPECT_EQ(r.exit_code, c.answer);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, c.out);
  }
}

// Runs the probe on a pseudo terminal, types `keys` (each string after a
// short pause, so a lone Escape reads as one) and returns the answer and
// what was drawn.
std::pair<int, std::string> on_terminal(UINT type, const std::vector<std::string>& keys) {
  int master = -1;
  winsize ws{};
  ws.ws_col = 80;
  ws.ws_row = 24;
  pid_t pid = forkpty(&master, nullptr, nullptr, &ws);
  // -2 lets the caller skip where no pseudo terminal can be had; a child that ends abnormally
  // gives -1 instead.
  if (pid < 0) return {-2, ""};
  if (pid == 0) {
    setenv("TERM", "xterm", 1);
    std::string t = std::to_string(type);
    execl(MSGBOX_PROBE, MSGBOX_PROBE, t.c_str(), "Question", "Install the hotfix now?", static_cast<char*>(nullptr));
    // Reached if execl fails. _exit keeps the forked copy from running the test program's exit
    // handlers or flushing its buffered output a second time.
    _exit(127);
  }
  std::string screen;
  // Returns once no output has come for ms milliseconds; the wait starts afresh after each chunk.
  // Reading also empties the terminal's buffer, so the child does not stall on a full one.
  auto drain = [&](int ms) {
    pollfd p{master, POLLIN, 0};
    char buf[4096];
    while (poll(&p, 1, ms) > 0) {
      ssize_t n = read(master, buf, sizeof buf);
      if (n <= 0) break;
      screen.append(buf, static_cast<size_t>(n));
    }
  };
  drain(300);  // the box is drawn and the terminal is in raw mode
  for (const std::string& k : keys) {
    if (write(master, k.data(), k.size()) < 0) break;
    drain(150);
  }
  int status = 0;
  // waitpid gives 0 while the child still runs. Output is drained between checks, and on the
  // fiftieth pass the child is killed and reaped, so a box that never answers yields -1 instead of
  // hanging the test.
  for (int i = 0; i < 50 && waitpid(pid, &status, WNOHANG) == 0; ++i) {
    drain(50);
    if (i == 49) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
    }
  }
  close(master);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, screen};
}

// Letters choose a button in either case, as N and c show. The left and right arrows, \x1b[D and
// \x1b[C, move the choice, so two steps right from Yes on a Yes/No box return to Yes. Escape means
// Cancel, or OK when that is the sole button.
TEST(MessageBox, OnTerminalWaitsForTheAnswer) {
  struct Case {
    UINT type;
    std::vector<std::string> keys;
    int answer;
  } cases[] = {
      {MB_YESNO | MB_DEFBUTTON2, {"\r"}, IDNO},
      {MB_YESNO, {"\r"}, IDYES},
      {MB_YESNO, {"\t", "\r"}, IDNO},
      {MB_YESNO | MB_DEFBUTTON2, {"\x1b[D", "\r"}, IDYES},
      {MB_YESNO, {"\x1b[C", "\x1b[C", "\r"}, IDYES},  // moving wraps around
      {MB_YESNO, {"N"}, IDNO},
      {MB_YESNOCANCEL, {"c"}, IDCANCEL},
      {MB_ABORTRETRYIGNORE, {"i"}, IDIGNORE},
      {MB_ABORTRETRYIGNORE, {"x", "\x1b", "r"}, IDRETRY},  // no Cancel: Escape does nothing
      {MB_OKCANCEL, {"\x1b"}, IDCANCEL},
      {MB_OK, {"\x1b"}, IDOK},
      {MB_CANCELTRYCONTINUE, {"o"}, IDCONTINUE},
      {MB_RETRYCANCEL | MB_DEFBUTTON2, {"\x04"}, IDCANCEL},  // end of input: the default button
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.type) + " " + testing::PrintToString(c.keys));
    auto [answer, screen] = on_terminal(c.type, c.keys);
    if (answer == -2) GTEST_SKIP() << "no pseudo terminals here";
    EXPECT_EQ(answer, c.answer);
    EXPECT_NE(screen.find("\u250c\u2500 Question "), std::string::npos) << screen;
    EXPECT_NE(screen.find("Install the hotfix now?"), std::string::npos);
    EXPECT_EQ(screen.find("->"), std::string::npos);  // not the plain form
  }
}

// The hooks are plain function pointers without a context argument, so they report through these
// globals.
int hook_calls = 0;
HWND hook_owner = nullptr;
std::string hook_text;
int answering_hook(HWND owner, const std::string& text, const std::string&, UINT) {
  ++hook_calls;
  hook_owner = owner;
  hook_text = text;
  return IDRETRY;
}
// Returning 0 declines the box, and MessageBoxA carries on with its console form; a button id, as
// from answering_hook, is the final answer.
int declining_hook(HWND, const std::string&, const std::string&, UINT) {
  ++hook_calls;
  return 0;
}

TEST(MessageBox, DialogEngineHook) {
  nt::test::EnvGuard term("TERM", "dumb");  // never wait, also when run from a terminal
  HWND owner = reinterpret_cast<HWND>(0x1234);
  nt::user::set_message_box_hook(&answering_hook);
  EXPECT_EQ(MessageBoxA(owner, "inside the dialog", "Debug", MB_RETRYCANCEL), IDRETRY);
  EXPECT_EQ(hook_owner, owner);
  EXPECT_EQ(hook_text, "inside the dialog");
  nt::user::set_message_box_hook(&declining_hook);
  testing::internal::CaptureStderr();
  nt::test::arm_last_error();
  EXPECT_EQ(MessageBoxA(nullptr, "left to the console", "T", MB_OKCANCEL | MB_DEFBUTTON2), IDCANCEL);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[T]\nleft to the console\nOK  <Cancel> -> Cancel\n");
  // The hook stays set for the whole process, so it is taken out again before the test ends.
  nt::user::set_message_box_hook(nullptr);
  EXPECT_EQ(hook_calls, 2);
  // An invalid style fails before any hook or output.
  EXPECT_EQ(MessageBoxA(owner, "x", "T", 0x0F), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_MSGBOX_STYLE));
}

}  // namespace
