// Dialog items (controls) addressed by their dialog and id: text, numbers,
// check states, messages and the tab and group order.
#include <cstdio>

#include "core/faults.h"
#include "user/dialog_internal.h"

using namespace nt::user;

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
  return w->parent ? w->id : 0;
}

UINT WINAPI GetDlgItemTextA(HWND hdlg, int id, LPSTR buffer, int max) {
  if (nt::fail_injected("GetDlgItemTextA")) {
    if (buffer && max > 0) buffer[0] = '\0';
    return 0;
  }
  Window* item = item_or_fail(hdlg, id);
  if (!item) {
    if (buffer && max > 0) buffer[0] = '\0';
    return 0;
  }
  if (max <= 0) return 0;
  return static_cast<UINT>(send(item, WM_GETTEXT, static_cast<WPARAM>(max), reinterpret_cast<LPARAM>(buffer)));
}

BOOL WINAPI SetDlgItemTextA(HWND hdlg, int id, LPCSTR text) {
  if (nt::fail_injected("SetDlgItemTextA")) return FALSE;
  Window* item = item_or_fail(hdlg, id);
  if (!item) return FALSE;
  LRESULT r = send(item, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text ? text : ""));
  redraw();
  return r == CB_ERR ? FALSE : TRUE;
}

UINT WINAPI GetDlgItemInt(HWND hdlg, int id, BOOL* translated, BOOL is_signed) {
  if (translated) *translated = FALSE;
  if (nt::fail_injected("GetDlgItemInt")) return 0;
  Window* item = item_or_fail(hdlg, id);
  if (!item) return 0;
  char text[64] = {};
  send(item, WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text));
  const char* p = text;
  while (*p == ' ') ++p;
  bool negative = is_signed && *p == '-';
  if (negative) ++p;
  if (*p < '0' || *p > '9') return 0;
  unsigned long long value = 0;
  while (*p >= '0' && *p <= '9') {
    value = value * 10 + static_cast<unsigned>(*p++ - '0');
    if (value > 0xFFFFFFFFull) return 0;
  }
  while (*p == ' ') ++p;
  if (*p) return 0;
  if (is_signed && value > (negative ? 0x80000000ull : 0x7FFFFFFFull)) return 0;
  if (translated) *translated = TRUE;
  return negative ? static_cast<UINT>(-static_cast<long long>(value)) : static_cast<UINT>(value);
}

BOOL WINAPI SetDlgItemInt(HWND hdlg, int id, UINT value, BOOL is_signed) {
  if (nt::fail_injected("SetDlgItemInt")) return FALSE;
  Window* item = item_or_fail(hdlg, id);
  if (!item) return FALSE;
  char text[32];
  if (is_signed) {
    std::snprintf(text, sizeof text, "%d", static_cast<int>(value));
  } else {
    std::snprintf(text, sizeof text, "%u", value);
  }
  send(item, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text));
  redraw();
  return TRUE;
}

BOOL WINAPI CheckDlgButton(HWND hdlg, int id, UINT check) {
  if (nt::fail_injected("CheckDlgButton")) return FALSE;
  Window* item = item_or_fail(hdlg, id);
  if (!item) return FALSE;
  send(item, BM_SETCHECK, check, 0);
  redraw();
  return TRUE;
}

UINT WINAPI IsDlgButtonChecked(HWND hdlg, int id) {
  if (nt::fail_injected("IsDlgButtonChecked")) return 0;
  Window* item = item_or_fail(hdlg, id);
  return item ? static_cast<UINT>(send(item, BM_GETCHECK, 0, 0)) : 0;
}

BOOL WINAPI CheckRadioButton(HWND hdlg, int first, int last, int checked) {
  if (nt::fail_injected("CheckRadioButton")) return FALSE;
  Window* dialog = window_or_fail(hdlg);
  if (!dialog) return FALSE;
  for (Window* c : dialog->children) {
    if (c->id >= first && c->id <= last) send(c, BM_SETCHECK, c->id == checked ? BST_CHECKED : BST_UNCHECKED, 0);
  }
  redraw();
  return TRUE;
}

LRESULT WINAPI SendDlgItemMessageA(HWND hdlg, int id, UINT message, WPARAM wparam, LPARAM lparam) {
  if (nt::injected_fault("SendDlgItemMessageA")) return 0;
  Window* item = item_or_fail(hdlg, id);
  if (!item) return 0;
  LRESULT r = send(item, message, wparam, lparam);
  redraw();
  return r;
}

HWND WINAPI GetNextDlgTabItem(HWND hdlg, HWND hctl, BOOL previous) {
  if (nt::fail_injected("GetNextDlgTabItem")) return nullptr;
  Window* dialog = window_or_fail(hdlg);
  if (!dialog) return nullptr;
  Window* next = next_tab_item(dialog, from_handle(hctl), previous != FALSE);
  return next ? next->hwnd : nullptr;
}

HWND WINAPI GetNextDlgGroupItem(HWND hdlg, HWND hctl, BOOL previous) {
  if (nt::fail_injected("GetNextDlgGroupItem")) return nullptr;
  Window* dialog = window_or_fail(hdlg);
  if (!dialog) return nullptr;
  Window* from = from_handle(hctl);
  Window* next = from ? next_group_item(dialog, from, previous != FALSE) : nullptr;
  return next ? next->hwnd : hctl;
}
