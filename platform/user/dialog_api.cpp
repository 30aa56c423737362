// The exported dialog and window functions of user32.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/faults.h"
#include "core/text.h"
#include "resource/modules.h"
#include "user/dialog_internal.h"
#include "user/dialog_render.h"
#include "user/dialog_template.h"
#include "user/msgbox_hook.h"

using namespace nt::user;

namespace nt::user {
namespace {

// The handle GetDesktopWindow hands out. GetWindowRect and GetClientRect compare against it before
// they look a handle up, and answer with the size of the screen.
const HWND kDesktopWindow = reinterpret_cast<HWND>(static_cast<uintptr_t>(0x10000));

// Templates name the standard control classes either by a predefined number or by text. The number
// is tried first; one without a case falls through to the name, which is upper-cased so that
// "Button" and "BUTTON" match alike. Unknown classes still become a window, of kind Other.
Kind kind_of(const TemplateItem& item) {
  switch (item.class_ordinal) {
    case 0x80: return Kind::Button;
    case 0x81: return Kind::Edit;
    case 0x82: return Kind::Static;
    case 0x83: return Kind::ListBox;
    case 0x85: return Kind::ComboBox;
    default: break;
  }
  std::string name = ascii_upper(item.class_name);
  if (name == "BUTTON") return Kind::Button;
  if (name == "EDIT") return Kind::Edit;
  if (name == "STATIC") return Kind::Static;
  if (name == "COMBOBOX") return Kind::ComboBox;
  if (name == "LISTBOX") return Kind::ListBox;
  return Kind::Other;
}

// Rounds up: ceil_div(17, 8) is 24 / 8 = 3, while ceil_div(16, 8) is 23 / 8 = 2. This holds for a
// >= 0 and b > 0; create_dialog clamps negative sizes to 0 before calling.
int ceil_div(int a, int b) { return (a + b - 1) / b; }

// Control rectangles in the dialog's client area, pixels.
RECT dlu_rect(int x, int y, int cx, int cy) {
  // The far edges are scaled from the sums: x 10 and cx 50 give left 10 * kPixelsPerDlu and right
  // 60 * kPixelsPerDlu.
  return RECT{x * kPixelsPerDlu, y * kPixelsPerDlu, (x + cx) * kPixelsPerDlu, (y + cy) * kPixelsPerDlu};
}

// A dialog's rectangle is already in screen pixels, while a control's is relative to the client
// area of its parent. The recursion finds the parent's screen rectangle first and shifts the
// control by it.
void screen_rect_of(Window* w, RECT& out) {
  if (w->kind == Kind::Dialog || !w->parent) {
    out = w->rect;
    return;
  }
  RECT parent{};
  screen_rect_of(w->parent, parent);
  LONG ox = parent.left + kCellWidth, oy = parent.top + kCellHeight;  // the client area lies inside the frame
  // With the parent's left edge at 100 and a control at 24, the result is 124 + kCellWidth.
  out = RECT{w->rect.left + ox, w->rect.top + oy, w->rect.right + ox, w->rect.bottom + oy};
}

Window* front_dialog() {
  Desktop& d = desktop();
  // The last entry of top_levels is the frontmost window, so the search runs backwards. Hidden
  // windows are skipped, which keeps a dialog that is still being set up from receiving input.
  for (auto it = d.top_levels.rbegin(); it != d.top_levels.rend(); ++it) {
    if ((*it)->visible()) return *it;
  }
  return nullptr;
}

// While a dialog is on the screen, message boxes are drawn inside it.
int dialog_box_hook(HWND owner, const std::string& text, const std::string& caption, UINT type) {
  // Hidden windows count here too, because the list is not filtered by visibility. With an empty
  // list nothing is drawn and 0 is returned.
  if (desktop().top_levels.empty()) return 0;
  return dialog_message_box(owner, text, caption, type);
}

// Builds the dialog and its controls from a template, then runs WM_INITDIALOG.
HWND create_dialog(const void* data, size_t size, HWND owner, DLGPROC proc, LPARAM param) {
  // Parsing comes before any window is created, so a bad template leaves nothing behind to clean
  // up.
  auto parsed = parse_dialog_template(data, size);
  if (!parsed) {
    SetLastError(ERROR_INVALID_DATA);
    return nullptr;
  }
  const DialogTemplate& t = *parsed;
  // Installed before WM_INITDIALOG is sent, so a message box opened by that handler already goes
  // through the hook.
  set_message_box_hook(dialog_box_hook);
  Window* dialog = create_window(Kind::Dialog, nullptr);
  // The handle is kept because the dialog pointer may go stale: the dialog procedure can destroy
  // the window during the calls below, and from_handle is how that is noticed.
  HWND hwnd = dialog->hwnd;
  // The dialog stays hidden until it is fully built and initialised, even if the template asks for
  // WS_VISIBLE. The flag is applied at the end.
  dialog->style = t.style & ~static_cast<DWORD>(WS_VISIBLE);
  dialog->ex_style = t.ex_style;
  dialog->text = t.title;
  dialog->proc = proc;
  dialog->owner = owner;
  // The client area is rounded up to whole cells so that no control is cut off, and one frame cell
  // is added on each side. If a width of 17 pixels meets 8-pixel cells, that makes 3 columns and a
  // window 5 cells wide.
  int columns = ceil_div(std::max<int>(0, t.cx) * kPixelsPerDlu, kCellWidth);
  int rows = ceil_div(std::max<int>(0, t.cy) * kPixelsPerDlu, kCellHeight);
  int width = (columns + 2) * kCellWidth, height = (rows + 2) * kCellHeight;
  int x = t.x * kPixelsPerDlu, y = t.y * kPixelsPerDlu;
  // Template coordinates count from the owner's client area, inside its frame. With DS_ABSALIGN or
  // without a live owner they count from the screen.
  if (Window* o = from_handle(owner); o && !(t.style & DS_ABSALIGN)) {
    RECT orect{};
    screen_rect_of(o, orect);
    x += orect.left + kCellWidth;
    y += orect.top + kCellHeight;
  }
  // Centring replaces the position worked out above, and uses the screen rather than the owner. A
  // window 40 cells wide on 80 columns starts at column 20.
  if (t.style & DS_CENTER) {
    x = (screen_columns() * kCellWidth - width) / 2;
    y = (screen_rows() * kCellHeight - height) / 2;
  }
  dialog->rect = RECT{x, y, x + width, y + height};
  // The controls must exist before WM_INITDIALOG, whose handler looks them up by id to fill them.
  for (const TemplateItem& item : t.items) {
    Window* c = create_window(kind_of(item), dialog);
    c->style = item.style;
    c->ex_style = item.ex_style;
    // Ids in the older template format are 16 bits wide and are sign-extended, so 0xFFFF becomes
    // -1, the usual id of static controls. Extended templates carry the full 32 bits.
    c->id = t.extended ? static_cast<int>(item.id) : static_cast<int>(static_cast<int16_t>(item.id));
    // Text given as a number refers to a resource and is not stored as the control's text.
    if (!item.text_is_ordinal) c->text = item.text;
    c->rect = dlu_rect(item.x, item.y, item.cx, item.cy);
    // If several buttons carry the style, the last one in the template becomes the default.
    if (c->kind == Kind::Button && c->type() == BS_DEFPUSHBUTTON) dialog->default_id = c->id;
  }
  // The first tab stop is passed in wParam as the control due to get the focus. A nonzero result
  // from the dialog procedure accepts it; zero means the procedure has chosen the focus itself.
  Window* first = next_tab_item(dialog, nullptr, false);
  LRESULT set_default_focus =
      send(dialog, WM_INITDIALOG, reinterpret_cast<WPARAM>(first ? first->hwnd : nullptr), param);
  dialog = from_handle(hwnd);
  // The handler destroyed the dialog, so there is no window to return.
  if (!dialog) return nullptr;
  if (set_default_focus && first && from_handle(first->hwnd)) set_focus(dialog, first, true);
  // Looked up once more, because setting the focus can run code that ends the window. Only now
  // does the template's WS_VISIBLE take effect, so the first drawing shows the finished dialog.
  if ((dialog = from_handle(hwnd)) && (t.style & WS_VISIBLE)) {
    dialog->style |= WS_VISIBLE;
    redraw();
  }
  return hwnd;
}

// On success data points into the module's resource entry; nothing is copied, so the entry must
// outlive the parsing.
bool find_template(HINSTANCE instance, LPCSTR name, const void** data, size_t* size) {
  auto module = nt::resource::module_of(instance);
  if (!module) {
    SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
    return false;
  }
  const nt::resource::ResourceEntry* entry = nullptr;
  // 5 is the Win32 resource type RT_DIALOG.
  DWORD error = nt::resource::find_in_module(*module, nt::resource::ResourceId::of(5), nt::resource::resource_id_a(name),
                                             0, &entry);
  if (error != 0 || !entry) {
    // A search that reports no error but finds no entry is still a failure, and gets the
    // name-not-found code.
    SetLastError(error ? error : ERROR_RESOURCE_NAME_NOT_FOUND);
    return false;
  }
  *data = entry->data.data();
  *size = entry->data.size();
  return true;
}

// Turns one user action into a posted message; false when nothing was posted.
bool post_event(const InputEvent& e) {
  // The first switch holds the steps that only write to the trace; they run with or without a
  // visible dialog. The second turns a real user action into one message for the front dialog or
  // one of its controls, and returns false when the action hits nothing.
  Desktop& d = desktop();
  Window* dialog = front_dialog();
  auto post = [&d](HWND hwnd, UINT message, WPARAM w, LPARAM l) {
    d.posted.push_back(MSG{hwnd, message, w, l, 0, {0, 0}});
    return true;
  };
  switch (e.type) {
    case InputEvent::Dump:
      for (Window* w : d.top_levels) {
        // Only what the user could see is described, so hidden windows are passed over.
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
  // Without a visible dialog there is nobody to receive input, and the event is discarded.
  if (!dialog) return false;
  switch (e.type) {
    case InputEvent::Key:
      // The modifier state is stored apart from the message, for GetKeyState to read while the key
      // is handled.
      d.shift_down = e.shift;
      d.alt_down = e.alt;
      return post(dialog->focus ? dialog->focus->hwnd : dialog->hwnd, e.alt ? WM_SYSKEYDOWN : WM_KEYDOWN, e.vk,
                  e.alt ? (1 << 29) : 0);
    case InputEvent::Char:
      // A typed character clears both flags, so a Shift or Alt from an earlier key step does not
      // linger.
      d.shift_down = d.alt_down = false;
      return post(dialog->focus ? dialog->focus->hwnd : dialog->hwnd, WM_CHAR, e.ch, 0);
    case InputEvent::Click: {
      Window* target = find_child(dialog, e.id);
      if (!target) {
        trace("click: no control " + std::to_string(e.id));
        return false;
      }
      // Names the list entry to pick; process passes it to click_control and then clears it, so it
      // does not leak into a later click.
      d.click_item = e.item;
      return post(target->hwnd, WM_LBUTTONDOWN, 0, 0);
    }
    case InputEvent::ClickAt: {
      // The scroll bar of an open list: its arrows and its track work as Up,
      // Down, PgUp and PgDn in the list.
      for (Window* c : dialog->children) {
        // Only an open list that is long enough to scroll has a bar to hit.
        if (c->kind != Kind::ComboBox || !c->dropped || !list_has_scroll_bar(c)) continue;
        ListScrollBar bar = list_scroll_bar(c);
        if (e.x != bar.x || e.y < bar.y || e.y >= bar.y + bar.rows) continue;
        int at = e.y - bar.y;
        // The order of the tests matters: the arrows on the first and last rows win over the
        // track. For rows 10, thumb_at 3 and thumb 2, rows 1 to 3 page up, rows 4 and 5 are the
        // thumb, and rows 6 to 8 page down.
        UINT vk = at == 0                               ? VK_UP
                  : at == bar.rows - 1                  ? VK_DOWN
                  : at - 1 < bar.thumb_at               ? VK_PRIOR
                  : at - 1 >= bar.thumb_at + bar.thumb ? VK_NEXT
                                                        : 0;
        if (!vk) return false;  // the thumb itself
        d.shift_down = d.alt_down = false;
        return post(c->hwnd, WM_KEYDOWN, vk, 0);
      }
      std::string item;
      // Looked up before the lists are closed, since an open list covers cells that would
      // otherwise belong to other controls.
      Window* target = window_at_cell(e.x, e.y, &item);
      // A click outside an open list closes it.
      for (Window* c : dialog->children) {
        if (c->kind == Kind::ComboBox && c->dropped && c != target) combo_drop(c, false, false);
      }
      if (!target) return false;
      if (target->kind == Kind::Dialog) {
        CellRect r = cell_rect(target);
        // Hits the three cells before the last one of the top row: with r.x 0 and r.w 30, columns
        // 26 to 28. This needs WS_SYSMENU.
        if ((target->style & WS_SYSMENU) && e.y == r.y && e.x >= r.x + r.w - 4 && e.x < r.x + r.w - 1) {
          return post(target->hwnd, WM_SYSCOMMAND, SC_CLOSE, 0);
        }
        return false;
      }
      d.click_item = item;
      // lParam carries terminal cells, not pixels.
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
  // The script is read on the first request for a message and not again in this process, whatever
  // that first read gave.
  if (d.script_loaded) return;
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
  // Appended behind input that is already queued, so earlier events keep their place.
  d.input.insert(d.input.end(), events.begin(), events.end());
}

// The next message; false when the loop is to end (WM_QUIT).
bool next_message(MSG& msg) {
  // Waits for nothing as long as a posted message or a pending quit exists; input is turned to
  // last. Events that post no message are used up within the loop, so the caller sees only real
  // messages or the end.
  Desktop& d = desktop();
  load_script_once();
  for (;;) {
    if (!d.posted.empty()) {
      msg = d.posted.front();
      d.posted.pop_front();
      return msg.message != WM_QUIT;
    }
    if (d.quit) {
      // A quit is delivered once. run_modal sets the flag again when it has to pass the quit on to
      // an outer loop.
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
    post_event(*event);
  }
}

// Only one level of nesting is accepted: the dialog itself or a control whose parent it is.
bool belongs_to(Window* dialog, Window* target) { return target && (target == dialog || target->parent == dialog); }

// The common path for modal loops, IsDialogMessageA and DispatchMessageA. It expects that
// belongs_to holds, or that dialog came from dialog_of(target).
LRESULT process(Window* dialog, Window* target, const MSG& msg) {
  switch (msg.message) {
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
    case WM_CHAR:
      // The whole message goes to the dialog, since keys such as Tab, Enter and Escape act on the
      // dialog rather than on one control.
      handle_dialog_key(dialog, msg);
      return 0;
    case WM_LBUTTONDOWN:
      if (target != dialog) click_control(target, desktop().click_item);
      // Cleared even when the dialog itself was clicked, so the entry cannot affect the next
      // click.
      desktop().click_item.clear();
      return 0;
    case WM_SYSCOMMAND:
      // The low four bits are reserved by Windows and are ignored in the comparison. The dialog
      // gets WM_CLOSE and decides itself whether to close.
      if ((msg.wParam & 0xFFF0) == SC_CLOSE) send(dialog, WM_CLOSE, 0, 0);
      return 0;
    default:
      return send(target, msg.message, msg.wParam, msg.lParam);
  }
}

// Predefined cursors have no image here; the handle is just a number made from the id. IDC_ARROW,
// 32512 or 0x7F00, gives 0x7F7F00. Equal ids give equal handles, so cursors can be compared. Ids
// outside the list give null.
HCURSOR system_cursor(LPCSTR name) {
  uintptr_t id = reinterpret_cast<uintptr_t>(name);
  switch (id) {
    case 32512: case 32513: case 32514: case 32515: case 32516: case 32640: case 32641: case 32642: case 32643:
    case 32644: case 32645: case 32646: case 32648: case 32649: case 32650: case 32651:
      return reinterpret_cast<HCURSOR>(0x7F0000 + id);
    default:
      return nullptr;
  }
}

}  // namespace

// Equal to what LoadCursorA returns for IDC_WAIT, which is how automation::busy can recognise it.
HCURSOR wait_cursor() { return system_cursor(IDC_WAIT); }

}  // namespace nt::user

// --- dialogs -----------------------------------------------------------------

HWND WINAPI CreateDialogParamA(HINSTANCE instance, LPCSTR name, HWND parent, DLGPROC proc, LPARAM param) {
  // An injected failure returns before anything has been looked up or created. Otherwise the
  // dialog is modeless: the call returns once WM_INITDIALOG has run, and the program's own loop
  // has to drive it.
  if (nt::fail_injected("CreateDialogParamA")) return nullptr;
  const void* data = nullptr;
  size_t size = 0;
  if (!find_template(instance, name, &data, &size)) return nullptr;
  return create_dialog(data, size, parent, proc, param);
}

HWND WINAPI CreateDialogIndirectParamA(HINSTANCE, LPCDLGTEMPLATEA tmpl, HWND parent, DLGPROC proc, LPARAM param) {
  if (nt::fail_injected("CreateDialogIndirectParamA")) return nullptr;
  return create_dialog(tmpl, 1 << 20, parent, proc, param);
}

// Runs a nested message loop until EndDialog marks the dialog, the window disappears or a quit
// arrives. It takes the handle straight from create_dialog, so null means that creation failed and
// becomes -1.
static INT_PTR run_modal(HWND hwnd) {
  if (!hwnd) return -1;
  Window* dialog = from_handle(hwnd);
  dialog->modal = true;
  // A modal dialog is shown even if its template lacks WS_VISIBLE, since otherwise the user could
  // not end it.
  dialog->style |= WS_VISIBLE;
  MSG msg;
  // This result stands if the window is destroyed without EndDialog.
  INT_PTR result = IDCANCEL;
  // The handle is looked up before every round because the last message may have destroyed the
  // dialog. If EndDialog was called during WM_INITDIALOG, the loop body does not run at all.
  while ((dialog = from_handle(hwnd)) && !dialog->ended) {
    if (!next_message(msg)) {
      // next_message has already cleared the flag when it reported a pending quit, so it is raised
      // again here with the same exit code.
      desktop().quit = true;  // the outer loop sees WM_QUIT too
      desktop().quit_code = static_cast<int>(msg.wParam);
      break;
    }
    Window* target = from_handle(msg.hwnd);
    if (target && belongs_to(dialog, target)) {
      process(dialog, target, msg);
    } else if (target) {
      // Messages for other windows are still delivered while the dialog runs; those whose window
      // is gone are dropped.
      send(target, msg.message, msg.wParam, msg.lParam);
    }
  }
  if ((dialog = from_handle(hwnd))) {
    // Read before WM_DESTROY is sent, because its handler may remove the window and the result
    // with it.
    result = dialog->end_result;
    send(dialog, WM_DESTROY, 0, 0);
    if ((dialog = from_handle(hwnd))) destroy_window(dialog);
  }
  redraw();
  return result;
}

INT_PTR WINAPI DialogBoxParamA(HINSTANCE instance, LPCSTR name, HWND parent, DLGPROC proc, LPARAM param) {
  if (nt::fail_injected("DialogBoxParamA")) return -1;
  const void* data = nullptr;
  size_t size = 0;
  if (!find_template(instance, name, &data, &size)) return -1;
  // A failed creation passes null on, so the caller gets -1 for it just as for a missing template.
  return run_modal(create_dialog(data, size, parent, proc, param));
}

INT_PTR WINAPI DialogBoxIndirectParamA(HINSTANCE, LPCDLGTEMPLATEA tmpl, HWND parent, DLGPROC proc, LPARAM param) {
  if (nt::fail_injected("DialogBoxIndirectParamA")) return -1;
  return run_modal(create_dialog(tmpl, 1 << 20, parent, proc, param));
}

// Only marks the dialog; the window is destroyed by run_modal after the current message has been
// handled. The calling handler can therefore go on using the dialog and its controls after this
// call.
BOOL WINAPI EndDialog(HWND hwnd, INT_PTR result) {
  if (nt::fail_injected("EndDialog")) return FALSE;
  Window* w = from_handle(hwnd);
  if (!w || w->kind != Kind::Dialog) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  w->ended = true;
  w->end_result = result;
  // Hidden at once, so front_dialog no longer picks it for input.
  w->style &= ~static_cast<DWORD>(WS_VISIBLE);
  return TRUE;
}

BOOL WINAPI DestroyWindow(HWND hwnd) {
  if (nt::fail_injected("DestroyWindow")) return FALSE;
  Window* w = from_handle(hwnd);
  if (!w) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  send(w, WM_DESTROY, 0, 0);
  // WM_DESTROY can lead to a nested destruction, so the pointer is taken afresh from the handle.
  if ((w = from_handle(hwnd))) destroy_window(w);
  redraw();
  return TRUE;
}

BOOL WINAPI IsWindow(HWND hwnd) {
  if (nt::fail_injected("IsWindow")) return FALSE;
  return from_handle(hwnd) != nullptr;
}

BOOL WINAPI ShowWindow(HWND hwnd, int cmd) {
  if (nt::fail_injected("ShowWindow")) return FALSE;
  Window* w = from_handle(hwnd);
  if (!w) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  // Taken before the style changes, because the earlier state is the return value.
  BOOL was_visible = w->visible();
  // There is no minimised or maximised state: any other command sets WS_VISIBLE.
  if (cmd == SW_HIDE) {
    w->style &= ~static_cast<DWORD>(WS_VISIBLE);
  } else {
    w->style |= WS_VISIBLE;
  }
  redraw();
  return was_visible;
}

BOOL WINAPI UpdateWindow(HWND hwnd) {
  if (nt::fail_injected("UpdateWindow")) return FALSE;
  if (!from_handle(hwnd)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  // The whole screen is redrawn; there is no painting of a single window.
  redraw();
  return TRUE;
}

BOOL WINAPI IsWindowVisible(HWND hwnd) {
  if (nt::fail_injected("IsWindowVisible")) return FALSE;
  Window* w = from_handle(hwnd);
  // Climbs from the window to its top-level ancestor and stops at the first hidden one. A control
  // inside a hidden dialog is thus reported as invisible even though its own style bit is set.
  while (w) {
    if (!w->visible()) return FALSE;
    w = w->parent;
  }
  return from_handle(hwnd) != nullptr;
}

// --- the message loop --------------------------------------------------------

BOOL WINAPI GetMessageA(LPMSG msg, HWND, UINT, UINT) {
  // Failures return -1, which is nonzero, so a loop must compare the result with > 0. FALSE is
  // kept for WM_QUIT.
  if (nt::fail_injected("GetMessageA")) return -1;
  if (!msg) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return -1;
  }
  return next_message(*msg) ? TRUE : FALSE;
}

BOOL WINAPI PeekMessageA(LPMSG msg, HWND, UINT, UINT, UINT remove) {
  if (nt::fail_injected("PeekMessageA")) return FALSE;
  Desktop& d = desktop();
  load_script_once();
  // Converts queued input until one event yields a message. The display is not asked, so only
  // scripted or automated input is found this way.
  while (d.posted.empty() && !d.input.empty()) {
    InputEvent e = d.input.front();
    d.input.pop_front();
    post_event(e);
  }
  if (d.posted.empty()) {
    // With no message left, a pending quit is reported as WM_QUIT. It stays pending unless
    // PM_REMOVE is given.
    if (!d.quit) return FALSE;
    if (msg) *msg = MSG{nullptr, WM_QUIT, static_cast<WPARAM>(d.quit_code), 0, 0, {0, 0}};
    if (remove & PM_REMOVE) d.quit = false;
    return TRUE;
  }
  if (msg) *msg = d.posted.front();
  if (remove & PM_REMOVE) d.posted.pop_front();
  return TRUE;
}

BOOL WINAPI IsDialogMessageA(HWND hdlg, LPMSG msg) {
  if (nt::fail_injected("IsDialogMessageA")) return FALSE;
  Window* dialog = from_handle(hdlg);
  if (!dialog || !msg) return FALSE;
  Window* target = from_handle(msg->hwnd);
  // FALSE tells the caller to translate and dispatch the message itself, as
  // automation::run_until_idle does.
  if (!belongs_to(dialog, target)) return FALSE;
  process(dialog, target, *msg);
  return TRUE;
}

BOOL WINAPI TranslateMessage(const MSG* msg) {
  if (nt::fail_injected("TranslateMessage")) return FALSE;
  // Typed characters already arrive as WM_CHAR.
  return msg && (msg->message == WM_KEYDOWN || msg->message == WM_SYSKEYDOWN);
}

LRESULT WINAPI DispatchMessageA(const MSG* msg) {
  if (nt::fail_injected("DispatchMessageA")) return 0;
  if (!msg) return 0;
  Window* target = from_handle(msg->hwnd);
  if (!target) return 0;
  Window* dialog = dialog_of(target);
  // A dialog's messages take the same path as in IsDialogMessageA, so keys and clicks work even in
  // a loop that only dispatches. Windows outside a dialog get the message directly.
  if (dialog) return process(dialog, target, *msg);
  return send(target, msg->message, msg->wParam, msg->lParam);
}

void WINAPI PostQuitMessage(int code) {
  if (nt::injected_fault("PostQuitMessage")) return;
  // The flag is checked after the posted queue, so messages already waiting are delivered before
  // WM_QUIT. A second call before that only replaces the exit code.
  desktop().quit = true;
  desktop().quit_code = code;
}

BOOL WINAPI PostMessageA(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (nt::fail_injected("PostMessageA")) return FALSE;
  // Checked when posting; the window can still vanish before delivery, and DispatchMessageA then
  // ignores the message.
  if (hwnd && !from_handle(hwnd)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  desktop().posted.push_back(MSG{hwnd, message, wparam, lparam, 0, {0, 0}});
  return TRUE;
}

LRESULT WINAPI SendMessageA(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (nt::injected_fault("SendMessageA")) return 0;
  Window* w = from_handle(hwnd);
  if (!w) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  // Calls the receiver directly, ahead of everything in the posted queue, and returns its answer.
  return send(w, message, wparam, lparam);
}

LRESULT WINAPI DefWindowProcA(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (nt::injected_fault("DefWindowProcA")) return 0;
  Window* w = from_handle(hwnd);
  if (!w) return 0;
  // The default handling depends on the kind of window: dialogs have their own, and the other
  // kinds share control_proc.
  if (w->kind == Kind::Dialog) return default_dialog_proc(w, message, wparam, lparam);
  return control_proc(w, message, wparam, lparam);
}

SHORT WINAPI GetKeyState(int key) {
  if (nt::injected_fault("GetKeyState")) return 0;
  Desktop& d = desktop();
  // Only Shift and Alt are tracked, as the last converted input event left them.
  bool down = (key == VK_SHIFT && d.shift_down) || (key == VK_MENU && d.alt_down);
  return down ? static_cast<SHORT>(0x8000) : 0;
}

// --- controls ----------------------------------------------------------------

static Window* dialog_or_fail(HWND hdlg) {
  // Accepts any live window, not just dialogs, which is why the text, window-data and placement
  // functions use it too.
  Window* w = from_handle(hdlg);
  if (!w) SetLastError(ERROR_INVALID_WINDOW_HANDLE);
  return w;
}

// Two failures are kept apart by the last error: the dialog handle is invalid, or the dialog has
// no control with this id.
static Window* item_or_fail(HWND hdlg, int id) {
  Window* dialog = dialog_or_fail(hdlg);
  if (!dialog) return nullptr;
  Window* item = find_child(dialog, id);
  if (!item) SetLastError(ERROR_CONTROL_ID_NOT_FOUND);
  return item;
}

HWND WINAPI GetDlgItem(HWND hdlg, int id) {
  if (nt::fail_injected("GetDlgItem")) return nullptr;
  Window* item = item_or_fail(hdlg, id);
  return item ? item->hwnd : nullptr;
}

int WINAPI GetDlgCtrlID(HWND hwnd) {
  if (nt::fail_injected("GetDlgCtrlID")) return 0;
  Window* w = from_handle(hwnd);
  if (!w) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  // A window without a parent is not a control and has no control id, so 0 is returned.
  return w->parent ? w->id : 0;
}

HWND WINAPI GetParent(HWND hwnd) {
  if (nt::fail_injected("GetParent")) return nullptr;
  Window* w = from_handle(hwnd);
  if (!w) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  if (w->parent) return w->parent->hwnd;
  // For a top-level window this is the owner given at creation, possibly null.
  return w->owner;
}

UINT WINAPI GetDlgItemTextA(HWND hdlg, int id, LPSTR buffer, int max) {
  if (nt::fail_injected("GetDlgItemTextA")) {
    // The buffer is emptied on failure, so a caller that ignores the result reads an empty string
    // and not old contents.
    if (buffer && max > 0) buffer[0] = '\0';
    return 0;
  }
  Window* item = item_or_fail(hdlg, id);
  if (!item) {
    if (buffer && max > 0) buffer[0] = '\0';
    return 0;
  }
  // Tested after the lookup, so a missing control still sets the last error even when there is no
  // room for text.
  if (max <= 0) return 0;
  return static_cast<UINT>(send(item, WM_GETTEXT, static_cast<WPARAM>(max), reinterpret_cast<LPARAM>(buffer)));
}

BOOL WINAPI SetDlgItemTextA(HWND hdlg, int id, LPCSTR text) {
  if (nt::fail_injected("SetDlgItemTextA")) return FALSE;
  Window* item = item_or_fail(hdlg, id);
  if (!item) return FALSE;
  LRESULT r = send(item, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text ? text : ""));
  redraw();
  // A control that refuses the text answers CB_ERR; null text has been replaced by an empty string
  // before sending.
  return r == CB_ERR ? FALSE : TRUE;
}

UINT WINAPI GetDlgItemInt(HWND hdlg, int id, BOOL* translated, BOOL is_signed) {
  // Cleared first, so that every early return below reports failure. The returned 0 alone cannot
  // be told from the number 0.
  if (translated) *translated = FALSE;
  if (nt::fail_injected("GetDlgItemInt")) return 0;
  Window* item = item_or_fail(hdlg, id);
  if (!item) return 0;
  char text[64] = {};
  send(item, WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text));
  const char* p = text;
  while (*p == ' ') ++p;
  // A minus sign is accepted only for signed reads; in an unsigned read "-5" fails the digit test
  // below.
  bool negative = is_signed && *p == '-';
  if (negative) ++p;
  if (*p < '0' || *p > '9') return 0;
  unsigned long long value = 0;
  while (*p >= '0' && *p <= '9') {
    value = value * 10 + static_cast<unsigned>(*p++ - '0');
    // Checked after every digit, so value stays far below the 64-bit limit however long the text
    // is. "4294967296" is one too large and stops here.
    if (value > 0xFFFFFFFFull) return 0;
  }
  while (*p == ' ') ++p;
  // Only blanks may follow the number: "12 " is accepted, "12x" is not.
  if (*p) return 0;
  // The negative range reaches one further: "-2147483648" passes, "2147483648" does not.
  if (is_signed && value > (negative ? 0x80000000ull : 0x7FFFFFFFull)) return 0;
  if (translated) *translated = TRUE;
  // A negative number is returned as its 32-bit two's complement, so "-5" gives 0xFFFFFFFB, which
  // the caller casts back to int.
  return negative ? static_cast<UINT>(-static_cast<long long>(value)) : static_cast<UINT>(value);
}

BOOL WINAPI SetDlgItemInt(HWND hdlg, int id, UINT value, BOOL is_signed) {
  if (nt::fail_injected("SetDlgItemInt")) return FALSE;
  Window* item = item_or_fail(hdlg, id);
  if (!item) return FALSE;
  char text[32];
  // The same bits print differently: 0xFFFFFFFF becomes "-1" when signed and "4294967295" when
  // not. Both fit easily into the buffer.
  if (is_signed) {
    std::snprintf(text, sizeof text, "%d", static_cast<int>(value));
  } else {
    std::snprintf(text, sizeof text, "%u", value);
  }
  send(item, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text));
  redraw();
  return TRUE;
}

int WINAPI GetWindowTextA(HWND hwnd, LPSTR buffer, int max) {
  if (nt::fail_injected("GetWindowTextA")) {
    if (buffer && max > 0) buffer[0] = '\0';
    return 0;
  }
  Window* w = dialog_or_fail(hwnd);
  // Without room for even the terminator nothing is sent and the buffer is left alone.
  if (!w || max <= 0) {
    if (buffer && max > 0) buffer[0] = '\0';
    return 0;
  }
  return static_cast<int>(send(w, WM_GETTEXT, static_cast<WPARAM>(max), reinterpret_cast<LPARAM>(buffer)));
}

int WINAPI GetWindowTextLengthA(HWND hwnd) {
  if (nt::fail_injected("GetWindowTextLengthA")) return 0;
  Window* w = dialog_or_fail(hwnd);
  return w ? static_cast<int>(send(w, WM_GETTEXTLENGTH, 0, 0)) : 0;
}

BOOL WINAPI SetWindowTextA(HWND hwnd, LPCSTR text) {
  if (nt::fail_injected("SetWindowTextA")) return FALSE;
  Window* w = dialog_or_fail(hwnd);
  if (!w) return FALSE;
  LRESULT r = send(w, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text ? text : ""));
  redraw();
  return r == CB_ERR ? FALSE : TRUE;
}

BOOL WINAPI CheckDlgButton(HWND hdlg, int id, UINT check) {
  if (nt::fail_injected("CheckDlgButton")) return FALSE;
  Window* item = item_or_fail(hdlg, id);
  if (!item) return FALSE;
  // TRUE only says that the control was found; what it answers to BM_SETCHECK is not looked at.
  send(item, BM_SETCHECK, check, 0);
  redraw();
  return TRUE;
}

UINT WINAPI IsDlgButtonChecked(HWND hdlg, int id) {
  if (nt::fail_injected("IsDlgButtonChecked")) return 0;
  Window* item = item_or_fail(hdlg, id);
  // A missing control also gives 0, the value of BST_UNCHECKED; the last error tells the two
  // apart.
  return item ? static_cast<UINT>(send(item, BM_GETCHECK, 0, 0)) : 0;
}

BOOL WINAPI CheckRadioButton(HWND hdlg, int first, int last, int checked) {
  if (nt::fail_injected("CheckRadioButton")) return FALSE;
  Window* dialog = dialog_or_fail(hdlg);
  if (!dialog) return FALSE;
  // The group is defined by the id range alone. For first 101, last 103 and checked 102, the
  // message checks 102 and clears 101 and 103. If checked lies outside the range, the whole group
  // is cleared.
  for (Window* c : dialog->children) {
    if (c->id >= first && c->id <= last) send(c, BM_SETCHECK, c->id == checked ? BST_CHECKED : BST_UNCHECKED, 0);
  }
  redraw();
  return TRUE;
}

BOOL WINAPI EnableWindow(HWND hwnd, BOOL enable) {
  if (nt::fail_injected("EnableWindow")) return FALSE;
  Window* w = from_handle(hwnd);
  if (!w) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  // The result describes the state before the call, so it is read before the style changes.
  BOOL was_disabled = !w->enabled();
  if (enable) {
    w->style &= ~static_cast<DWORD>(WS_DISABLED);
  } else {
    w->style |= WS_DISABLED;
    // Closing the list comes before the focus is removed, and w is fetched again because the combo
    // box may no longer exist afterwards.
    if (w->kind == Kind::ComboBox && w->dropped) combo_drop(w, false, false);
    // A disabled window loses the keyboard focus.
    if ((w = from_handle(hwnd)) && w->parent && w->parent->focus == w) w->parent->focus = nullptr;
  }
  redraw();
  return was_disabled;
}

BOOL WINAPI IsWindowEnabled(HWND hwnd) {
  if (nt::fail_injected("IsWindowEnabled")) return FALSE;
  Window* w = from_handle(hwnd);
  // Looks only at the window's own state; a disabled parent is not taken into account.
  return w && w->enabled();
}

LRESULT WINAPI SendDlgItemMessageA(HWND hdlg, int id, UINT message, WPARAM wparam, LPARAM lparam) {
  if (nt::injected_fault("SendDlgItemMessageA")) return 0;
  Window* item = item_or_fail(hdlg, id);
  if (!item) return 0;
  LRESULT r = send(item, message, wparam, lparam);
  // The message may have changed what the control shows, so the screen is refreshed after every
  // call.
  redraw();
  return r;
}

HWND WINAPI SetFocus(HWND hwnd) {
  if (nt::fail_injected("SetFocus")) return nullptr;
  Window* target = hwnd ? from_handle(hwnd) : nullptr;
  if (hwnd && !target) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  // Null means "no control", applied to the front dialog. Without any visible dialog there is no
  // focus to change, and null is returned.
  Window* dialog = target ? dialog_of(target) : front_dialog();
  if (!dialog) return nullptr;
  HWND previous = dialog->focus ? dialog->focus->hwnd : nullptr;
  // The dialog itself is never stored as its own focus; null stands for it.
  set_focus(dialog, target == dialog ? nullptr : target, false);
  redraw();
  return previous;
}

HWND WINAPI GetFocus(void) {
  if (nt::fail_injected("GetFocus")) return nullptr;
  Window* dialog = front_dialog();
  // Null means either that no dialog is visible or that its focus lies on no control.
  return dialog && dialog->focus ? dialog->focus->hwnd : nullptr;
}

HWND WINAPI GetNextDlgTabItem(HWND hdlg, HWND hctl, BOOL previous) {
  if (nt::fail_injected("GetNextDlgTabItem")) return nullptr;
  Window* dialog = dialog_or_fail(hdlg);
  if (!dialog) return nullptr;
  // An unknown control handle becomes null, the same start create_dialog uses to find the first
  // tab stop.
  Window* next = next_tab_item(dialog, from_handle(hctl), previous != FALSE);
  return next ? next->hwnd : nullptr;
}

HWND WINAPI GetNextDlgGroupItem(HWND hdlg, HWND hctl, BOOL previous) {
  if (nt::fail_injected("GetNextDlgGroupItem")) return nullptr;
  Window* dialog = dialog_or_fail(hdlg);
  if (!dialog) return nullptr;
  Window* from = from_handle(hctl);
  Window* next = from ? next_group_item(dialog, from, previous != FALSE) : nullptr;
  // When no other group member is found, or the control is unknown, the caller gets its own handle
  // back.
  return next ? next->hwnd : hctl;
}

LONG_PTR WINAPI GetWindowLongPtrA(HWND hwnd, int index) {
  if (nt::fail_injected("GetWindowLongPtrA")) return 0;
  Window* w = dialog_or_fail(hwnd);
  if (!w) return 0;
  // These four fields exist for every window; the DWLP ones below are answered for dialogs only.
  switch (index) {
    case GWL_STYLE: return static_cast<LONG_PTR>(w->style);
    case GWL_EXSTYLE: return static_cast<LONG_PTR>(w->ex_style);
    case GWLP_ID: return w->id;
    case GWLP_USERDATA: return w->user_data;
    default: break;
  }
  if (w->kind == Kind::Dialog) {
    if (index == DWLP_MSGRESULT) return w->msg_result;
    if (index == DWLP_USER) return w->dlg_user;
    if (index == DWLP_DLGPROC) return reinterpret_cast<LONG_PTR>(w->proc);
  }
  SetLastError(ERROR_INVALID_PARAMETER);
  return 0;
}

LONG_PTR WINAPI SetWindowLongPtrA(HWND hwnd, int index, LONG_PTR value) {
  if (nt::fail_injected("SetWindowLongPtrA")) return 0;
  Window* w = dialog_or_fail(hwnd);
  if (!w) return 0;
  LONG_PTR old = 0;
  switch (index) {
    // The new style takes effect in the stored state at once, but nothing is redrawn here.
    case GWL_STYLE: old = static_cast<LONG_PTR>(w->style); w->style = static_cast<DWORD>(value); return old;
    case GWL_EXSTYLE: old = static_cast<LONG_PTR>(w->ex_style); w->ex_style = static_cast<DWORD>(value); return old;
    case GWLP_ID: old = w->id; w->id = static_cast<int>(value); return old;
    case GWLP_USERDATA: old = w->user_data; w->user_data = value; return old;
    default: break;
  }
  if (w->kind == Kind::Dialog) {
    if (index == DWLP_MSGRESULT) { old = w->msg_result; w->msg_result = value; return old; }
    if (index == DWLP_USER) { old = w->dlg_user; w->dlg_user = value; return old; }
    if (index == DWLP_DLGPROC) { old = reinterpret_cast<LONG_PTR>(w->proc); w->proc = reinterpret_cast<DLGPROC>(value); return old; }
  }
  // Reached only when no field matched, so nothing was stored. The last error separates this from
  // an old value of 0.
  SetLastError(ERROR_INVALID_PARAMETER);
  return 0;
}

// --- placement -----------------------------------------------------------------

BOOL WINAPI GetWindowRect(HWND hwnd, LPRECT rect) {
  if (nt::fail_injected("GetWindowRect")) return FALSE;
  if (!rect) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Handled before the lookup: the desktop's rectangle is the whole terminal in pixels.
  if (hwnd == kDesktopWindow) {
    *rect = RECT{0, 0, screen_columns() * kCellWidth, screen_rows() * kCellHeight};
    return TRUE;
  }
  Window* w = dialog_or_fail(hwnd);
  if (!w) return FALSE;
  // Controls are stored relative to their dialog, so they are converted to screen coordinates
  // here.
  screen_rect_of(w, *rect);
  return TRUE;
}

BOOL WINAPI GetClientRect(HWND hwnd, LPRECT rect) {
  if (nt::fail_injected("GetClientRect")) return FALSE;
  if (!rect) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (hwnd == kDesktopWindow) {
    *rect = RECT{0, 0, screen_columns() * kCellWidth, screen_rows() * kCellHeight};
    return TRUE;
  }
  Window* w = dialog_or_fail(hwnd);
  if (!w) return FALSE;
  LONG width = w->rect.right - w->rect.left, height = w->rect.bottom - w->rect.top;
  // The frame takes one cell on each side, the reverse of what create_dialog added: a window 42
  // cells wide has a client area of 40. Controls have no such frame and keep their full size.
  if (w->kind == Kind::Dialog) {
    width -= 2 * kCellWidth;
    height -= 2 * kCellHeight;
  }
  *rect = RECT{0, 0, std::max<LONG>(0, width), std::max<LONG>(0, height)};
  return TRUE;
}

BOOL WINAPI MapDialogRect(HWND hdlg, LPRECT rect) {
  if (nt::fail_injected("MapDialogRect")) return FALSE;
  if (!dialog_or_fail(hdlg) || !rect) return FALSE;
  // Uses the factor with which create_dialog places controls, so mapped rectangles line up with
  // those of the template.
  rect->left *= kPixelsPerDlu;
  rect->top *= kPixelsPerDlu;
  rect->right *= kPixelsPerDlu;
  rect->bottom *= kPixelsPerDlu;
  return TRUE;
}

BOOL WINAPI SetWindowPos(HWND hwnd, HWND, int x, int y, int cx, int cy, UINT flags) {
  if (nt::fail_injected("SetWindowPos")) return FALSE;
  Window* w = dialog_or_fail(hwnd);
  if (!w) return FALSE;
  // The rectangle stays in the window's own coordinates: screen pixels for a dialog, the parent's
  // client area for a control. The insert-after handle is not used, so the stacking order does not
  // change.
  RECT& r = w->rect;
  // Size is settled first, from the old corner, and the move then carries that size along. A
  // window from (10, 20) to (50, 40) moved to (0, 0) with SWP_NOSIZE ends at (40, 20).
  if (!(flags & SWP_NOSIZE)) {
    r.right = r.left + std::max(0, cx);
    r.bottom = r.top + std::max(0, cy);
  }
  if (!(flags & SWP_NOMOVE)) {
    LONG width = r.right - r.left, height = r.bottom - r.top;
    r = RECT{x, y, x + width, y + height};
  }
  if (flags & SWP_SHOWWINDOW) w->style |= WS_VISIBLE;
  // Applied last, so hiding wins if both flags are given.
  if (flags & SWP_HIDEWINDOW) w->style &= ~static_cast<DWORD>(WS_VISIBLE);
  redraw();
  return TRUE;
}

BOOL WINAPI MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL) {
  if (nt::fail_injected("MoveWindow")) return FALSE;
  Window* w = dialog_or_fail(hwnd);
  if (!w) return FALSE;
  // Negative sizes are taken as 0, which keeps right >= left and bottom >= top.
  w->rect = RECT{x, y, x + std::max(0, width), y + std::max(0, height)};
  redraw();
  return TRUE;
}

int WINAPI GetSystemMetrics(int index) {
  if (nt::injected_fault("GetSystemMetrics")) return 0;
  // All lengths come from the cell size and the current screen size, so callers that centre or fit
  // a window by them land on whole cells. Unknown indexes give 0 without setting an error.
  switch (index) {
    case SM_CXSCREEN:
    case SM_CXFULLSCREEN: return screen_columns() * kCellWidth;
    case SM_CYSCREEN: return screen_rows() * kCellHeight;
    // Leaves out one row for the caption: 25 rows report 24.
    case SM_CYFULLSCREEN: return (screen_rows() - 1) * kCellHeight;
    case SM_CXVSCROLL: return kCellWidth;
    case SM_CYHSCROLL: return kCellHeight;
    case SM_CYCAPTION: return kCellHeight;
    case SM_CXBORDER: case SM_CYBORDER: return 1;
    case SM_CXDLGFRAME: return kCellWidth;
    case SM_CYDLGFRAME: return kCellHeight / 2;
    case SM_CXICON: case SM_CYICON: return 32;
    case SM_CXCURSOR: case SM_CYCURSOR: return 32;
    case SM_CYMENU: return kCellHeight;
    case SM_MOUSEPRESENT: return nt::user::display() ? 1 : 0;
    case SM_CMOUSEBUTTONS: return nt::user::display() ? 1 : 0;
    case SM_CXMIN: return 3 * kCellWidth;
    case SM_CYMIN: return 2 * kCellHeight;
    case SM_CXSIZE: return 3 * kCellWidth;
    case SM_CYSIZE: return kCellHeight;
    case SM_CXFRAME: return kCellWidth;
    case SM_CYFRAME: return kCellHeight / 2;
    default: return 0;
  }
}

LONG WINAPI GetDialogBaseUnits(void) {
  if (nt::injected_fault("GetDialogBaseUnits")) return 0;
  // Packed as low word horizontal, high word vertical. Dividing them by 4 and 8 gives
  // kPixelsPerDlu in both directions, in agreement with MapDialogRect.
  return MAKELONG(4 * kPixelsPerDlu, 8 * kPixelsPerDlu);  // the font's average character: 4 x 8 dialog units
}

HWND WINAPI GetDesktopWindow(void) {
  if (nt::injected_fault("GetDesktopWindow")) return nullptr;
  return kDesktopWindow;
}

// --- cursors and icons -----------------------------------------------------------

HCURSOR WINAPI LoadCursorA(HINSTANCE instance, LPCSTR name) {
  if (nt::fail_injected("LoadCursorA")) return nullptr;
  // Only the predefined cursors can be loaded: a null instance with a numeric id. A module's own
  // cursors and named ones fail as not found.
  HCURSOR cursor = instance == nullptr && IS_INTRESOURCE(name) ? system_cursor(name) : nullptr;
  if (!cursor) SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
  return cursor;
}

HCURSOR WINAPI SetCursor(HCURSOR cursor) {
  if (nt::injected_fault("SetCursor")) return nullptr;
  Desktop& d = desktop();
  // While no cursor is set the arrow counts as the current one, so the first call returns it and a
  // caller can restore it later.
  HCURSOR previous = d.cursor ? d.cursor : system_cursor(IDC_ARROW);
  d.cursor = cursor;
  redraw();
  return previous;
}

HICON WINAPI LoadIconA(HINSTANCE instance, LPCSTR name) {
  if (nt::fail_injected("LoadIconA")) return nullptr;
  if (instance == nullptr && IS_INTRESOURCE(name)) {
    uintptr_t id = reinterpret_cast<uintptr_t>(name);
    // Predefined icons get a handle computed from the id, on a different base from the cursors:
    // 32512 gives 0x7E7F00.
    if (id >= 32512 && id <= 32518) return reinterpret_cast<HICON>(0x7E0000 + id);
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
  }
  auto module = nt::resource::module_of(instance);
  const nt::resource::ResourceEntry* entry = nullptr;
  // 14 is the Win32 type RT_GROUP_ICON. The search runs only when the module is known; otherwise
  // the error is set directly and entry stays null.
  DWORD error = module ? nt::resource::find_in_module(*module, nt::resource::ResourceId::of(14),
                                                       nt::resource::resource_id_a(name), 0, &entry)
                       : static_cast<DWORD>(ERROR_RESOURCE_DATA_NOT_FOUND);
  if (error != 0 || !entry) {
    SetLastError(error ? error : ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
  }
  // An icon is only ever shown by the shell; the handle names the group resource.
  return reinterpret_cast<HICON>(const_cast<uint8_t*>(entry->data.data()));
}
