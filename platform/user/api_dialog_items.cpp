// Dialog items (controls) addressed by their dialog and id: text, numbers,
// check states, messages and the tab and group order.
#include <cstdio>

#include "core/entry.h"
#include "user/dialog_internal.h"

NT_DEBUG_CHANNEL(user);

using namespace nt::user;

HWND WINAPI GetDlgItem(HWND hdlg, int id) {
  NT_ENTRY(nullptr, hdlg, id);
  Window* item = item_or_fail(hdlg, id);
  return NT_RESULT(item ? item->hwnd : nullptr);
}

int WINAPI GetDlgCtrlID(HWND hwnd) {
  NT_ENTRY(0, hwnd);
  Window* w = window_or_fail(hwnd);
  if (!w) return NT_RESULT(0);
  // A control id makes sense only for a child, so a window without a parent gives 0 whatever its
  // id field holds.
  return NT_RESULT(w->parent ? w->id : 0);
}

UINT WINAPI GetDlgItemTextA(HWND hdlg, int id, LPSTR buffer, int max) {
  // This macro hands the fault to the body instead of returning at once, so the buffer can be
  // emptied first and the caller never reads stale text.
  NT_ENTRY_FAULT(fault, hdlg, id, buffer, max);
  if (fault) {
    SetLastError(*fault);
    if (buffer && max > 0) buffer[0] = '\0';
    return NT_RESULT(0);
  }
  Window* item = item_or_fail(hdlg, id);
  if (!item) {
    if (buffer && max > 0) buffer[0] = '\0';
    return NT_RESULT(0);
  }
  // Not even the terminator would fit, so the control is not asked.
  if (max <= 0) return NT_RESULT(0);
  LRESULT length = send(item, WM_GETTEXT, static_cast<WPARAM>(max), reinterpret_cast<LPARAM>(buffer));
  return NT_RESULT(static_cast<UINT>(length));
}

BOOL WINAPI SetDlgItemTextA(HWND hdlg, int id, LPCSTR text) {
  NT_ENTRY(FALSE, hdlg, id, text);
  Window* item = item_or_fail(hdlg, id);
  if (!item) return NT_RESULT(FALSE);
  // A null text clears the control.
  LRESULT r = send(item, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text ? text : ""));
  redraw();
  return NT_RESULT(r == CB_ERR ? FALSE : TRUE);
}

UINT WINAPI GetDlgItemInt(HWND hdlg, int id, BOOL* translated, BOOL is_signed) {
  NT_ENTRY_FAULT(fault, hdlg, id, translated, is_signed);
  // Cleared before anything can fail: the return value 0 is also a valid number, so only this flag
  // tells the two apart.
  if (translated) *translated = FALSE;
  if (fault) {
    SetLastError(*fault);
    return NT_RESULT(0);
  }
  Window* item = item_or_fail(hdlg, id);
  if (!item) return NT_RESULT(0);
  // Zero-filled, so it reads as an empty string if the control writes nothing.
  char text[64] = {};
  send(item, WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text));
  const char* p = text;
  while (*p == ' ') ++p;
  // In an unsigned read the minus sign is left in place, and the digit check below then refuses
  // it.
  bool negative = is_signed && *p == '-';
  if (negative) ++p;
  if (*p < '0' || *p > '9') return NT_RESULT(0);
  unsigned long long value = 0;
  while (*p >= '0' && *p <= '9') {
    value = value * 10 + static_cast<unsigned>(*p++ - '0');
    // Checked after each digit, which keeps value small enough that the next multiplication cannot
    // overflow 64 bits. 4294967295 passes; 4294967296 does not.
    if (value > 0xFFFFFFFFull) return NT_RESULT(0);
  }
  while (*p == ' ') ++p;
  // Only spaces may follow the digits: "12 " is 12, "12a" is refused.
  if (*p) return NT_RESULT(0);
  // The negative range reaches one further: -2147483648 is accepted, 2147483648 is not.
  if (is_signed && value > (negative ? 0x80000000ull : 0x7FFFFFFFull)) return NT_RESULT(0);
  if (translated) *translated = TRUE;
  // Negated in 64 bits, where 0x80000000 has a negative; "-5" comes back as 0xFFFFFFFB.
  return NT_RESULT(negative ? static_cast<UINT>(-static_cast<long long>(value)) : static_cast<UINT>(value));
}

