// The message queue: user input turned into messages, the message loop's
// functions and sending messages to window procedures.
#include <cstdio>
#include <cstdlib>

#include "core/entry.h"
#include "user/dialog_internal.h"
#include "user/dialog_render.h"

NT_DEBUG_CHANNEL(user);

using namespace nt::user;

namespace nt::user {
namespace {

// Turns one user action into a posted message; false when nothing was posted.
bool post_event(const InputEvent& e) {
  // Dump, Screen and Answer steps are settled in the first switch, so they work even when no
  // dialog is visible. The other steps need the front dialog and are dropped without one. Each
  // call posts at most one message, and next_message keeps calling until something is queued.
  Desktop& d = desktop();
  Window* dialog = front_dialog();
  auto post = [&d](HWND hwnd, UINT message, WPARAM w, LPARAM l) {
    d.posted.push_back(MSG{hwnd, message, w, l, 0, {0, 0}});
    return true;
  };
  switch (e.type) {
    case InputEvent::Dump:
      for (Window* w : d.top_levels) {
        // Hidden top-level windows, such as a dialog still running WM_INITDIALOG, are left out of
        // the dump.
        if (w->visible()) trace(describe_dialog(w));
      }
      return false;
    case InputEvent::Screen: {
      std::string screen;
      for (const std::string& line : render_screen()) screen += line + "\n";
      trace("screen\n" + screen);
      return false;
    }
    case InputEvent::Answer:
      trace("answer: no message box is open");
      return false;
    default:
      break;
  }
  if (!dialog) return false;
  switch (e.type) {
    case InputEvent::Key:
      // GetKeyState answers from these two flags, so they must be set before the key message is
      // handled.
      d.shift_down = e.shift;
      d.alt_down = e.alt;
      // Without a focused control the key goes to the dialog itself. Bit 29 of lParam is the Win32
      // mark for a key pressed while Alt is down.
      return post(dialog->focus ? dialog->focus->hwnd : dialog->hwnd, e.alt ? WM_SYSKEYDOWN : WM_KEYDOWN, e.vk,
                  e.alt ? (1 << 29) : 0);
    case InputEvent::Char:
      d.shift_down = d.alt_down = false;
      return post(dialog->focus ? dialog->focus->hwnd : dialog->hwnd, WM_CHAR, e.ch, 0);
    case InputEvent::Click: {
      Window* target = find_child(dialog, e.id);
      if (!target) {
        trace("click: no control " + std::to_string(e.id));
        return false;
      }
      // A message has no room for a string, so the list item travels beside it in click_item.
      // process_dialog_message takes it and clears it when WM_LBUTTONDOWN arrives.
      d.click_item = e.item;
      return post(target->hwnd, WM_LBUTTONDOWN, 0, 0);
    }
    case InputEvent::ClickAt: {
      // The scroll bar of an open list: its arrows and its track work as Up,
      // Down, PgUp and PgDn in the list.
      for (Window* c : dialog->children) {
        if (c->kind != Kind::ComboBox || !c->dropped || !list_has_scroll_bar(c)) continue;
        ListScrollBar bar = list_scroll_bar(c);
        if (e.x != bar.x || e.y < bar.y || e.y >= bar.y + bar.rows) continue;
        int at = e.y - bar.y;
        // With rows 8, thumb_at 2 and thumb 3, row 0 gives Up and row 7 Down. Rows 1 and 2 lie
        // above the thumb and give PgUp, rows 3 to 5 are the thumb, and row 6 gives PgDn. The
        // arrow takes up row 0, hence the at - 1.
        UINT vk = at == 0                               ? VK_UP
                  : at == bar.rows - 1                  ? VK_DOWN
                  : at - 1 < bar.thumb_at               ? VK_PRIOR
                  : at - 1 >= bar.thumb_at + bar.thumb ? VK_NEXT
                                                        : 0;
        if (!vk) return false;  // the thumb itself
        d.shift_down = d.alt_down = false;
        // Returning here skips the loop below that closes open lists, so the list stays open while
        // it scrolls.
        return post(c->hwnd, WM_KEYDOWN, vk, 0);
      }
      std::string item;
      Window* target = window_at_cell(e.x, e.y, &item);
      // A click outside an open list closes it.
      for (Window* c : dialog->children) {
        if (c->kind == Kind::ComboBox && c->dropped && c != target) combo_drop(c, false, false);
      }
      if (!target) return false;
      if (target->kind == Kind::Dialog) {
        CellRect r = cell_rect(target);
        // The close box covers three cells of the top row, just left of the last cell. For r.x 10
        // and r.w 40 those are columns 46 to 48. Other clicks on the dialog's own surface post
        // nothing.
        if ((target->style & WS_SYSMENU) && e.y == r.y && e.x >= r.x + r.w - 4 && e.x < r.x + r.w - 1) {
          return post(target->hwnd, WM_SYSCOMMAND, SC_CLOSE, 0);
        }
        return false;
      }
      d.click_item = item;
      return post(target->hwnd, WM_LBUTTONDOWN, 0, MAKELPARAM(e.x, e.y));
    }
    case InputEvent::Close:
      return post(dialog->hwnd, WM_SYSCOMMAND, SC_CLOSE, 0);
    default:
      return false;
  }
}

void load_script_once() {
  Desktop& d = desktop();
  if (d.script_loaded) return;
  // Set before the script is read, so a missing or faulty script is not tried again on the next
  // call. A script with a syntax error adds no events at all.
  d.script_loaded = true;
  const char* script = std::getenv("NT_DIALOG_SCRIPT");
  if (!script) return;
  std::vector<InputEvent> events;
  std::string error;
  if (!parse_script(script, events, &error)) {
    std::fprintf(stderr, "NT_DIALOG_SCRIPT: %s\n", error.c_str());
    trace("script error: " + error);
    return;
  }
  d.input.insert(d.input.end(), events.begin(), events.end());
}

}  // namespace

// The next message; false when the loop is to end (WM_QUIT).
bool next_message(MSG& msg) {
  // The order of sources matters: posted messages come first, then a pending quit, then user
  // input. Messages already queued when PostQuitMessage is called are therefore still delivered.
  // One input event is converted at a time, and only when no posted message waits, so each step
  // sees the effect of the one before.
  Desktop& d = desktop();
  load_script_once();
  for (;;) {
    if (!d.posted.empty()) {
      msg = d.posted.front();
      d.posted.pop_front();
      return msg.message != WM_QUIT;
    }
    if (d.quit) {
      // The flag is cleared as WM_QUIT is handed out, so one PostQuitMessage ends one loop.
      d.quit = false;
      msg = MSG{nullptr, WM_QUIT, static_cast<WPARAM>(d.quit_code), 0, 0, {0, 0}};
      return false;
    }
    std::optional<InputEvent> event;
    if (!d.input.empty()) {
      event = d.input.front();
      d.input.pop_front();
    } else if (Display* display = nt::user::display()) {
      event = display->next_event();
    }
    if (!event) {
      // Input has ended (a script ran out, or the terminal closed): the loop ends.
      msg = MSG{nullptr, WM_QUIT, 0, 0, 0, {0, 0}};
      return false;
    }
    // The result is ignored: when the event posted nothing, the loop goes on to the next source.
    post_event(*event);
  }
}

// Accepts the dialog and its direct children; a null target belongs to no dialog.
bool belongs_to(Window* dialog, Window* target) { return target && (target == dialog || target->parent == dialog); }

// Keys go to the dialog's key handling whichever control they were addressed to. Clicks on a
// control become click_control with the stored list item. Other messages go to the target through
// send, and only those return a result of their own.
LRESULT process_dialog_message(Window* dialog, Window* target, const MSG& msg) {
  switch (msg.message) {
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
    case WM_CHAR:
      handle_dialog_key(dialog, msg);
      return 0;
    case WM_LBUTTONDOWN:
      if (target != dialog) click_control(target, desktop().click_item);
      desktop().click_item.clear();
      return 0;
    case WM_SYSCOMMAND:
      // Windows keeps the low four bits of a WM_SYSCOMMAND wParam for itself, so they are masked
      // off: 0xF062 still counts as SC_CLOSE, 0xF060. Other system commands are swallowed.
      if ((msg.wParam & 0xFFF0) == SC_CLOSE) send(dialog, WM_CLOSE, 0, 0);
      return 0;
    default:
      return send(target, msg.message, msg.wParam, msg.lParam);
  }
}

}  // namespace nt::user

