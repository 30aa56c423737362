// Driving dialogs without a terminal, for tests that run a dialog in their
// own process: queue the keys and clicks a user would make, then run the
// program's message loop; it ends when the queued input is used up.
// (Out of process, NT_DIALOG_SCRIPT gives the same steps as text; see
// docs/sessdbg.md for the syntax.)
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "windows.h"

namespace nt::user::automation {

// Queues script steps ("tab down space type:\"AT Z\" click:112 answer:ok ...");
// false (and nothing queued) on a syntax error.
bool post_script(std::string_view script, std::string* error = nullptr);
void post_key(UINT vk, bool shift = false, bool alt = false);
void post_text(std::string_view text);
void post_click(int control_id, std::string_view list_item = {});

// Runs a standard message loop for `dialog` until the input ends or WM_QUIT.
void run_until_idle(HWND dialog);

// The screen as the terminal would show it, one line per row.
std::vector<std::string> screen();
void set_screen_size(int columns, int rows);

struct ShownMessageBox {
  HWND owner;
  std::string text;
  std::string caption;
  UINT type;
  int answer;
};
std::vector<ShownMessageBox> message_boxes();
// The control state of a dialog as NT_DIALOG_TRACE's "dump" step writes it.
std::string describe(HWND dialog);
// True while the wait cursor is shown.
bool busy();

// Destroys every window and forgets queued input (between tests).
void reset();

}  // namespace nt::user::automation