BOOL WINAPI SetDlgItemInt(HWND hdlg, int id, UINT value, BOOL is_signed) {
  NT_ENTRY(FALSE, hdlg, id, value, is_signed);
  Window* item = item_or_fail(hdlg, id);
  if (!item) return NT_RESULT(FALSE);
  char text[32];
  // The same bits read two ways: 0xFFFFFFFF is written as "-1" when signed and as "4294967295"
  // otherwise.
  if (is_signed) {
    std::snprintf(text, sizeof text, "%d", static_cast<int>(value));
  } else {
    std::snprintf(text, sizeof text, "%u", value);
  }
  send(item, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text));
  redraw();
  return NT_RESULT(TRUE);
}

BOOL WINAPI CheckDlgButton(HWND hdlg, int id, UINT check) {
  NT_ENTRY(FALSE, hdlg, id, check);
  Window* item = item_or_fail(hdlg, id);
  if (!item) return NT_RESULT(FALSE);
  send(item, BM_SETCHECK, check, 0);
  redraw();
  return NT_RESULT(TRUE);
}

UINT WINAPI IsDlgButtonChecked(HWND hdlg, int id) {
  NT_ENTRY(0, hdlg, id);
  Window* item = item_or_fail(hdlg, id);
  return NT_RESULT(item ? static_cast<UINT>(send(item, BM_GETCHECK, 0, 0)) : 0);
}

BOOL WINAPI CheckRadioButton(HWND hdlg, int first, int last, int checked) {
  NT_ENTRY(FALSE, hdlg, first, last, checked);
  Window* dialog = window_or_fail(hdlg);
  if (!dialog) return NT_RESULT(FALSE);
  // The group is a range of ids, not of positions, and covers direct children only. If checked
  // lies outside first..last, every button in the range is cleared.
  for (Window* c : dialog->children) {
    if (c->id >= first && c->id <= last) send(c, BM_SETCHECK, c->id == checked ? BST_CHECKED : BST_UNCHECKED, 0);
  }
  redraw();
  return NT_RESULT(TRUE);
}

LRESULT WINAPI SendDlgItemMessageA(HWND hdlg, int id, UINT message, WPARAM wparam, LPARAM lparam) {
  NT_ENTRY_QUIET(0, hdlg, id, message, wparam, lparam);
  Window* item = item_or_fail(hdlg, id);
  if (!item) return NT_RESULT(0);
  LRESULT r = send(item, message, wparam, lparam);
  // The message may have changed what the control shows, so the screen is redrawn whichever
  // message it was.
  redraw();
  return NT_RESULT(r);
}

HWND WINAPI GetNextDlgTabItem(HWND hdlg, HWND hctl, BOOL previous) {
  NT_ENTRY(nullptr, hdlg, hctl, previous);
  Window* dialog = window_or_fail(hdlg);
  if (!dialog) return NT_RESULT(nullptr);
  // A null hctl is passed on as "no starting point"; create_dialog uses the same call to find the
  // first tab stop.
  Window* next = next_tab_item(dialog, from_handle(hctl), previous != FALSE);
  return NT_RESULT(next ? next->hwnd : nullptr);
}

HWND WINAPI GetNextDlgGroupItem(HWND hdlg, HWND hctl, BOOL previous) {
  NT_ENTRY(nullptr, hdlg, hctl, previous);
  Window* dialog = window_or_fail(hdlg);
  if (!dialog) return NT_RESULT(nullptr);
  Window* from = from_handle(hctl);
  // Unlike the tab order, a group can only be found from one of its members. Without a start, or
  // without a next item, the caller gets hctl back.
  Window* next = from ? next_group_item(dialog, from, previous != FALSE) : nullptr;
  return NT_RESULT(next ? next->hwnd : hctl);
}