// A return of -1 reports a null msg, so loops must test for > 0 rather than for nonzero. The
// handle and the range do not filter what is returned.
BOOL WINAPI GetMessageA(LPMSG msg, HWND hwnd, UINT first, UINT last) {
  NT_ENTRY(-1, msg, hwnd, first, last);
  if (!msg) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return NT_RESULT(-1);
  }
  return NT_RESULT(next_message(*msg) ? TRUE : FALSE);
}

BOOL WINAPI PeekMessageA(LPMSG msg, HWND hwnd, UINT first, UINT last, UINT remove) {
  NT_ENTRY(FALSE, msg, hwnd, first, last, remove);
  Desktop& d = desktop();
  load_script_once();
  // Unlike next_message, this takes events from the queued input only and does not ask the display
  // for one. It stops at the first event that posts a message.
  while (d.posted.empty() && !d.input.empty()) {
    InputEvent e = d.input.front();
    d.input.pop_front();
    post_event(e);
  }
  if (d.posted.empty()) {
    if (!d.quit) return NT_RESULT(FALSE);
    if (msg) *msg = MSG{nullptr, WM_QUIT, static_cast<WPARAM>(d.quit_code), 0, 0, {0, 0}};
    // Without PM_REMOVE the quit stays pending, and the next call reports WM_QUIT again.
    if (remove & PM_REMOVE) d.quit = false;
    return NT_RESULT(TRUE);
  }
  if (msg) *msg = d.posted.front();
  if (remove & PM_REMOVE) d.posted.pop_front();
  return NT_RESULT(TRUE);
}

