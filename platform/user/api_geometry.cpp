// Window rectangles and placement, in pixels.
#include <algorithm>

#include "core/entry.h"
#include "user/dialog_internal.h"

NT_DEBUG_CHANNEL(user);

using namespace nt::user;

BOOL WINAPI GetWindowRect(HWND hwnd, LPRECT rect) {
  NT_ENTRY(FALSE, hwnd, rect);
  if (!rect) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return NT_RESULT(FALSE);
  }
  // The desktop handle is answered before the window lookup, with the desktop's own rectangle.
  if (hwnd == kDesktopWindow) {
    *rect = desktop_rect();
    return NT_RESULT(TRUE);
  }
  Window* w = window_or_fail(hwnd);
  if (!w) return NT_RESULT(FALSE);
  screen_rect_of(w, *rect);
  return NT_RESULT(TRUE);
}

BOOL WINAPI GetClientRect(HWND hwnd, LPRECT rect) {
  NT_ENTRY(FALSE, hwnd, rect);
  if (!rect) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return NT_RESULT(FALSE);
  }
  if (hwnd == kDesktopWindow) {
    *rect = desktop_rect();
    return NT_RESULT(TRUE);
  }
  Window* w = window_or_fail(hwnd);
  if (!w) return NT_RESULT(FALSE);
  LONG width = w->rect.right - w->rect.left, height = w->rect.bottom - w->rect.top;
  // A dialog's rectangle includes a frame of one cell on each side, added by create_dialog. Other
  // windows have no frame here, so their client area is their full size.
  if (w->kind == Kind::Dialog) {
    width -= 2 * kCellWidth;
    height -= 2 * kCellHeight;
  }
  *rect = RECT{0, 0, std::max<LONG>(0, width), std::max<LONG>(0, height)};
  return NT_RESULT(TRUE);
}

BOOL WINAPI MapDialogRect(HWND hdlg, LPRECT rect) {
  NT_ENTRY(FALSE, hdlg, rect);
  if (!window_or_fail(hdlg) || !rect) return NT_RESULT(FALSE);
  // The same factor on both axes as in dlu_rect, so a mapped rectangle lines up with controls
  // placed by a template.
  rect->left *= kPixelsPerDlu;
  rect->top *= kPixelsPerDlu;
  rect->right *= kPixelsPerDlu;
  rect->bottom *= kPixelsPerDlu;
  return NT_RESULT(TRUE);
}

BOOL WINAPI SetWindowPos(HWND hwnd, HWND insert_after, int x, int y, int cx, int cy, UINT flags) {
  NT_ENTRY(FALSE, hwnd, insert_after, x, y, cx, cy, flags);
  Window* w = window_or_fail(hwnd);
  if (!w) return NT_RESULT(FALSE);
  RECT& r = w->rect;
  // The size is set before the move, because the move carries over the current width and height.
  // From (10,10)-(30,20) with cx 50, cy 40 and position 0,0, the first step gives (10,10)-(60,50)
  // and the second (0,0)-(50,40).
  if (!(flags & SWP_NOSIZE)) {
    r.right = r.left + std::max(0, cx);
    r.bottom = r.top + std::max(0, cy);
  }
  if (!(flags & SWP_NOMOVE)) {
    LONG width = r.right - r.left, height = r.bottom - r.top;
    r = RECT{x, y, x + width, y + height};
  }
  if (flags & SWP_SHOWWINDOW) w->style |= WS_VISIBLE;
  // Applied after SWP_SHOWWINDOW, so hiding wins if both flags are given.
  if (flags & SWP_HIDEWINDOW) w->style &= ~static_cast<DWORD>(WS_VISIBLE);
  redraw();
  return NT_RESULT(TRUE);
}

BOOL WINAPI MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint) {
  NT_ENTRY(FALSE, hwnd, x, y, width, height, repaint);
  Window* w = window_or_fail(hwnd);
  if (!w) return NT_RESULT(FALSE);
  // A negative size counts as 0, so right and bottom never fall before left and top; the position
  // itself may be negative.
  w->rect = RECT{x, y, x + std::max(0, width), y + std::max(0, height)};
  redraw();
  return NT_RESULT(TRUE);
}
