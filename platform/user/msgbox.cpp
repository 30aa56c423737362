// MessageBoxA/W: through the dialog engine's hook when it takes the box,
// drawn on the terminal when there is one, else written to standard error
// and answered by the default button.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/ansi_args.h"
#include "core/entry.h"
#include "core/host_output.h"
#include "core/text.h"
#include "nt/error.h"
#include "nt/user_msgbox.h"
#include "user/msgbox_hook.h"
#include "user/msgbox_model.h"
#include "winerror.h"

NT_DEBUG_CHANNEL(user);

namespace {

int terminal_output() {
  const char* term = std::getenv("TERM");
  if (term && std::strcmp(term, "dumb") == 0) return -1;
  if (!isatty(STDIN_FILENO)) return -1;
  if (isatty(STDERR_FILENO)) return STDERR_FILENO;
  if (isatty(STDOUT_FILENO)) return STDOUT_FILENO;
  return -1;
}

int show(HWND owner, const std::string& text, const std::string& caption, UINT type) {
  std::optional<nt::user::MsgBox> box = nt::user::make_message_box(text, caption, type);
  if (!box) {
    SetLastError(ERROR_INVALID_MSGBOX_STYLE);
    return 0;
  }
  if (nt::user::MessageBoxHook hook = nt::user::current_message_box_hook()) {
    if (int answer = hook(owner, text, caption, type)) return answer;
  }
  int out = terminal_output();
  if (out >= 0) {
    std::fflush(stdout);
    std::fflush(stderr);
    if (std::optional<int> answer = nt::user::ask_on_terminal(*box, STDIN_FILENO, out)) return *answer;
  }
  std::string plain = nt::user::plain_message_box(*box);
  std::fflush(stdout);
  nt::write_host_error(plain);
  return box->buttons[box->default_button].id;
}

}  // namespace

int WINAPI MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
  NT_ENTRY(0, owner, text, caption, type);
  // A missing caption reads "Error", as on Windows.
  return NT_RESULT(show(owner, nt::ansi::arg(text), caption ? nt::ansi::arg(caption) : "Error", type));
}

int WINAPI MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type) {
  NT_ENTRY(0, owner, text, caption, type);
  return NT_RESULT(show(owner, nt::to_utf8(nt::wide_view(text)),
                   caption ? nt::to_utf8(nt::wide_view(caption)) : "Error", type));
}
