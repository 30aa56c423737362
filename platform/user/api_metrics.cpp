// Screen and dialog metrics of the terminal desktop.
#include "core/faults.h"
#include "user/dialog_internal.h"

using namespace nt::user;

int WINAPI GetSystemMetrics(int index) {
  if (nt::injected_fault("GetSystemMetrics")) return 0;
  switch (index) {
    case SM_CXSCREEN:
    case SM_CXFULLSCREEN: return screen_columns() * kCellWidth;
    case SM_CYSCREEN: return screen_rows() * kCellHeight;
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
  return MAKELONG(4 * kPixelsPerDlu, 8 * kPixelsPerDlu);  // the font's average character: 4 x 8 dialog units
}

HWND WINAPI GetDesktopWindow(void) {
  if (nt::injected_fault("GetDesktopWindow")) return nullptr;
  return kDesktopWindow;
}
