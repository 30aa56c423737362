// The behaviour of the standard controls: their messages (BM_*, CB_*, EM_*,
// WM_GETTEXT, ...) and what a click or a key does to them.
#include <algorithm>
#include <cstring>

#include "core/ansi_args.h"
#include "core/text.h"
#include "user/dialog_internal.h"

namespace nt::user {
namespace {

// Controls keep their text as UTF-8; the A messages give and take it in the
// ANSI code page.
LRESULT copy_text(const std::string& inner, WPARAM size, LPARAM buffer) {
  // Gives the result of WM_GETTEXT: the number of bytes copied, without the terminator. The size
  // counts the terminator, so "hello" with size 4 stores "hel" and returns 3. A null buffer or a
  // size of 0 writes nothing.
  char* out = reinterpret_cast<char*>(buffer);
  if (!out || size == 0) return 0;
  std::string text = ansi::out(inner);
  size_t n = ansi::whole_prefix(text, static_cast<size_t>(size - 1));
  std::memcpy(out, text.data(), n);
  out[n] = '\0';
  return static_cast<LRESULT>(n);
}

// A null pointer is read as an empty string, so the messages that take text need no check of their
// own.
std::string text_of(LPARAM lparam) {
  const char* s = reinterpret_cast<const char*>(lparam);
  return s ? ansi::in(s) : std::string();
}

// Counts bytes in the ANSI code page, not in the stored UTF-8: "é" takes two bytes inside but
// counts as 1 in code page 1252.
LRESULT ansi_length(const std::string& inner) { return static_cast<LRESULT>(ansi::out(inner).size()); }

// Upper case of every script's letters, as Windows compares list items.
std::u16string folded(std::string_view text) {
  std::u16string wide = to_utf16(text);
  for (char16_t& c : wide) c = upper16(c);
  return wide;
}

// An empty prefix matches any item.
bool starts_with_nocase(const std::string& item, const std::string& prefix) {
  std::u16string a = folded(item), b = folded(prefix);
  return a.size() >= b.size() && a.compare(0, b.size(), b) == 0;
}

// Searches after `start` to the end, then from the top up to `start` (Windows' rule).
int combo_find(const Window* w, WPARAM start, const std::string& text, bool exact) {
  int count = static_cast<int>(w->items.size());
  if (count == 0) return CB_ERR;
  // Going through a signed type turns the WPARAM form of -1 back into -1, the value for searching
  // from the top. A start outside the list is treated the same way.
  int from = static_cast<int>(static_cast<LONG_PTR>(start));
  if (from < -1 || from >= count) from = -1;
  for (int n = 1; n <= count; ++n) {
    // With 4 items and start 1 the order is 2, 3, 0, 1, so the start item itself is tried last.
    // With start -1 it is 0, 1, 2, 3.
    int i = (from + n) % count;
    const std::string& item = w->items[i];
    if (exact ? folded(item) == folded(text) : starts_with_nocase(item, text)) return i;
  }
  return CB_ERR;
}

int combo_insert(Window* w, int index, std::string text) {
  // An index of -1, or one past the end, appends.
  if (index < 0 || index > static_cast<int>(w->items.size())) index = static_cast<int>(w->items.size());
  w->items.insert(w->items.begin() + index, std::move(text));
  // items and item_data are parallel lists; each insertion or removal must change both at the same
  // index.
  w->item_data.insert(w->item_data.begin() + index, 0);
  // Keeps the selection on the same item: with item 2 selected, inserting at 1 moves it to 3. No
  // selection is -1, which is below any index here and stays unchanged.
  if (w->cursel >= index) ++w->cursel;
  return index;
}

int combo_add(Window* w, std::string text) {
  int index = static_cast<int>(w->items.size());
  // The binary search relies on the list being in this same order already. Adding "APPLE" to
  // "Apple", "pear" gives index 1. CB_INSERTSTRING goes straight to combo_insert and does not
  // sort.
  if (w->style & CBS_SORT) {
    // After equal entries, before the first greater one.
    auto it = std::upper_bound(w->items.begin(), w->items.end(), text,
                               [](const std::string& a, const std::string& b) { return ascii_icompare(a, b) < 0; });
    index = static_cast<int>(it - w->items.begin());
  }
  return combo_insert(w, index, std::move(text));
}

LRESULT button_proc(Window* w, UINT msg, WPARAM wparam) {
  switch (msg) {
    case BM_GETCHECK:
      return (w->is_radio() || w->is_check_box()) ? w->check : BST_UNCHECKED;
    case BM_SETCHECK: {
      if (!w->is_radio() && !w->is_check_box()) return 0;
      UINT state = static_cast<UINT>(wparam);
      bool three = w->type() == BS_3STATE || w->type() == BS_AUTO3STATE;
      // A button with two states cannot show the indeterminate one, so it becomes checked. Values
      // beyond the known states also count as checked.
      if (state == BST_INDETERMINATE && !three) state = BST_CHECKED;
      w->check = state > BST_INDETERMINATE ? BST_CHECKED : state;
      return 0;
    }
    case BM_GETSTATE:
      return w->check | (w->pushed ? 0x0004 : 0) | (dialog_of(w) && dialog_of(w)->focus == w ? 0x0008 : 0);
    case BM_SETSTATE:
      w->pushed = wparam != 0;
      return 0;
    case BM_SETSTYLE:
      // Replaces the low 16 bits, where the button type lives, and keeps the general window style
      // bits above them.
      w->style = (w->style & ~0xFFFFu) | (static_cast<DWORD>(wparam) & 0xFFFF);
      return 0;
    case BM_CLICK:
      // Takes the same path as a user's click, including the focus change, the new check state and
      // BN_CLICKED.
      click_control(w, {});
      return 0;
    case WM_GETDLGCODE:
      if (w->is_radio()) return DLGC_BUTTON | DLGC_RADIOBUTTON;
      if (w->type() == BS_DEFPUSHBUTTON) return DLGC_BUTTON | DLGC_DEFPUSHBUTTON;
      if (w->type() == BS_PUSHBUTTON) return DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON;
      if (w->is_group_box()) return DLGC_STATIC;
      return DLGC_BUTTON;
  }
  return 0;
}

LRESULT combo_proc(Window* w, UINT msg, WPARAM wparam, LPARAM lparam) {
  int count = static_cast<int>(w->items.size());
  // Read as signed so that -1 arrives as a negative index, which the range checks below reject and
  // combo_insert takes as "append".
  int index = static_cast<int>(static_cast<LONG_PTR>(wparam));
  switch (msg) {
    case CB_ADDSTRING:
      return combo_add(w, text_of(lparam));
    case CB_INSERTSTRING:
      return combo_insert(w, index, text_of(lparam));
    case CB_DELETESTRING:
      if (index < 0 || index >= count) return CB_ERR;
      w->items.erase(w->items.begin() + index);
      w->item_data.erase(w->item_data.begin() + index);
      // Deleting the selected item leaves nothing selected; deleting one before it shifts the
      // index down so that the same item stays selected.
      if (w->cursel == index) {
        w->cursel = -1;
      } else if (w->cursel > index) {
        --w->cursel;
      }
      // count was read before the removal, so this is the number of items left.
      return count - 1;
    case CB_GETCOUNT:
      return count;
    case CB_GETCURSEL:
      return w->cursel < 0 ? CB_ERR : w->cursel;
    case CB_SETCURSEL:
      // Passing -1 is how a program clears the selection, and the answer is CB_ERR in that case
      // too. No notification is sent from this message.
      if (index < 0 || index >= count) {
        w->cursel = -1;
        return CB_ERR;
      }
      w->cursel = index;
      return index;
    case CB_GETLBTEXT: {
      if (index < 0 || index >= count) return CB_ERR;
      char* out = reinterpret_cast<char*>(lparam);
      if (!out) return CB_ERR;
      // The message carries no buffer size: the caller must provide room for the length that
      // CB_GETLBTEXTLEN reports plus the terminator.
      std::string item = ansi::out(w->items[index]);
      std::memcpy(out, item.c_str(), item.size() + 1);
      return static_cast<LRESULT>(item.size());
    }
    case CB_GETLBTEXTLEN:
      if (index < 0 || index >= count) return CB_ERR;
      return ansi_length(w->items[index]);
    case CB_RESETCONTENT:
      w->items.clear();
      w->item_data.clear();
      w->cursel = -1;
      return CB_OKAY;
    case CB_FINDSTRING:
      return combo_find(w, wparam, text_of(lparam), false);
    case CB_FINDSTRINGEXACT:
      return combo_find(w, wparam, text_of(lparam), true);
    case CB_SELECTSTRING: {
      int found = combo_find(w, wparam, text_of(lparam), false);
      // When nothing matches, the previous selection stays.
      if (found != CB_ERR) w->cursel = found;
      return found;
    }
    case CB_GETITEMDATA:
      if (index < 0 || index >= count) return CB_ERR;
      return w->item_data[index];
    case CB_SETITEMDATA:
      if (index < 0 || index >= count) return CB_ERR;
      w->item_data[index] = lparam;
      return TRUE;
    case CB_SHOWDROPDOWN:
      // Closing by message counts as accepting, so the current selection is kept.
      combo_drop(w, wparam != 0, true);
      return TRUE;
    case CB_GETDROPPEDSTATE:
      return w->dropped ? TRUE : FALSE;
    case CB_LIMITTEXT:
      return TRUE;
    case WM_GETDLGCODE:
      return DLGC_WANTARROWS | DLGC_WANTCHARS;
  }
  return 0;
}

LRESULT edit_proc(Window* w, UINT msg, WPARAM wparam, LPARAM lparam) {
  switch (msg) {
    case EM_GETSEL: {
      // The anchor is where the selection began and the caret where it ends, in either order, so
      // the smaller one is reported as the start.
      DWORD start = static_cast<DWORD>(std::min(w->anchor, w->caret));
      DWORD end = static_cast<DWORD>(std::max(w->anchor, w->caret));
      if (wparam) *reinterpret_cast<DWORD*>(wparam) = start;
      if (lparam) *reinterpret_cast<DWORD*>(lparam) = end;
      // The return value holds just 16 bits for each position; the pointers receive the full
      // values.
      return MAKELONG(start, end);
    }
    case EM_SETSEL: {
      LONG_PTR start = static_cast<LONG_PTR>(wparam), end = lparam;
      size_t size = w->text.size();
      if (start < 0) {  // -1 removes the selection
        w->anchor = w->caret;
        return 0;
      }
      // A negative end means the end of the text, so start 0 with end -1 selects everything.
      // Positions past the end are cut to the text size.
      if (end < 0 || static_cast<size_t>(end) > size) end = static_cast<LONG_PTR>(size);
      w->anchor = std::min(static_cast<size_t>(start), size);
      w->caret = static_cast<size_t>(end);
      return 0;
    }
    case EM_REPLACESEL: {
      size_t start = std::min(w->anchor, w->caret), end = std::max(w->anchor, w->caret);
      // The edit is made on a copy so that a result over the limit can be dropped whole, leaving
      // text and selection as they were.
      std::string text = w->text;
      std::string insert = text_of(lparam);
      text.replace(start, end - start, insert);
      if (text.size() > w->limit) return 0;
      w->text = std::move(text);
      // The caret ends up behind the inserted text with nothing selected: replacing positions 1 to
      // 3 of "abcd" with "X" gives "aXd" and caret 2.
      w->caret = w->anchor = start + insert.size();
      notify(w, EN_UPDATE);
      notify(w, EN_CHANGE);
      return 0;
    }
    case EM_LIMITTEXT:
      // A limit of 0 asks for the largest one. Text already in the control is not shortened.
      w->limit = wparam == 0 ? 0x7FFFFFFE : static_cast<size_t>(wparam);
      return 0;
    case EM_GETLIMITTEXT:
      return static_cast<LRESULT>(w->limit);
    case EM_SETREADONLY:
      w->style = wparam ? (w->style | ES_READONLY) : (w->style & ~static_cast<DWORD>(ES_READONLY));
      return TRUE;
    case WM_GETDLGCODE:
      return DLGC_WANTCHARS | DLGC_HASSETSEL | DLGC_WANTARROWS;
  }
  return 0;
}

}  // namespace

// Handles the text messages here for the different kinds of control, then passes the rest to the
// procedure for the control's kind. A message that nobody handles returns 0.
LRESULT control_proc(Window* w, UINT msg, WPARAM wparam, LPARAM lparam) {
  switch (msg) {
    case WM_GETTEXT:
      if (w->kind == Kind::ComboBox) {
        // A combo box has no text of its own in these messages: its text is the selected item, or
        // empty without a selection.
        return copy_text(w->cursel >= 0 ? w->items[w->cursel] : std::string(), wparam, lparam);
      }
      return copy_text(w->text, wparam, lparam);
    case WM_GETTEXTLENGTH:
      if (w->kind == Kind::ComboBox) return w->cursel >= 0 ? ansi_length(w->items[w->cursel]) : 0;
      return ansi_length(w->text);
    case WM_SETTEXT:
      if (w->kind == Kind::ComboBox) {
        // A drop-down list shows only its items: the text selects the matching one.
        int found = combo_find(w, static_cast<WPARAM>(-1), text_of(lparam), true);
        if (found == CB_ERR) return CB_ERR;
        w->cursel = found;
        return TRUE;
      }
      if (w->kind == Kind::Edit) {
        edit_set_text(w, text_of(lparam));
        return TRUE;
      }
      w->text = text_of(lparam);
      return TRUE;
  }
  switch (w->kind) {
    case Kind::Button:
      return button_proc(w, msg, wparam);
    case Kind::ComboBox:
      return combo_proc(w, msg, wparam, lparam);
    case Kind::Edit:
      return edit_proc(w, msg, wparam, lparam);
    case Kind::Static:
      return msg == WM_GETDLGCODE ? DLGC_STATIC : 0;
    default:
      return 0;
  }
}

// Replaces the whole text without consulting the limit. Caret, anchor and scroll are reset before
// the notifications, because the old positions may lie beyond the new text and a handler may read
// them.
void edit_set_text(Window* edit, std::string text) {
  edit->text = std::move(text);
  edit->caret = edit->anchor = 0;
  edit->scroll = 0;
  notify(edit, EN_UPDATE);
  notify(edit, EN_CHANGE);
}

void combo_select(Window* combo, int index, bool notify_change) {
  // Choosing the item that is already selected does nothing, so CBN_SELCHANGE reports real changes
  // only.
  if (index < 0 || index >= static_cast<int>(combo->items.size()) || index == combo->cursel) return;
  combo->cursel = index;
  if (notify_change) notify(combo, CBN_SELCHANGE);
}

void combo_drop(Window* combo, bool open, bool accept) {
  // Asking for the state the list is already in sends no notifications.
  if (open == combo->dropped) return;
  HWND hwnd = combo->hwnd;
  if (open) {
    // Sent before the list is marked open, so a handler can fill or change the items first; the
    // selection to return to on cancel is recorded after that.
    notify(combo, CBN_DROPDOWN);
    combo = from_handle(hwnd);
    if (!combo) return;
    combo->dropped = true;
    combo->selection_before_drop = combo->cursel;
    return;
  }
  combo->dropped = false;
  // Cancelling puts back the selection from when the list opened, before the program is told, so a
  // handler that reads it sees the restored value.
  if (!accept && combo->cursel != combo->selection_before_drop) {
    combo->cursel = combo->selection_before_drop;
  }
  notify(combo, accept ? CBN_SELENDOK : CBN_SELENDCANCEL);
  if ((combo = from_handle(hwnd))) notify(combo, CBN_CLOSEUP);
}

void click_control(Window* control, const std::string& item) {
  // Disabled or hidden controls ignore clicks, whether these come from the user or from BM_CLICK.
  if (!control || !control->enabled() || !control->visible()) return;
  Window* dialog = dialog_of(control);
  HWND hwnd = control->hwnd;
  switch (control->kind) {
    case Kind::Button: {
      if (control->is_group_box()) return;
      if (dialog) set_focus(dialog, control, false);
      // Moving the focus can run program code that destroys the control, so the pointer is fetched
      // again from the handle before use.
      if (!(control = from_handle(hwnd))) return;
      DWORD type = control->type();
      // The automatic types change their state here, before BN_CLICKED, so the handler reads the
      // new state. For other types the program has to change it itself.
      if (type == BS_AUTOCHECKBOX) {
        control->check = control->check == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED;
      } else if (type == BS_AUTO3STATE) {
        // Steps through unchecked, checked and indeterminate, then back to unchecked: 0, 1, 2, 0.
        control->check = (control->check + 1) % 3;
      } else if (type == BS_AUTORADIOBUTTON) {
        // Checks this one and clears the other automatic radio buttons of its group.
        Window* parent = control->parent;
        if (parent) {
          // A group starts at a control with WS_GROUP and runs up to the next one that has it.
          // With children A (group), B, C (group), D, a click on B walks back to A, clears A if it
          // is an automatic radio button, and stops at C.
          auto& kids = parent->children;
          auto self = std::find(kids.begin(), kids.end(), control);
          auto first = self;
          while (first != kids.begin() && !((*first)->style & WS_GROUP)) --first;
          for (auto it = first; it != kids.end(); ++it) {
            if (it != first && ((*it)->style & WS_GROUP)) break;
            if (*it != control && (*it)->type() == BS_AUTORADIOBUTTON && (*it)->kind == Kind::Button) {
              (*it)->check = BST_UNCHECKED;
            }
          }
        }
        control->check = BST_CHECKED;
      }
      notify(control, BN_CLICKED);
      return;
    }
    case Kind::ComboBox: {
      if (dialog) set_focus(dialog, control, false);
      if (!(control = from_handle(hwnd))) return;
      if (!control->dropped) {
        combo_drop(control, true, true);
        if (!(control = from_handle(hwnd))) return;
        // A plain click on a closed list just opens it; the next plain click closes it. When an
        // item is named, opening, choosing and closing happen in a single call.
        if (item.empty()) return;
      }
      if (!item.empty()) {
        int index = combo_find(control, static_cast<WPARAM>(-1), item, true);
        // If no item has that text the selection stays as it was, and the list is still closed
        // below as accepted.
        if (index != CB_ERR) combo_select(control, index, true);
        if (!(control = from_handle(hwnd))) return;
      }
      combo_drop(control, false, true);
      return;
    }
    case Kind::Edit:
      if (dialog) set_focus(dialog, control, false);
      // A click carries no position here, so the caret goes to the end of the text and any
      // selection is dropped.
      if ((control = from_handle(hwnd))) control->caret = control->anchor = control->text.size();
      return;
    default:
      return;
  }
}

}  // namespace nt::user
