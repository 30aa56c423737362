// Window state: existence, visibility, enabling, text, focus and window data.
#include "core/entry.h"
#include "user/dialog_internal.h"

NT_DEBUG_CHANNEL(user);

using namespace nt::user;

namespace {

// Stores `value` in a window's field `index` and hands out the old one; false for an unknown index.
bool exchange_window_long(Window* w, int index, LONG_PTR value, LONG_PTR& old) {
  switch (index) {
    case GWL_STYLE: old = static_cast<LONG_PTR>(w->style); w->style = static_cast<DWORD>(value); return true;
    case GWL_EXSTYLE: old = static_cast<LONG_PTR>(w->ex_style); w->ex_style = static_cast<DWORD>(value); return true;
    case GWLP_ID: old = w->id; w->id = static_cast<int>(value); return true;
    case GWLP_USERDATA: old = w->user_data; w->user_data = value; return true;
    default: break;
  }
  if (w->kind == Kind::Dialog) {
    if (index == DWLP_MSGRESULT) { old = w->msg_result; w->msg_result = value; return true; }
    if (index == DWLP_USER) { old = w->dlg_user; w->dlg_user = value; return true; }
    if (index == DWLP_DLGPROC) { old = reinterpret_cast<LONG_PTR>(w->proc); w->proc = reinterpret_cast<DLGPROC>(value); return true; }
  }
  return false;
}

}  // namespace

BOOL WINAPI DestroyWindow(HWND hwnd) {
  NT_ENTRY(FALSE, hwnd);
  Window* w = window_or_fail(hwnd);
  if (!w) return NT_RESULT(FALSE);
  send(w, WM_DESTROY, 0, 0);
  // The WM_DESTROY handler may already have destroyed the window, so the handle is looked up again
  // before the pointer is used.
  if ((w = from_handle(hwnd))) destroy_window(w);
  redraw();
  return NT_RESULT(TRUE);
}

BOOL WINAPI IsWindow(HWND hwnd) {
  NT_ENTRY(FALSE, hwnd);
  return NT_RESULT(from_handle(hwnd) != nullptr);
}

BOOL WINAPI ShowWindow(HWND hwnd, int cmd) {
  NT_ENTRY(FALSE, hwnd, cmd);
  Window* w = window_or_fail(hwnd);
  if (!w) return NT_RESULT(FALSE);
  // The return value is the earlier visibility, not success. Every command other than SW_HIDE
  // simply shows the window.
  BOOL was_visible = w->visible();
  if (cmd == SW_HIDE) {
    w->style &= ~static_cast<DWORD>(WS_VISIBLE);
  } else {
    w->style |= WS_VISIBLE;
  }
  redraw();
  return NT_RESULT(was_visible);
}

BOOL WINAPI UpdateWindow(HWND hwnd) {
  NT_ENTRY(FALSE, hwnd);
  if (!window_or_fail(hwnd)) return NT_RESULT(FALSE);
  redraw();
  return NT_RESULT(TRUE);
}

BOOL WINAPI IsWindowVisible(HWND hwnd) {
  NT_ENTRY(FALSE, hwnd);
  Window* w = from_handle(hwnd);
  // A window counts as visible only if all its ancestors are visible too.
  while (w) {
    if (!w->visible()) return NT_RESULT(FALSE);
    w = w->parent;
  }
  // The loop also ends at once for an unknown handle; this lookup tells that case from a visible
  // chain.
  return NT_RESULT(from_handle(hwnd) != nullptr);
}

BOOL WINAPI EnableWindow(HWND hwnd, BOOL enable) {
  NT_ENTRY(FALSE, hwnd, enable);
  Window* w = window_or_fail(hwnd);
  if (!w) return NT_RESULT(FALSE);
  // Returns whether the window was disabled before, so enabling an already enabled window gives
  // FALSE.
  BOOL was_disabled = !w->enabled();
  if (enable) {
    w->style &= ~static_cast<DWORD>(WS_DISABLED);
  } else {
    w->style |= WS_DISABLED;
    // An open list is closed first, since a disabled combo box could no longer be used to close
    // it. The handle is looked up again afterwards in case the window is gone.
    if (w->kind == Kind::ComboBox && w->dropped) combo_drop(w, false, false);
    // A disabled window loses the keyboard focus.
    if ((w = from_handle(hwnd)) && w->parent && w->parent->focus == w) w->parent->focus = nullptr;
  }
  redraw();
  return NT_RESULT(was_disabled);
}

BOOL WINAPI IsWindowEnabled(HWND hwnd) {
  NT_ENTRY(FALSE, hwnd);
  Window* w = from_handle(hwnd);
  return NT_RESULT(w && w->enabled());
}

