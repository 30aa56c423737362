// Creating dialogs from templates and running modal ones.
#include <algorithm>

#include "core/entry.h"
#include "core/text.h"
#include "resource/modules.h"
#include "user/dialog_internal.h"
#include "user/dialog_template.h"
#include "user/msgbox_hook.h"

// Turns a dialog template, found in a module's resources or passed in memory, into a dialog window
// with its controls, and runs modal dialogs. The exported functions share two steps: create_dialog
// parses the template, builds the windows and sends WM_INITDIALOG, and run_modal then pumps
// messages until the dialog is marked as ended. EndDialog only sets that mark and the result;
// run_modal does the destroying. Program code runs inside many of these calls and may destroy the
// dialog, so its pointer is looked up again from the handle after them.
NT_DEBUG_CHANNEL(user);

using namespace nt::user;

namespace nt::user {
namespace {

// The class comes from the ordinal when it is a known one, otherwise from the name, compared
// without regard to ASCII case. Anything unrecognised still becomes a window, of kind Other.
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

// Rounds up for a non-negative a and a positive b: ceil_div(17, 8) is 24 / 8 = 3, and ceil_div(16,
// 8) is 2.
int ceil_div(int a, int b) { return (a + b - 1) / b; }

// Control rectangles in the dialog's client area, pixels.
RECT dlu_rect(int x, int y, int cx, int cy) {
  return RECT{x * kPixelsPerDlu, y * kPixelsPerDlu, (x + cx) * kPixelsPerDlu, (y + cy) * kPixelsPerDlu};
}

// While a dialog is on the screen, message boxes are drawn inside it.
int dialog_box_hook(HWND owner, const std::string& text, const std::string& caption, UINT type) {
  // With no top-level window there is nothing to draw into, and 0 is returned in place of an
  // answer.
  if (desktop().top_levels.empty()) return 0;
  return dialog_message_box(owner, text, caption, type);
}

// What the dialog manager does when a dialog becomes the active window: a
// dialog whose WM_INITDIALOG left no control focused (it returned FALSE
// without setting the focus) gives the focus to its first WS_TABSTOP control.
void activate(Window* dialog) {
  // A focus chosen earlier, by the program or by create_dialog, is kept.
  if (!dialog || dialog->focus) return;
  if (Window* first = next_tab_item(dialog, nullptr, false)) set_focus(dialog, first, true);
}

// Builds the dialog and its controls from a template, then runs WM_INITDIALOG.
HWND create_dialog(const void* data, size_t size, HWND owner, DLGPROC proc, LPARAM param) {
  auto parsed = parse_dialog_template(data, size);
  if (!parsed) {
    SetLastError(ERROR_INVALID_DATA);
    return nullptr;
  }
  const DialogTemplate& t = *parsed;
  // Set before WM_INITDIALOG is sent, because that handler may already raise a message box.
  set_message_box_hook(dialog_box_hook);
  Window* dialog = create_window(Kind::Dialog, nullptr);
  HWND hwnd = dialog->hwnd;
  // The dialog stays hidden while it is built and initialised; the visible bit from the template
  // is applied after WM_INITDIALOG.
  dialog->style = t.style & ~static_cast<DWORD>(WS_VISIBLE);
  dialog->ex_style = t.ex_style;
  dialog->text = t.title;
  dialog->proc = proc;
  dialog->owner = owner;
  // The client size is rounded up to whole character cells, and two more cells are added each way
  // for the outer size. A negative template size counts as 0, which leaves a window of two by two
  // cells.
  int columns = ceil_div(std::max<int>(0, t.cx) * kPixelsPerDlu, kCellWidth);
  int rows = ceil_div(std::max<int>(0, t.cy) * kPixelsPerDlu, kCellHeight);
  int width = (columns + 2) * kCellWidth, height = (rows + 2) * kCellHeight;
  int x = t.x * kPixelsPerDlu, y = t.y * kPixelsPerDlu;
  // The template position is relative to the owner, moved one cell in from its corner, unless
  // DS_ABSALIGN asks for screen coordinates. DS_CENTER below overrides either result.
  if (Window* o = from_handle(owner); o && !(t.style & DS_ABSALIGN)) {
    RECT orect{};
    screen_rect_of(o, orect);
    x += orect.left + kCellWidth;
    y += orect.top + kCellHeight;
  }
  if (t.style & DS_CENTER) {
    x = (screen_columns() * kCellWidth - width) / 2;
    y = (screen_rows() * kCellHeight - height) / 2;
  }
  dialog->rect = RECT{x, y, x + width, y + height};
  for (const TemplateItem& item : t.items) {
    Window* c = create_window(kind_of(item), dialog);
    c->style = item.style;
    c->ex_style = item.ex_style;
    // Identifiers in the older template form are 16 bits wide and are sign-extended, so 0xFFFF
    // becomes -1. The extended form keeps the full value.
    c->id = t.extended ? static_cast<int>(item.id) : static_cast<int>(static_cast<int16_t>(item.id));
    if (!item.text_is_ordinal) c->text = item.text;
    c->rect = dlu_rect(item.x, item.y, item.cx, item.cy);
    // If several buttons have the default style, the last one in the template sets default_id.
    if (c->kind == Kind::Button && c->type() == BS_DEFPUSHBUTTON) dialog->default_id = c->id;
  }
  Window* first = next_tab_item(dialog, nullptr, false);
  LRESULT set_default_focus =
      send(dialog, WM_INITDIALOG, reinterpret_cast<WPARAM>(first ? first->hwnd : nullptr), param);
  // The dialog procedure may have destroyed the dialog during WM_INITDIALOG; the caller then gets
  // a null handle.
  dialog = from_handle(hwnd);
  if (!dialog) return nullptr;
  // A nonzero answer to WM_INITDIALOG accepts the proposed control. With zero the focus is left as
  // the procedure set it, and activate fills it in if there is none.
  if (set_default_focus && first && from_handle(first->hwnd)) set_focus(dialog, first, true);
  if ((dialog = from_handle(hwnd)) && (t.style & WS_VISIBLE)) {
    dialog->style |= WS_VISIBLE;
    activate(dialog);
    redraw();
  }
  return hwnd;
}

bool find_template(HINSTANCE instance, LPCSTR name, const void** data, size_t* size) {
  auto module = nt::resource::module_of(instance);
  if (!module) {
    SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
    return false;
  }
  const nt::resource::ResourceEntry* entry = nullptr;
  DWORD error = nt::resource::find_in_module(*module, nt::resource::ResourceId::of(5), nt::resource::resource_id_a(name),
                                             0, &entry);
  // A search that reports no error but finds no entry is also a failure, and gets an error code of
  // its own. The output parameters are written only on success and point into the entry's data,
  // without a copy.
  if (error != 0 || !entry) {
    SetLastError(error ? error : ERROR_RESOURCE_NAME_NOT_FOUND);
    return false;
  }
  *data = entry->data.data();
  *size = entry->data.size();
  return true;
}

// Returns -1 when there is no dialog to run, the value passed to EndDialog in the normal case, and
// IDCANCEL when the dialog is destroyed while the loop runs.
INT_PTR run_modal(HWND hwnd) {
  if (!hwnd) return -1;
  Window* dialog = from_handle(hwnd);
  dialog->modal = true;
  dialog->style |= WS_VISIBLE;
  activate(dialog);
  if (!(dialog = from_handle(hwnd))) return -1;
  MSG msg;
  INT_PTR result = IDCANCEL;
  // The condition is tested before a message is fetched, so a dialog that was ended during
  // WM_INITDIALOG leaves without waiting for input.
  while ((dialog = from_handle(hwnd)) && !dialog->ended) {
    if (!next_message(msg)) {
      desktop().quit = true;  // the outer loop sees WM_QUIT too
      desktop().quit_code = static_cast<int>(msg.wParam);
      break;
    }
    Window* target = from_handle(msg.hwnd);
    // Messages for the dialog and its controls go through the dialog's keyboard handling; those
    // for other windows are sent on directly, so these keep working while the dialog is open.
    if (target && belongs_to(dialog, target)) {
      process_dialog_message(dialog, target, msg);
    } else if (target) {
      send(target, msg.message, msg.wParam, msg.lParam);
    }
  }
  if ((dialog = from_handle(hwnd))) {
    result = dialog->end_result;
    send(dialog, WM_DESTROY, 0, 0);
    // The WM_DESTROY handler may already have removed the window, hence another lookup before
    // destroying it.
    if ((dialog = from_handle(hwnd))) destroy_window(dialog);
  }
  redraw();
  return result;
}

}  // namespace
}  // namespace nt::user

