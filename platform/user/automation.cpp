/*
 * Feeds simulated user input to dialogs and reads back what they show. The post functions append
 * events to the desktop's input queue, and nothing happens until run_until_idle pulls them through
 * GetMessageA. The queries read the same shared desktop state, so call them after the loop.
 */
#include "user/automation.h"

#include "user/dialog_internal.h"
#include "user/dialog_render.h"

namespace nt::user::automation {

bool post_script(std::string_view script, std::string* error) {
  std::vector<InputEvent> events;
  if (!parse_script(script, events, error)) return false;
  auto& input = desktop().input;
  input.insert(input.end(), events.begin(), events.end());
  return true;
}

void post_key(UINT vk, bool shift, bool alt) {
  InputEvent e;
  e.type = InputEvent::Key;
  e.vk = vk;
  e.shift = shift;
  e.alt = alt;
  desktop().input.push_back(e);
}

void post_text(std::string_view text) {
  std::string quoted = "type:\"";
  // Quotes and backslashes are escaped for the script parser: a"b becomes type:"a\"b".
  for (char c : text) {
    if (c == '"' || c == '\\') quoted.push_back('\\');
    quoted.push_back(c);
  }
  quoted += "\"";
  post_script(quoted);
}

void post_click(int control_id, std::string_view list_item) {
  InputEvent e;
  e.type = InputEvent::Click;
  e.id = control_id;
  e.item = std::string(list_item);
  desktop().input.push_back(e);
}

void run_until_idle(HWND dialog) {
  MSG msg;
  while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
    // The dialog may be destroyed midway; remaining messages are then dispatched normally.
    if (!IsWindow(dialog) || !IsDialogMessageA(dialog, &msg)) {
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    }
  }
}

std::vector<std::string> screen() { return render_screen(); }

void set_screen_size(int columns, int rows) {
  desktop().headless_columns = columns;
  desktop().headless_rows = rows;
}

std::vector<ShownMessageBox> message_boxes() {
  std::vector<ShownMessageBox> out;
  for (const auto& m : desktop().message_boxes) out.push_back({m.owner, m.text, m.caption, m.type, m.answer});
  return out;
}

std::string describe(HWND dialog) {
  Window* w = from_handle(dialog);
  return w ? describe_dialog(w) : std::string();
}

bool busy() { return desktop().cursor == wait_cursor(); }

// The loop relies on destroy_window removing the window from top_levels. script_loaded stays set,
// so NT_DIALOG_SCRIPT is not replayed.
void reset() {
  Desktop& d = desktop();
  while (!d.top_levels.empty()) destroy_window(d.top_levels.back());
  d.posted.clear();
  d.input.clear();
  d.quit = false;
  d.cursor = nullptr;
  d.message_boxes.clear();
  d.click_item.clear();
  d.shift_down = d.alt_down = false;
}

}  // namespace nt::user::automation
