// The dialog manager's keyboard rules: focus, Tab and Shift+Tab through tab
// stops, arrow keys inside a group, Enter and Escape, and the keys each
// control takes itself.
#include <algorithm>

#include "core/text.h"
#include "user/dialog_internal.h"

namespace nt::user {
namespace {

// Turns key messages into focus moves, changes to edit and combo boxes, button clicks and
// WM_COMMAND messages. handle_dialog_key is the entry point: it gives a message to the focused
// control or to the dialog's own keys, and set_focus reports each focus change to the control
// losing focus before the one gaining it. The state lives in the windows themselves:
// dialog->focus, the caret and anchor of an edit box, the selection of a combo box. Notifications
// run handlers that may destroy windows, so code that continues after one keeps the HWND and looks
// the window up again with from_handle.
void lose_focus(Window* control) {
  HWND hwnd = control->hwnd;
  if (control->kind == Kind::ComboBox) {
    if (control->dropped) combo_drop(control, false, true);
    if ((control = from_handle(hwnd))) notify(control, CBN_KILLFOCUS);
  } else if (control->kind == Kind::Edit) {
    // The selection collapses to the caret, so focus that returns other than by Tab finds nothing
    // selected.
    control->anchor = control->caret;
    notify(control, EN_KILLFOCUS);
  } else if (control->kind == Kind::Button && (control->style & BS_NOTIFY)) {
    notify(control, BN_KILLFOCUS);
  }
}

// Runs after dialog->focus already names the control. by_tab matters only to edit boxes: any other
// way in leaves caret and anchor where they were.
void gain_focus(Window* control, bool by_tab) {
  if (control->kind == Kind::ComboBox) {
    notify(control, CBN_SETFOCUS);
  } else if (control->kind == Kind::Edit) {
    if (by_tab) {  // tabbing into an edit box selects its text
      control->anchor = 0;
      control->caret = control->text.size();
    }
    notify(control, EN_SETFOCUS);
  } else if (control->kind == Kind::Button && (control->style & BS_NOTIFY)) {
    notify(control, BN_SETFOCUS);
  }
}

// Sends EN_UPDATE, then EN_CHANGE if the first handler left the edit box alive. The second may
// destroy it too, so callers return at once and do not touch the window again.
void edit_changed(Window* edit) {
  HWND hwnd = edit->hwnd;
  notify(edit, EN_UPDATE);
  if ((edit = from_handle(hwnd))) notify(edit, EN_CHANGE);
}

// Text cells of the box: a border uses one cell on each side for its bracket, so a bordered box 12
// cells wide holds 10. The result is at least 1.
size_t edit_width(const Window* edit) {
  CellRect r = cell_rect(edit);
  int inner = (edit->style & WS_BORDER) ? r.w - 2 : r.w;
  return static_cast<size_t>(std::max(1, inner));
}

// With nothing selected, start equals end and the text stays as it is. Both offsets count bytes
// and must lie on character boundaries, or a UTF-8 sequence would be cut in half.
void edit_delete_selection(Window* edit) {
  size_t start = std::min(edit->anchor, edit->caret), end = std::max(edit->anchor, edit->caret);
  edit->text.erase(start, end - start);
  edit->caret = edit->anchor = start;
}

void edit_type(Window* edit, char32_t ch) {
  if (edit->style & ES_READONLY) return;
  std::string bytes;
  if (ch < 0x80) {
    char c = static_cast<char>(ch);
    if (edit->style & ES_UPPERCASE) c = ascii_upper(c);
    if (edit->style & ES_LOWERCASE) c = ascii_lower(c);
    if ((edit->style & ES_NUMBER) && (c < '0' || c > '9')) return;
    bytes.assign(1, c);
  } else {
    std::u16string unit;
    if (ch > 0xFFFF) {
      // to_utf8 takes UTF-16, so a character above 0xFFFF is split into a surrogate pair: 0x1F600
      // less 0x10000 is 0xF600, which gives 0xD83D and 0xDE00.
      unit.push_back(static_cast<char16_t>(0xD800 + ((ch - 0x10000) >> 10)));
      unit.push_back(static_cast<char16_t>(0xDC00 + ((ch - 0x10000) & 0x3FF)));
    } else {
      unit.push_back(static_cast<char16_t>(ch));
    }
    bytes = to_utf8(unit);
  }
  size_t selected = std::max(edit->anchor, edit->caret) - std::min(edit->anchor, edit->caret);
  // The size in bytes once the selection has been replaced: 10 bytes with 3 selected and a 2-byte
  // character typed make 9.
  size_t new_size = edit->text.size() - selected + bytes.size();
  // Without horizontal auto-scroll the text may not grow past the box.
  bool fits = (edit->style & ES_AUTOHSCROLL) || new_size <= edit_width(edit);
  // Checked before anything is deleted, so a refused character leaves both text and selection
  // intact.
  if (new_size > edit->limit || !fits) {
    if (new_size > edit->limit) notify(edit, EN_MAXTEXT);
    return;
  }
  // This also moves the caret to the start of the old selection, which is where the insertion
  // goes.
  edit_delete_selection(edit);
  edit->text.insert(edit->caret, bytes);
  edit->caret += bytes.size();
  edit->anchor = edit->caret;
  edit_changed(edit);
}

// Steps over whole UTF-8 sequences.
size_t prev_char(const std::string& s, size_t at) {
  if (at == 0) return 0;
  // Continuation bytes have the form 10xxxxxx and are skipped. In "aé" (61 C3 A9) offset 3 steps
  // back to 2, finds A9 and goes on to 1.
  --at;
  while (at > 0 && (static_cast<unsigned char>(s[at]) & 0xC0) == 0x80) --at;
  return at;
}
size_t next_char(const std::string& s, size_t at) {
  if (at >= s.size()) return s.size();
  ++at;
  while (at < s.size() && (static_cast<unsigned char>(s[at]) & 0xC0) == 0x80) ++at;
  return at;
}

// Movement keys change only the caret; the last line then pulls the anchor along unless Shift is
// held, which is how Shift extends a selection.
void edit_key(Window* edit, UINT vk, bool shift) {
  size_t& caret = edit->caret;
  bool had_selection = edit->anchor != caret;
  switch (vk) {
    case VK_LEFT:
      // Without Shift, an arrow key on a selection goes to the selection's edge on that side
      // instead of stepping one character.
      if (!shift && had_selection) {
        caret = std::min(edit->anchor, caret);
      } else {
        caret = prev_char(edit->text, caret);
      }
      break;
    case VK_RIGHT:
      if (!shift && had_selection) {
        caret = std::max(edit->anchor, caret);
      } else {
        caret = next_char(edit->text, caret);
      }
      break;
    case VK_HOME:
      caret = 0;
      break;
    case VK_END:
      caret = edit->text.size();
      break;
    case VK_BACK:
    case VK_DELETE:
      if (edit->style & ES_READONLY) return;
      if (!had_selection) {
        if (vk == VK_BACK) {
          if (caret == 0) return;
          // Selects the one character before the caret so that both delete keys share the
          // selection path below.
          edit->anchor = prev_char(edit->text, caret);
        } else {
          if (caret >= edit->text.size()) return;
          edit->anchor = next_char(edit->text, caret);
        }
      }
      edit_delete_selection(edit);
      edit_changed(edit);
      // Must not fall through to the anchor update: the handlers run by edit_changed may have
      // destroyed the edit box.
      return;
    default:
      return;
  }
  if (!shift) edit->anchor = caret;
}

// Works out the target index from the current one, clamped to the list. With no selection (-1),
// the arrow and page keys pick the first item. A page is 8 items: of 20 items with index 15
// selected, VK_NEXT gives min(19, 23) = 19.
void combo_key(Window* combo, UINT vk) {
  int count = static_cast<int>(combo->items.size());
  if (count == 0) return;
  int sel = combo->cursel;
  int page = 8;
  int target = sel;
  switch (vk) {
    case VK_UP:
    case VK_LEFT:
      target = sel < 0 ? 0 : std::max(0, sel - 1);
      break;
    case VK_DOWN:
    case VK_RIGHT:
      target = sel < 0 ? 0 : std::min(count - 1, sel + 1);
      break;
    case VK_HOME:
      target = 0;
      break;
    case VK_END:
      target = count - 1;
      break;
    case VK_PRIOR:
      target = sel < 0 ? 0 : std::max(0, sel - page);
      break;
    case VK_NEXT:
      target = sel < 0 ? 0 : std::min(count - 1, sel + page);
      break;
    default:
      return;
  }
  combo_select(combo, target, true);
}

// A typed character picks the next item that begins with it.
void combo_char(Window* combo, char32_t ch) {
  int count = static_cast<int>(combo->items.size());
  if (count == 0 || ch >= 0x80 || ch < 0x20) return;
  char c = ascii_upper(static_cast<char>(ch));
  // The search starts after the current item, wraps, and tries the current item last. With Red,
  // Green, Gray and Green selected, "g" picks Gray, and a second "g" passes Red and returns to
  // Green.
  for (int n = 1; n <= count; ++n) {
    int i = ((combo->cursel < 0 ? -1 : combo->cursel) + n) % count;
    const std::string& item = combo->items[i];
    if (!item.empty() && ascii_upper(item[0]) == c) {
      combo_select(combo, i, true);
      return;
    }
  }
}

// A disabled or hidden control blocks its command. An id without a control is still sent, with a
// null handle, so Escape reaches a dialog that has no Cancel button.
void send_command(Window* dialog, int id) {
  Window* control = find_child(dialog, id);
  if (control && (!control->enabled() || !control->visible())) return;
  send(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(control ? control->hwnd : nullptr));
}

}  // namespace

void set_focus(Window* dialog, Window* control, bool by_tab) {
  if (!dialog || dialog->focus == control) return;
  HWND dlg = dialog->hwnd;
  HWND target = control ? control->hwnd : nullptr;
  Window* old = dialog->focus;
  // Set before any notification, so handlers already see the new focus.
  dialog->focus = control;
  if (old) lose_focus(old);
  if (!(dialog = from_handle(dlg))) return;
  control = target ? from_handle(target) : nullptr;
  // The kill-focus handler may have destroyed the control or moved the focus elsewhere; then the
  // control gets no focus notification.
  if (control && dialog->focus == control) gain_focus(control, by_tab);
}

// Searches in a circle and tries from itself last, so a lone tab stop is returned again. Null
// means that no control is a focusable tab stop.
Window* next_tab_item(Window* dialog, Window* from, bool previous) {
  auto& kids = dialog->children;
  int count = static_cast<int>(kids.size());
  if (count == 0) return nullptr;
  int at = -1;
  for (int i = 0; i < count; ++i) {
    if (kids[i] == from) at = i;
  }
  // Without a starting control the first one tried is an end of the list: with 4 children, forward
  // gives (3 + 1) % 4 = 0 and backward (0 - 1 + 8) % 4 = 3.
  if (at < 0) at = previous ? 0 : count - 1;
  for (int n = 1; n <= count; ++n) {
    int i = previous ? (at - n + count * 2) % count : (at + n) % count;
    Window* w = kids[i];
    if ((w->style & WS_TABSTOP) && w->focusable()) return w;
  }
  return nullptr;
}

// A group runs from the nearest WS_GROUP control at or before from up to the next WS_GROUP
// control. With that style on children 2 and 5, child 4 belongs to 2, 3, 4, and the next item
// after it wraps to 2.
Window* next_group_item(Window* dialog, Window* from, bool previous) {
  auto& kids = dialog->children;
  auto self = std::find(kids.begin(), kids.end(), from);
  if (self == kids.end()) return nullptr;
  auto first = self;
  while (first != kids.begin() && !((*first)->style & WS_GROUP)) --first;
  // Starts one past from, so a control that opens its group does not end it as well.
  auto last = self + 1;
  while (last != kids.end() && !((*last)->style & WS_GROUP)) ++last;
  std::vector<Window*> group(first, last);
  int count = static_cast<int>(group.size());
  int at = static_cast<int>(std::find(group.begin(), group.end(), from) - group.begin());
  // Stops before coming round to from, so the caller gets null when the group has no other
  // focusable control.
  for (int n = 1; n < count; ++n) {
    int i = previous ? (at - n + count) % count : (at + n) % count;
    if (group[i]->focusable()) return group[i];
  }
  return nullptr;
}

// Returns true when the message is used up, even if the key did nothing. Messages other than
// characters and key presses return false.
bool handle_dialog_key(Window* dialog, const MSG& msg) {
  Desktop& d = desktop();
  Window* focus = dialog->focus;
  if (msg.message == WM_CHAR) {
    char32_t ch = static_cast<char32_t>(msg.wParam);
    if (!focus) return true;
    if (focus->kind == Kind::Edit) {
      edit_type(focus, ch);
    } else if (focus->kind == Kind::ComboBox) {
      combo_char(focus, ch);
    } else if (focus->kind == Kind::Button && ch == U' ') {
      click_control(focus, {});
    }
    return true;
  }
  if (msg.message != WM_KEYDOWN && msg.message != WM_SYSKEYDOWN) return false;
  UINT vk = static_cast<UINT>(msg.wParam);
  bool alt = msg.message == WM_SYSKEYDOWN;
  // Key messages carry no Shift state, so it comes from the desktop.
  bool shift = d.shift_down;

  // An open list takes the keys until it closes.
  if (focus && focus->kind == Kind::ComboBox && focus->dropped) {
    HWND hwnd = focus->hwnd;
    switch (vk) {
      case VK_RETURN:
      case VK_F4:
        combo_drop(focus, false, true);
        return true;
      case VK_ESCAPE:
        // Closes the list without accepting its selection, and the dialog does not get IDCANCEL
        // from this key press.
        combo_drop(focus, false, false);
        return true;
      case VK_UP:
      case VK_DOWN:
        if (alt) {
          combo_drop(focus, false, true);
          return true;
        }
        combo_key(focus, vk);
        return true;
      case VK_TAB:
        combo_drop(focus, false, true);
        // Accepting the item may have destroyed the combo box, and the dialog with it, so the Tab
        // ends here.
        if (!from_handle(hwnd)) return true;
        break;  // and move on
      default:
        combo_key(focus, vk);
        return true;
    }
  }

  switch (vk) {
    case VK_TAB: {
      // Reads dialog->focus afresh, because closing a list above may have let a handler move the
      // focus.
      Window* next = next_tab_item(dialog, dialog->focus, shift);
      if (next) set_focus(dialog, next, true);
      return true;
    }
    case VK_ESCAPE:
      send_command(dialog, IDCANCEL);
      return true;
    case VK_RETURN: {
      if (focus && focus->kind == Kind::Edit && (focus->style & ES_MULTILINE) && (focus->style & ES_WANTRETURN)) {
        return true;
      }
      // A focused push button takes Enter ahead of the default button. DM_GETDEFID returns the id
      // in its low word, with a flag in the high word.
      int id = focus && focus->is_push_button() ? focus->id : LOWORD(send(dialog, DM_GETDEFID, 0, 0));
      send_command(dialog, id);
      return true;
    }
    case VK_F4:
      if (focus && focus->kind == Kind::ComboBox) combo_drop(focus, true, true);
      return true;
    case VK_UP:
    case VK_DOWN:
    case VK_LEFT:
    case VK_RIGHT:
      if (focus && focus->kind == Kind::ComboBox) {
        if (alt && (vk == VK_DOWN || vk == VK_UP)) {
          combo_drop(focus, true, true);
        } else if (!alt) {
          combo_key(focus, vk);
        }
        return true;
      }
      if (focus && focus->kind == Kind::Edit) {
        if (vk == VK_LEFT || vk == VK_RIGHT) edit_key(focus, vk, shift);
        return true;
      }
      if (focus) {
        Window* next = next_group_item(dialog, focus, vk == VK_UP || vk == VK_LEFT);
        if (next) {
          set_focus(dialog, next, false);
          // Moving onto an automatic radio button selects it.
          if ((next = from_handle(next->hwnd)) && next->kind == Kind::Button && next->type() == BS_AUTORADIOBUTTON) {
            click_control(next, {});
          }
        }
      } else {
        // With no focus yet, an arrow key enters the dialog at its first tab stop.
        Window* first = next_tab_item(dialog, nullptr, false);
        if (first) set_focus(dialog, first, true);
      }
      return true;
    default:
      if (focus && focus->kind == Kind::Edit) edit_key(focus, vk, shift);
      if (focus && focus->kind == Kind::ComboBox) combo_key(focus, vk);
      return true;
  }
}

}  // namespace nt::user
