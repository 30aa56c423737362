// Window rectangles and placement, in pixels.
#include <algorithm>

#include "core/faults.h"
#include "user/dialog_internal.h"

using namespace nt::user;

BOOL WINAPI GetWindowRect(HWND hwnd, LPRECT rect) {
  if (nt::fail_injected("GetWindowRect")) return FALSE;
  if (!rect) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (hwnd == kDesktopWindow) {
    *rect = RECT{0, 0, screen_columns() * kCellWidth, screen_rows() * kCellHeight};
    return TRUE;
  }
  Window* w = window_or_fail(hwnd);
  if (!w) return FALSE;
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
  Window* w = window_or_fail(hwnd);
  if (!w) return FALSE;
  LONG width = w->rect.right - w->rect.left, height = w->rect.bottom - w->rect.top;
  if (w->kind == Kind::Dialog) {
    width -= 2 * kCellWidth;
    height -= 2 * kCellHeight;
  }
  *rect = RECT{0, 0, std::max<LONG>(0, width), std::max<LONG>(0, height)};
  return TRUE;
}

BOOL WINAPI MapDialogRect(HWND hdlg, LPRECT rect) {
  if (nt::fail_injected("MapDialogRect")) return FALSE;
  if (!window_or_fail(hdlg) || !rect) return FALSE;
  rect->left *= kPixelsPerDlu;
  rect->top *= kPixelsPerDlu;
  rect->right *= kPixelsPerDlu;
  rect->bottom *= kPixelsPerDlu;
  return TRUE;
}

BOOL WINAPI SetWindowPos(HWND hwnd, HWND, int x, int y, int cx, int cy, UINT flags) {
  if (nt::fail_injected("SetWindowPos")) return FALSE;
  Window* w = window_or_fail(hwnd);
  if (!w) return FALSE;
  RECT& r = w->rect;
  if (!(flags & SWP_NOSIZE)) {
    r.right = r.left + std::max(0, cx);
    r.bottom = r.top + std::max(0, cy);
  }
  if (!(flags & SWP_NOMOVE)) {
    LONG width = r.right - r.left, height = r.bottom - r.top;
    r = RECT{x, y, x + width, y + height};
  }
  if (flags & SWP_SHOWWINDOW) w->style |= WS_VISIBLE;
  if (flags & SWP_HIDEWINDOW) w->style &= ~static_cast<DWORD>(WS_VISIBLE);
  redraw();
  return TRUE;
}

BOOL WINAPI MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL) {
  if (nt::fail_injected("MoveWindow")) return FALSE;
  Window* w = window_or_fail(hwnd);
  if (!w) return FALSE;
  w->rect = RECT{x, y, x + std::max(0, width), y + std::max(0, height)};
  redraw();
  return TRUE;
}