// TRUE means the message has been fully processed here, so the caller must not dispatch it as
// well. That holds for every message addressed to the dialog or one of its controls, not just for
// keys.
BOOL WINAPI IsDialogMessageA(HWND hdlg, LPMSG msg) {
  NT_ENTRY(FALSE, hdlg, msg);
  Window* dialog = from_handle(hdlg);
  if (!dialog || !msg) return NT_RESULT(FALSE);
  Window* target = from_handle(msg->hwnd);
  if (!belongs_to(dialog, target)) return NT_RESULT(FALSE);
  process_dialog_message(dialog, target, *msg);
  return NT_RESULT(TRUE);
}

// Only reports whether the message was a key press; it queues nothing.
BOOL WINAPI TranslateMessage(const MSG* msg) {
  NT_ENTRY(FALSE, msg);
  // Typed characters already arrive as WM_CHAR.
  return NT_RESULT(msg && (msg->message == WM_KEYDOWN || msg->message == WM_SYSKEYDOWN));
}

LRESULT WINAPI DispatchMessageA(const MSG* msg) {
  NT_ENTRY(0, msg);
  if (!msg) return NT_RESULT(0);
  Window* target = from_handle(msg->hwnd);
  // The window may have been destroyed while its message waited in the queue; such a message is
  // dropped.
  if (!target) return NT_RESULT(0);
  Window* dialog = dialog_of(target);
  if (dialog) return NT_RESULT(process_dialog_message(dialog, target, *msg));
  return NT_RESULT(send(target, msg->message, msg->wParam, msg->lParam));
}

void WINAPI PostQuitMessage(int code) {
  NT_ENTRY_VOID(code);
  // Sets a flag instead of queueing WM_QUIT, so that next_message can deliver the posted messages
  // first.
  desktop().quit = true;
  desktop().quit_code = code;
}

BOOL WINAPI PostMessageA(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  NT_ENTRY(FALSE, hwnd, message, wparam, lparam);
  // A null handle is accepted and queued as a message for no window; a nonnull handle must name a
  // live one.
  if (hwnd && !from_handle(hwnd)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return NT_RESULT(FALSE);
  }
  desktop().posted.push_back(MSG{hwnd, message, wparam, lparam, 0, {0, 0}});
  return NT_RESULT(TRUE);
}

LRESULT WINAPI SendMessageA(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  NT_ENTRY_QUIET(0, hwnd, message, wparam, lparam);
  Window* w = window_or_fail(hwnd);
  if (!w) return NT_RESULT(0);
  return NT_RESULT(send(w, message, wparam, lparam));
}

LRESULT WINAPI DefWindowProcA(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  NT_ENTRY_QUIET(0, hwnd, message, wparam, lparam);
  Window* w = from_handle(hwnd);
  if (!w) return NT_RESULT(0);
  if (w->kind == Kind::Dialog) return NT_RESULT(default_dialog_proc(w, message, wparam, lparam));
  return NT_RESULT(control_proc(w, message, wparam, lparam));
}

SHORT WINAPI GetKeyState(int key) {
  NT_ENTRY_QUIET(0, key);
  Desktop& d = desktop();
  // Reflects the last input step turned into a key or character message, not a live keyboard. Keys
  // other than Shift and Alt read as up. The 0x8000 bit makes the SHORT negative, which is what
  // callers test for.
  bool down = (key == VK_SHIFT && d.shift_down) || (key == VK_MENU && d.alt_down);
  return NT_RESULT(down ? static_cast<SHORT>(0x8000) : 0);
}
