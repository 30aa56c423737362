// Windows, the window handle table and message sending.
#include <algorithm>

#include "user/dialog_internal.h"

namespace nt::user {

// The one Desktop is built on the first call, and every function here that needs the window table,
// the top-level list or the posted messages reaches it through this reference.
Desktop& desktop() {
  static Desktop d;
  return d;
}

// A handle is only a key into the table and is not dereferenced, so an unknown or already
// destroyed one gives null instead of a stale pointer.
Window* from_handle(HWND hwnd) {
  auto& windows = desktop().windows;
  auto it = windows.find(reinterpret_cast<uintptr_t>(hwnd));
  return it == windows.end() ? nullptr : it->second.get();
}

// Looks at direct children only, in creation order, so of two controls with the same id the first
// created is found.
Window* find_child(Window* dialog, int id) {
  if (!dialog) return nullptr;
  for (Window* child : dialog->children) {
    if (child->id == id) return child;
  }
  return nullptr;
}

// The window itself counts: a dialog is its own answer. Null comes back for null, or when no
// ancestor is a dialog.
Window* dialog_of(Window* window) {
  while (window && window->kind != Kind::Dialog) window = window->parent;
  return window;
}

// The handle table owns the Window; the parent's children list and top_levels hold plain pointers
// that destroy_window has to remove. No message is sent from here.
Window* create_window(Kind kind, Window* parent) {
  Desktop& d = desktop();
  auto window = std::make_unique<Window>();
  window->kind = kind;
  window->parent = parent;
  window->hwnd = reinterpret_cast<HWND>(d.next_handle);
  d.next_handle += 4;
  // Taken before the move into the table, which leaves `window` null.
  Window* raw = window.get();
  d.windows.emplace(reinterpret_cast<uintptr_t>(raw->hwnd), std::move(window));
  if (parent) {
    parent->children.push_back(raw);
  } else {
    // New windows go to the back of the list, the end where front_dialog starts looking.
    d.top_levels.push_back(raw);
  }
  return raw;
}

void destroy_window(Window* window) {
  Desktop& d = desktop();
  // Children first, as Windows destroys them after the parent's WM_DESTROY.
  std::vector<Window*> children = window->children;
  // Walks a copy, because each recursive call erases its window from the parent's own children
  // list.
  for (Window* child : children) destroy_window(child);
  if (window->parent) {
    auto& siblings = window->parent->children;
    siblings.erase(std::remove(siblings.begin(), siblings.end(), window), siblings.end());
    // Without this the parent's focus would point to freed memory.
    if (window->parent->focus == window) window->parent->focus = nullptr;
  } else {
    d.top_levels.erase(std::remove(d.top_levels.begin(), d.top_levels.end(), window), d.top_levels.end());
  }
  // Messages still queued for the window are dropped with it.
  HWND hwnd = window->hwnd;
  std::erase_if(d.posted, [hwnd](const MSG& m) { return m.hwnd == hwnd; });
  // Frees the Window, so it has to come last; the caller's pointer is dead from here on.
  d.windows.erase(reinterpret_cast<uintptr_t>(hwnd));
}

// Controls go straight to control_proc; a dialog asks its own procedure first and falls back to
// default_dialog_proc. The procedure may destroy the dialog while it runs, so the handle is saved
// beforehand and looked up again before the window is touched.
LRESULT send(Window* window, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (!window) return 0;
  if (window->kind != Kind::Dialog) return control_proc(window, msg, wparam, lparam);
  HWND hwnd = window->hwnd;
  if (window->proc) {
    INT_PTR handled = window->proc(hwnd, msg, wparam, lparam);
    // For this message the procedure's return value is itself the answer, and it needs no window
    // that still exists.
    if (msg == WM_INITDIALOG) return handled;
    Window* still = from_handle(hwnd);
    if (!still) return 0;
    // A nonzero return only says "handled"; the reply proper is in msg_result.
    if (handled) return still->msg_result;
    return default_dialog_proc(still, msg, wparam, lparam);
  }
  return default_dialog_proc(window, msg, wparam, lparam);
}

// Packs the control id into the low word and the code into the high word. The parent's procedure
// may destroy the control during the call, so a caller must not count on the pointer afterwards.
void notify(Window* control, int code) {
  Window* parent = control->parent;
  if (!parent) return;
  send(parent, WM_COMMAND, MAKEWPARAM(control->id, code), reinterpret_cast<LPARAM>(control->hwnd));
}

LRESULT default_dialog_proc(Window* dialog, UINT msg, WPARAM wparam, LPARAM lparam) {
  switch (msg) {
    case WM_CLOSE: {
      // As if the Cancel button were pressed, unless it exists and is disabled.
      Window* cancel = find_child(dialog, IDCANCEL);
      if (cancel && !cancel->enabled()) return 0;
      // Goes through send again so that the dialog's procedure sees the command. The dialog is not
      // destroyed here, but the procedure may do so, hence nothing touches it after this call.
      send(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
           reinterpret_cast<LPARAM>(cancel ? cancel->hwnd : nullptr));
      return 0;
    }
    case DM_GETDEFID:
      return MAKELONG(dialog->default_id, DC_HASDEFID);
    case DM_SETDEFID:
      dialog->default_id = static_cast<int>(wparam);
      return TRUE;
    case WM_NEXTDLGCTL: {
      Window* target = nullptr;
      // A nonzero low word makes wparam the handle of the control to focus; otherwise wparam gives
      // the direction, nonzero for the previous control. With no target found, the focus stays
      // where it is.
      if (LOWORD(lparam)) {
        target = from_handle(reinterpret_cast<HWND>(wparam));
      } else {
        target = next_tab_item(dialog, dialog->focus, wparam != 0);
      }
      if (target) set_focus(dialog, target, true);
      return 0;
    }
    case WM_GETTEXT:
    case WM_GETTEXTLENGTH:
    case WM_SETTEXT:
      return control_proc(dialog, msg, wparam, lparam);
    default:
      return 0;
  }
}

// --- layout: pixels to terminal cells -----------------------------------

namespace {
// Rounds down for negative values too, where plain division rounds towards zero: -1 by 8 gives
// -((1 + 7) / 8) = -1, not 0. b must be positive.
int floor_div(int a, int b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }
// Rounds up by negating twice: 9 by 8 is -floor_div(-9, 8) = 2.
int ceil_div(int a, int b) { return -floor_div(-a, b); }
}  // namespace

// A dialog is placed from its own rectangle; a control is placed relative to its parent, so it
// must have one.
CellRect cell_rect(const Window* window) {
  CellRect r;
  if (window->kind == Kind::Dialog) {
    // A dialog beyond the left or top edge is moved to cell 0, not trimmed: its size is worked out
    // separately below.
    r.x = std::max(0, floor_div(window->rect.left, kCellWidth));
    r.y = std::max(0, floor_div(window->rect.top, kCellHeight));
    r.w = ceil_div(window->rect.right - window->rect.left, kCellWidth);
    r.h = ceil_div(window->rect.bottom - window->rect.top, kCellHeight);
    return r;
  }
  CellRect parent = cell_rect(window->parent);
  int origin_x = parent.x + 1, origin_y = parent.y + 1;  // inside the dialog frame
  const RECT& p = window->rect;
  // A group box's frame takes the cells its edges fall in; every other control
  // only the cells wholly inside its rectangle, so that nothing it draws
  // reaches past the rectangle (or onto a frame around it).
  int left = window->is_group_box() ? floor_div(p.left, kCellWidth) : ceil_div(p.left, kCellWidth);
  int right = window->is_group_box() ? ceil_div(p.right, kCellWidth) : floor_div(p.right, kCellWidth);
  // Keeps at least one column. With cells 8 wide, a control from 3 to 7 gets left 1 and right 0,
  // which becomes 2.
  right = std::max(left + 1, right);
  r.x = origin_x + left;
  r.w = right - left;
  if (window->is_group_box()) {
    // Edges are rounded to half a cell, and bottom is the row of the lower edge itself, hence the
    // + 1 in the height. With cells 16 high, 10 to 50 gives rows 1 to 2. The max keeps the two
    // edges on separate rows.
    int top = floor_div(p.top + kCellHeight / 2, kCellHeight);
    int bottom = std::max(top + 1, floor_div(p.bottom - kCellHeight / 2, kCellHeight));
    r.y = origin_y + top;
    r.h = bottom - top + 1;
    return r;
  }
  // Everything else is one row, centred on the control's height; a combo box
  // is centred on its closed field only.
  int height = p.bottom - p.top;
  // The rectangle includes the dropped list. With cells 16 high, a combo box at 0 and 96 tall
  // would otherwise land on row 3 instead of row 0.
  if (window->kind == Kind::ComboBox) height = std::min(height, kCellHeight);
  r.y = origin_y + floor_div(p.top + height / 2, kCellHeight);
  r.h = 1;
  return r;
}

// Adds up the offsets of all parents in pixels, with one cell of frame per level as in cell_rect.
// Unlike there, a dialog's negative position is kept.
void screen_rect_of(Window* w, RECT& out) {
  if (w->kind == Kind::Dialog || !w->parent) {
    out = w->rect;
    return;
  }
  RECT parent{};
  screen_rect_of(w->parent, parent);
  LONG ox = parent.left + kCellWidth, oy = parent.top + kCellHeight;  // the client area lies inside the frame
  out = RECT{w->rect.left + ox, w->rect.top + oy, w->rect.right + ox, w->rect.bottom + oy};
}

// Searches from the newest top-level window back and skips hidden ones; null when none is visible.
Window* front_dialog() {
  Desktop& d = desktop();
  for (auto it = d.top_levels.rbegin(); it != d.top_levels.rend(); ++it) {
    if ((*it)->visible()) return *it;
  }
  return nullptr;
}

Window* window_or_fail(HWND hwnd) {
  Window* w = from_handle(hwnd);
  if (!w) SetLastError(ERROR_INVALID_WINDOW_HANDLE);
  return w;
}

// The last error tells the two failures apart: a bad dialog handle keeps the error set by
// window_or_fail, a missing control sets its own.
Window* item_or_fail(HWND hdlg, int id) {
  Window* dialog = window_or_fail(hdlg);
  if (!dialog) return nullptr;
  Window* item = find_child(dialog, id);
  if (!item) SetLastError(ERROR_CONTROL_ID_NOT_FOUND);
  return item;
}

}  // namespace nt::user