HWND WINAPI CreateDialogParamA(HINSTANCE instance, LPCSTR name, HWND parent, DLGPROC proc, LPARAM param) {
  NT_ENTRY(nullptr, instance, name, parent, proc, param);
  const void* data = nullptr;
  size_t size = 0;
  if (!find_template(instance, name, &data, &size)) return NT_RESULT(nullptr);
  return NT_RESULT(create_dialog(data, size, parent, proc, param));
}

HWND WINAPI CreateDialogIndirectParamA(HINSTANCE instance, LPCDLGTEMPLATEA tmpl, HWND parent, DLGPROC proc,
                                       LPARAM param) {
  NT_ENTRY(nullptr, instance, tmpl, parent, proc, param);
  return NT_RESULT(create_dialog(tmpl, 1 << 20, parent, proc, param));
}

INT_PTR WINAPI DialogBoxParamA(HINSTANCE instance, LPCSTR name, HWND parent, DLGPROC proc, LPARAM param) {
  NT_ENTRY(-1, instance, name, parent, proc, param);
  const void* data = nullptr;
  size_t size = 0;
  if (!find_template(instance, name, &data, &size)) return NT_RESULT(-1);
  // A failed creation passes a null handle on, which run_modal turns into -1.
  return NT_RESULT(run_modal(create_dialog(data, size, parent, proc, param)));
}

INT_PTR WINAPI DialogBoxIndirectParamA(HINSTANCE instance, LPCDLGTEMPLATEA tmpl, HWND parent, DLGPROC proc,
                                       LPARAM param) {
  NT_ENTRY(-1, instance, tmpl, parent, proc, param);
  return NT_RESULT(run_modal(create_dialog(tmpl, 1 << 20, parent, proc, param)));
}

BOOL WINAPI EndDialog(HWND hwnd, INT_PTR result) {
  NT_ENTRY(FALSE, hwnd, result);
  Window* w = from_handle(hwnd);
  if (!w || w->kind != Kind::Dialog) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return NT_RESULT(FALSE);
  }
  // The window survives this call, so a dialog procedure can go on using it until it returns. For
  // a modal dialog, run_modal sees the mark before its next message.
  w->ended = true;
  w->end_result = result;
  w->style &= ~static_cast<DWORD>(WS_VISIBLE);
  return NT_RESULT(TRUE);
}
