// Window state: existence, visibility, enabling, text, focus and window data.
#include "core/faults.h"
#include "user/dialog_internal.h"

using namespace nt::user;

BOOL WINAPI DestroyWindow(HWND hwnd) {
  if (nt::fail_injected("DestroyWindow")) return FALSE;
  Window* w = from_handle(hwnd);
  if (!w) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  send(w, WM_DESTROY, 0, 0);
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
  BOOL was_visible = w->visible();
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
  redraw();
  return TRUE;
}

BOOL WINAPI IsWindowVisible(HWND hwnd) {
  if (nt::fail_injected("IsWindowVisible")) return FALSE;
  Window* w = from_handle(hwnd);
  while (w) {
    if (!w->visible()) return FALSE;
    w = w->parent;
  }
  return from_handle(hwnd) != nullptr;
}

BOOL WINAPI EnableWindow(HWND hwnd, BOOL enable) {
  if (nt::fail_injected("EnableWindow")) return FALSE;
  Window* w = from_handle(hwnd);
  if (!w) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  BOOL was_disabled = !w->enabled();
  if (enable) {
    w->style &= ~static_cast<DWORD>(WS_DISABLED);
  } else {
    w->style |= WS_DISABLED;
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
  return w && w->enabled();
}

HWND WINAPI GetParent(HWND hwnd) {
  if (nt::fail_injected("GetParent")) return nullptr;
  Window* w = from_handle(hwnd);
  if (!w) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  if (w->parent) return w->parent->hwnd;
  return w->owner;
}

int WINAPI GetWindowTextA(HWND hwnd, LPSTR buffer, int max) {
  if (nt::fail_injected("GetWindowTextA")) {
    if (buffer && max > 0) buffer[0] = '\0';
    return 0;
  }
  Window* w = window_or_fail(hwnd);
  if (!w || max <= 0) {
    if (buffer && max > 0) buffer[0] = '\0';
    return 0;
  }
  return static_cast<int>(send(w, WM_GETTEXT, static_cast<WPARAM>(max), reinterpret_cast<LPARAM>(buffer)));
}

int WINAPI GetWindowTextLengthA(HWND hwnd) {
  if (nt::fail_injected("GetWindowTextLengthA")) return 0;
  Window* w = window_or_fail(hwnd);
  return w ? static_cast<int>(send(w, WM_GETTEXTLENGTH, 0, 0)) : 0;
}

BOOL WINAPI SetWindowTextA(HWND hwnd, LPCSTR text) {
  if (nt::fail_injected("SetWindowTextA")) return FALSE;
  Window* w = window_or_fail(hwnd);
  if (!w) return FALSE;
  LRESULT r = send(w, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text ? text : ""));
  redraw();
  return r == CB_ERR ? FALSE : TRUE;
}

HWND WINAPI SetFocus(HWND hwnd) {
  if (nt::fail_injected("SetFocus")) return nullptr;
  Window* target = hwnd ? from_handle(hwnd) : nullptr;
  if (hwnd && !target) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  Window* dialog = target ? dialog_of(target) : front_dialog();
  if (!dialog) return nullptr;
  HWND previous = dialog->focus ? dialog->focus->hwnd : nullptr;
  set_focus(dialog, target == dialog ? nullptr : target, false);
  redraw();
  return previous;
}

HWND WINAPI GetFocus(void) {
  if (nt::fail_injected("GetFocus")) return nullptr;
  Window* dialog = front_dialog();
  return dialog && dialog->focus ? dialog->focus->hwnd : nullptr;
}

LONG_PTR WINAPI GetWindowLongPtrA(HWND hwnd, int index) {
  if (nt::fail_injected("GetWindowLongPtrA")) return 0;
  Window* w = window_or_fail(hwnd);
  if (!w) return 0;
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
  Window* w = window_or_fail(hwnd);
  if (!w) return 0;
  LONG_PTR old = 0;
  switch (index) {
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
  SetLastError(ERROR_INVALID_PARAMETER);
  return 0;
}
