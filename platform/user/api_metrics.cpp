// Screen and dialog metrics of the terminal desktop.
#include "core/entry.h"
#include "user/dialog_internal.h"

NT_DEBUG_CHANNEL(user);

using namespace nt::user;

// Sizes are pixels worked out from terminal cells, so they agree with window rectangles, which use
// the same kCellWidth and kCellHeight. An index without a case gives 0.
int WINAPI GetSystemMetrics(int index) {
  NT_ENTRY_QUIET(0, index);
  switch (index) {
    case SM_CXSCREEN:
    case SM_CXFULLSCREEN: return NT_RESULT(screen_columns() * kCellWidth);
    case SM_CYSCREEN: return NT_RESULT(screen_rows() * kCellHeight);
    // One row less than the screen, the height of a caption: 25 rows give 24 * kCellHeight.
    case SM_CYFULLSCREEN: return NT_RESULT((screen_rows() - 1) * kCellHeight);
    case SM_CXVSCROLL: return NT_RESULT(kCellWidth);
    case SM_CYHSCROLL: return NT_RESULT(kCellHeight);
    case SM_CYCAPTION: return NT_RESULT(kCellHeight);
    case SM_CXBORDER: case SM_CYBORDER: return NT_RESULT(1);
    case SM_CXDLGFRAME: return NT_RESULT(kCellWidth);
    case SM_CYDLGFRAME: return NT_RESULT(kCellHeight / 2);
    case SM_CXICON: case SM_CYICON: return NT_RESULT(32);
    case SM_CXCURSOR: case SM_CYCURSOR: return NT_RESULT(32);
    case SM_CYMENU: return NT_RESULT(kCellHeight);
    // Without a display, as in a headless run, no mouse is reported.
    case SM_MOUSEPRESENT: return NT_RESULT(nt::user::display() ? 1 : 0);
    case SM_CMOUSEBUTTONS: return NT_RESULT(nt::user::display() ? 1 : 0);
    case SM_CXMIN: return NT_RESULT(3 * kCellWidth);
    case SM_CYMIN: return NT_RESULT(2 * kCellHeight);
    case SM_CXSIZE: return NT_RESULT(3 * kCellWidth);
    case SM_CYSIZE: return NT_RESULT(kCellHeight);
    case SM_CXFRAME: return NT_RESULT(kCellWidth);
    case SM_CYFRAME: return NT_RESULT(kCellHeight / 2);
    default: return NT_RESULT(0);
  }
}

LONG WINAPI GetDialogBaseUnits(void) {
  NT_ENTRY_QUIET(0);
  // The low word is the horizontal unit and the high word the vertical one. The usual formula x *
  // low / 4 then gives x * kPixelsPerDlu, the same scale the dialog code uses.
  return NT_RESULT(MAKELONG(4 * kPixelsPerDlu, 8 * kPixelsPerDlu));  // the font's average character: 4 x 8 dialog units
}

HWND WINAPI GetDesktopWindow(void) {
  NT_ENTRY_QUIET(nullptr);
  return NT_RESULT(kDesktopWindow);
}