HWND WINAPI GetParent(HWND hwnd) {
  NT_ENTRY(nullptr, hwnd);
  Window* w = window_or_fail(hwnd);
  if (!w) return NT_RESULT(nullptr);
  if (w->parent) return NT_RESULT(w->parent->hwnd);
  // A top-level window has no parent, so its owner is returned, which may be null.
  return NT_RESULT(w->owner);
}

int WINAPI GetWindowTextA(HWND hwnd, LPSTR buffer, int max) {
  NT_ENTRY_FAULT(fault, hwnd, buffer, max);
  if (fault) {
    SetLastError(*fault);
    // On failure the caller still gets an empty string, provided the buffer has room for the
    // terminator.
    if (buffer && max > 0) buffer[0] = '\0';
    return NT_RESULT(0);
  }
  Window* w = window_or_fail(hwnd);
  if (!w || max <= 0) {
    if (buffer && max > 0) buffer[0] = '\0';
    return NT_RESULT(0);
  }
  return NT_RESULT(static_cast<int>(send(w, WM_GETTEXT, static_cast<WPARAM>(max), reinterpret_cast<LPARAM>(buffer))));
}

int WINAPI GetWindowTextLengthA(HWND hwnd) {
  NT_ENTRY(0, hwnd);
  Window* w = window_or_fail(hwnd);
  return NT_RESULT(w ? static_cast<int>(send(w, WM_GETTEXTLENGTH, 0, 0)) : 0);
}

BOOL WINAPI SetWindowTextA(HWND hwnd, LPCSTR text) {
  NT_ENTRY(FALSE, hwnd, text);
  Window* w = window_or_fail(hwnd);
  if (!w) return NT_RESULT(FALSE);
  // Null text is sent as an empty string. CB_ERR is the one result reported as failure; other
  // results count as success.
  LRESULT r = send(w, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text ? text : ""));
  redraw();
  return NT_RESULT(r == CB_ERR ? FALSE : TRUE);
}

HWND WINAPI SetFocus(HWND hwnd) {
  NT_ENTRY(nullptr, hwnd);
  Window* target = hwnd ? from_handle(hwnd) : nullptr;
  if (hwnd && !target) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return NT_RESULT(nullptr);
  }
  // A null handle takes the focus away from the control in the front dialog. Otherwise the dialog
  // that holds the target is used, even if it is not in front.
  Window* dialog = target ? dialog_of(target) : front_dialog();
  if (!dialog) return NT_RESULT(nullptr);
  HWND previous = dialog->focus ? dialog->focus->hwnd : nullptr;
  // Focusing the dialog itself is stored as having no focused control, and post_event then sends
  // keys to the dialog's own handle.
  set_focus(dialog, target == dialog ? nullptr : target, false);
  redraw();
  return NT_RESULT(previous);
}

HWND WINAPI GetFocus(void) {
  NT_ENTRY(nullptr);
  Window* dialog = front_dialog();
  // The focus is kept per dialog, so this reports the focus of the front visible dialog only.
  return NT_RESULT(dialog && dialog->focus ? dialog->focus->hwnd : nullptr);
}

LONG_PTR WINAPI GetWindowLongPtrA(HWND hwnd, int index) {
  NT_ENTRY(0, hwnd, index);
  Window* w = window_or_fail(hwnd);
  if (!w) return NT_RESULT(0);
  switch (index) {
    case GWL_STYLE: return NT_RESULT(static_cast<LONG_PTR>(w->style));
    case GWL_EXSTYLE: return NT_RESULT(static_cast<LONG_PTR>(w->ex_style));
    case GWLP_ID: return NT_RESULT(w->id);
    case GWLP_USERDATA: return NT_RESULT(w->user_data);
    default: break;
  }
  if (w->kind == Kind::Dialog) {
    if (index == DWLP_MSGRESULT) return NT_RESULT(w->msg_result);
    if (index == DWLP_USER) return NT_RESULT(w->dlg_user);
    if (index == DWLP_DLGPROC) return NT_RESULT(reinterpret_cast<LONG_PTR>(w->proc));
  }
  // A stored field can be 0 as well, so the last error is what marks an unknown index.
  SetLastError(ERROR_INVALID_PARAMETER);
  return NT_RESULT(0);
}

LONG_PTR WINAPI SetWindowLongPtrA(HWND hwnd, int index, LONG_PTR value) {
  NT_ENTRY(0, hwnd, index, value);
  Window* w = window_or_fail(hwnd);
  if (!w) return NT_RESULT(0);
  LONG_PTR old = 0;
  // Only the field is exchanged; a changed style is not drawn from here because no redraw follows.
  if (!exchange_window_long(w, index, value, old)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return NT_RESULT(0);
  }
  return NT_RESULT(old);
}
