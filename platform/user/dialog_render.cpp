// Draws the desktop into a grid of character cells; the terminal shows the
// grid, and without a terminal it is what a test reads as the screen.
#include <algorithm>
#include <vector>

#include "core/text.h"
#include "user/dialog_internal.h"
#include "user/dialog_render.h"

namespace nt::user {
namespace {

// A dialog text without its '&' mnemonic markers ("&&" is one '&').
std::u32string label(const std::string& text, bool prefix) {
  std::u16string wide = to_utf16(text);
  std::u32string out;
  for (size_t i = 0; i < wide.size(); ++i) {
    char16_t c = wide[i];
    // "&Save && Exit" becomes "Save & Exit", and a single '&' at the end vanishes. Without prefix
    // the text keeps its ampersands, as titles, list items and edit text need.
    if (prefix && c == u'&') {
      if (i + 1 < wide.size() && wide[i + 1] == u'&') {
        out.push_back(U'&');
        ++i;
      }
      continue;
    }
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < wide.size()) {
      out.push_back(0x10000 + ((c - 0xD800) << 10) + (wide[i + 1] - 0xDC00));
      ++i;
      continue;
    }
    // A tab takes one cell like other characters. With prefix off, one character in gives one cell
    // out, which the caret and selection arithmetic of edit boxes relies on.
    out.push_back(c == u'\t' ? U' ' : c);
  }
  return out;
}

}  // namespace

// The result fits in width cells, the ellipsis included: "Cancel" in 5 cells keeps "Canc" and the
// ellipsis, in 1 cell just the ellipsis. Zero or negative widths, which callers get by subtracting
// borders from narrow controls, give an empty string.
std::u32string fit_label(const std::u32string& text, int width) {
  if (static_cast<int>(text.size()) <= width) return text;
  if (width <= 0) return U"";
  return text.substr(0, static_cast<size_t>(width - 1)) + kEllipsis;
}

Canvas::Canvas(int columns, int rows) : columns_(columns), rows_(rows), cells_(static_cast<size_t>(columns * rows)) {}

// The other drawing methods write through here, so clipping is decided in one place. The second
// test is needed as well, because a clip rectangle may reach past the grid, and the row-major
// index would then hit a wrong cell or leave the vector.
void Canvas::put(int x, int y, char32_t ch, int attr) {
  if (x < clip_.x || y < clip_.y || x >= clip_.x + clip_.w || y >= clip_.y + clip_.h) return;
  if (x < 0 || y < 0 || x >= columns_ || y >= rows_) return;
  cells_[static_cast<size_t>(y * columns_ + x)] = Cell{ch, attr};
}

// Returns the column after the last character, counting clipped ones too; a check box with its
// text on the left places its mark from that.
int Canvas::text(int x, int y, std::u32string_view s, int attr) {
  for (char32_t c : s) put(x++, y, c, attr);
  return x;
}

void Canvas::fill(int x, int y, int w, int h, char32_t ch, int attr) {
  for (int row = y; row < y + h; ++row) {
    for (int col = x; col < x + w; ++col) put(col, row, ch, attr);
  }
}

void Canvas::frame(int x, int y, int w, int h, int attr) {
  // With fewer than two columns or rows the corners would overwrite each other, so nothing is
  // drawn.
  if (w < 2 || h < 2) return;
  for (int col = x + 1; col < x + w - 1; ++col) {
    put(col, y, kHLine, attr);
    put(col, y + h - 1, kHLine, attr);
  }
  for (int row = y + 1; row < y + h - 1; ++row) {
    put(x, row, kVLine, attr);
    put(x + w - 1, row, kVLine, attr);
  }
  put(x, y, kTopLeft, attr);
  put(x + w - 1, y, kTopRight, attr);
  put(x, y + h - 1, kBottomLeft, attr);
  put(x + w - 1, y + h - 1, kBottomRight, attr);
}

// Replaces the previous clip and does not intersect with it; a caller that needs both limits must
// combine them first, as clip_to in draw_dialog does.
void Canvas::set_clip(int x, int y, int w, int h) { clip_ = {x, y, w, h}; }
void Canvas::clear_clip() { clip_ = {0, 0, columns_, rows_}; }

// Goes through UTF-16 because to_utf8 takes it, splitting characters above 0xFFFF into surrogate
// pairs. Trailing blanks are dropped, so an empty row is an empty string; attributes are not part
// of the result.
std::vector<std::string> Canvas::lines() const {
  std::vector<std::string> out;
  for (int y = 0; y < rows_; ++y) {
    std::u16string row;
    for (int x = 0; x < columns_; ++x) {
      char32_t c = cells_[static_cast<size_t>(y * columns_ + x)].ch;
      if (c > 0xFFFF) {
        row.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
        row.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
      } else {
        row.push_back(static_cast<char16_t>(c));
      }
    }
    while (!row.empty() && row.back() == u' ') row.pop_back();
    out.push_back(to_utf8(row));
  }
  return out;
}

// Width and height are maximised separately and positions are ignored: dialogs of 60 x 10 and 40 x
// 20 cells need 60 x 20.
CellSize needed_screen() {
  CellSize need;
  for (Window* w : desktop().top_levels) {
    if (!w->visible()) continue;
    CellRect r = cell_rect(w);
    need.columns = std::max(need.columns, r.w);
    need.rows = std::max(need.rows, r.h);
  }
  return need;
}

void announce_display_change() {
  // WM_DISPLAYCHANGE carries the width in the low word and the height in the high word, in pixels:
  // 80 x 25 cells are 480 x 400. The 24 sent with it is the colour depth in bits per pixel.
  LPARAM size = MAKELPARAM(screen_columns() * kCellWidth, screen_rows() * kCellHeight);
  std::vector<HWND> windows;
  // Handles are copied first, because a procedure that creates or destroys a dialog would change
  // top_levels during the loop.
  for (Window* w : desktop().top_levels) windows.push_back(w->hwnd);
  // A window procedure may destroy windows: each is looked up again.
  for (HWND hwnd : windows)
    if (Window* w = from_handle(hwnd)) send(w, WM_DISPLAYCHANGE, 24, size);
}

// Paints from back to front, so later dialogs cover earlier ones. The cursor comes from the last
// visible dialog, even when that one has no focused control to place it on.
Placement draw_desktop(Canvas& canvas) {
  Desktop& d = desktop();
  Placement cursor;
  for (Window* dialog : d.top_levels) {
    if (!dialog->visible()) continue;
    cursor = draw_dialog(canvas, dialog);
  }
  return cursor;
}

// Paints the frame, the caption, the controls in child order and last an open list, and returns
// where the text cursor belongs. Drawing is not free of side effects: it updates the scroll
// position of edit boxes.
Placement draw_dialog(Canvas& canvas, Window* dialog) {
  Placement cursor;
  CellRect r = cell_rect(dialog);
  canvas.clear_clip();
  canvas.fill(r.x, r.y, r.w, r.h, U' ', kAttrNormal);
  canvas.frame(r.x, r.y, r.w, r.h, kAttrNormal);
  // Caption: the title, the busy marker while the wait cursor shows, the close box.
  if (dialog->style & WS_CAPTION) {
    canvas.set_clip(r.x + 1, r.y, std::max(0, r.w - 2), 1);
    canvas.text(r.x + 2, r.y, U" " + label(dialog->text, false) + U" ", kAttrBold);
    // Starts at the right corner and moves left past the close box. In a dialog 40 cells wide at
    // column 0, the box takes 36 to 38 and the busy marker 29 to 34. Both are drawn after the
    // title and cover a long one.
    int right = r.x + r.w - 1;
    if (dialog->style & WS_SYSMENU) {
      right -= 3;
      canvas.text(right, r.y, U"[x]", kAttrNormal);
    }
    if (desktop().cursor == wait_cursor()) canvas.text(right - 7, r.y, U" Busy ", kAttrReverse);
  }
  // Every control stays inside the cells its rectangle owns (cell_rect): the
  // clip catches what the shortening of labels (fit_label) leaves over.
  int client_x = r.x + 1, client_y = r.y + 1, client_w = std::max(0, r.w - 2), client_h = std::max(0, r.h - 2);
  auto clip_to = [&](const CellRect& cr) {
    int left = std::max(cr.x, client_x), top = std::max(cr.y, client_y);
    int right = std::min(cr.x + cr.w, client_x + client_w), bottom = std::min(cr.y + cr.h, client_y + client_h);
    // A control wholly outside the client area gives a negative size here; zero makes its clip
    // empty.
    canvas.set_clip(left, top, std::max(0, right - left), std::max(0, bottom - top));
  };
  Window* dropped = nullptr;
  for (Window* c : dialog->children) {
    if (!c->visible()) continue;
    CellRect cr = cell_rect(c);
    clip_to(cr);
    bool focused = dialog->focus == c;
    bool prefix = !(c->kind == Kind::Static && (c->style & SS_NOPREFIX));
    std::u32string text = label(c->text, prefix);
    int attr = c->enabled() ? kAttrNormal : kAttrDim;
    switch (c->kind) {
      case Kind::Static: {
        text = fit_label(text, cr.w);
        int x = cr.x;
        DWORD align = c->style & SS_TYPEMASK;
        int len = static_cast<int>(text.size());
        if (align == SS_CENTER) x = cr.x + std::max(0, (cr.w - len) / 2);
        if (align == SS_RIGHT) x = cr.x + std::max(0, cr.w - len);
        canvas.text(x, cr.y, text, attr);
        break;
      }
      case Kind::Button: {
        if (c->is_group_box()) {
          canvas.frame(cr.x, cr.y, cr.w, cr.h, attr);
          // " title " after the left corner, one line cell left before the right one.
          text = fit_label(text, cr.w - 5);
          if (!text.empty()) canvas.text(cr.x + 1, cr.y, U" " + text + U" ", attr);
          break;
        }
        int a = focused ? kAttrReverse : attr;
        if (c->is_push_button()) {
          std::u32string face = U"[ " + text + U" ]";
          // A face too wide for the control first loses its inner blanks, then letters: "Cancel"
          // needs 10 cells, becomes [Cancel] in 8, and in 7 is shortened inside the brackets.
          if (static_cast<int>(face.size()) > cr.w) face = U"[" + fit_label(text, cr.w - 2) + U"]";
          int x = cr.x + std::max(0, (cr.w - static_cast<int>(face.size())) / 2);
          if (c->pushed) a |= kAttrBold;
          canvas.text(x, cr.y, face, a);
          if (focused) cursor = {x + 1, cr.y, true};
          break;
        }
        std::u32string mark;
        if (c->is_radio()) {
          mark = c->check == BST_CHECKED ? U"(*)" : U"( )";
        } else {
          mark = c->check == BST_CHECKED ? U"[X]" : c->check == BST_INDETERMINATE ? U"[-]" : U"[ ]";
        }
        // Three cells for the mark and one blank between it and the text.
        text = fit_label(text, cr.w - 4);
        if (c->style & BS_LEFTTEXT) {
          int x = canvas.text(cr.x, cr.y, text, a);
          canvas.text(x + 1, cr.y, mark, attr);
          // x + 1 is the opening bracket, so this puts the cursor on the state character, as the
          // other branch does.
          if (focused) cursor = {x + 2, cr.y, true};
        } else {
          canvas.text(cr.x, cr.y, mark, attr);
          canvas.text(cr.x + 4, cr.y, text, a);
          if (focused) cursor = {cr.x + 1, cr.y, true};
        }
        break;
      }
      case Kind::ComboBox: {
        std::u32string shown = c->cursel >= 0 ? label(c->items[static_cast<size_t>(c->cursel)], false) : U"";
        // The brackets and the arrow take the other three cells.
        int inner = std::max(0, cr.w - 3);
        shown = fit_label(shown, inner);
        canvas.put(cr.x, cr.y, U'[', attr);
        canvas.fill(cr.x + 1, cr.y, inner, 1, U' ', focused ? kAttrReverse : kAttrUnderline);
        canvas.text(cr.x + 1, cr.y, shown, focused ? kAttrReverse : attr);
        canvas.put(cr.x + cr.w - 2, cr.y, U'v', attr);
        canvas.put(cr.x + cr.w - 1, cr.y, U']', attr);
        if (c->dropped) dropped = c;
        if (focused) cursor = {cr.x + 1, cr.y, true};
        break;
      }
      case Kind::Edit: {
        bool border = (c->style & WS_BORDER) != 0;
        int x = border ? cr.x + 1 : cr.x;
        // At least one column, or the scroll arithmetic below would move scroll past the caret and
        // the unsigned difference for the cursor would wrap.
        int width = std::max(1, border ? cr.w - 2 : cr.w);
        if (border) {
          canvas.put(cr.x, cr.y, U'[', attr);
          canvas.put(cr.x + cr.w - 1, cr.y, U']', attr);
        }
        // Keep the caret inside the box (horizontal auto-scroll).
        std::u32string all = label(c->text, false);
        // The caret is a byte offset into text while scroll and cells count characters, so the
        // text before the caret is converted and measured. The selection ends below are found the
        // same way.
        std::u32string before = label(c->text.substr(0, c->caret), false);
        size_t caret = before.size();
        if (caret < c->scroll) c->scroll = caret;
        // Scrolls just far enough to show the caret in the last column: width 10 and caret 12 from
        // scroll 0 give scroll 3, so the caret is in column 9.
        if (caret >= c->scroll + static_cast<size_t>(width)) c->scroll = caret - static_cast<size_t>(width) + 1;
        if (c->scroll > all.size()) c->scroll = all.size();
        std::u32string shown = all.substr(c->scroll, static_cast<size_t>(width));
        // Masked after slicing, so there is one star per shown character and the caret and
        // selection columns still match.
        if (c->style & ES_PASSWORD) shown.assign(shown.size(), U'*');
        canvas.fill(x, cr.y, width, 1, U' ', kAttrUnderline);
        size_t sel_a = label(c->text.substr(0, std::min(c->anchor, c->caret)), false).size();
        size_t sel_b = label(c->text.substr(0, std::max(c->anchor, c->caret)), false).size();
        for (size_t i = 0; i < shown.size(); ++i) {
          size_t pos = c->scroll + i;
          bool selected = focused && pos >= sel_a && pos < sel_b;
          // The | binds tighter than ?:, so attr joins the underline of unselected characters,
          // while selected ones get plain reverse.
          canvas.put(x + static_cast<int>(i), cr.y, shown[i], selected ? kAttrReverse : kAttrUnderline | attr);
        }
        // The focus shows as the text cursor at the caret.
        if (focused) cursor = {x + static_cast<int>(caret - c->scroll), cr.y, true};
        break;
      }
      default:
        break;
    }
  }
  if (dropped) {
    // The open list lies over everything, as a pop-up window does.
    canvas.clear_clip();
    CellRect cr = cell_rect(dropped);
    int visible = list_rows(dropped);
    int count = static_cast<int>(dropped->items.size());
    int top = list_top(dropped);
    bool scroll_bar = list_has_scroll_bar(dropped);
    int item_w = std::max(0, cr.w - (scroll_bar ? 3 : 2));
    // The list's frame starts on the row below the closed field and its items one row lower, at
    // cr.y + 2. window_at_cell uses the same offsets; change them together.
    canvas.fill(cr.x, cr.y + 1, cr.w, visible + 2, U' ', kAttrNormal);
    canvas.frame(cr.x, cr.y + 1, cr.w, visible + 2, kAttrNormal);
    for (int i = 0; i < visible && top + i < count; ++i) {
      std::u32string item = fit_label(label(dropped->items[static_cast<size_t>(top + i)], false), item_w);
      bool selected = top + i == dropped->cursel;
      if (selected) canvas.fill(cr.x + 1, cr.y + 2 + i, item_w, 1, U' ', kAttrReverse);
      canvas.text(cr.x + 1, cr.y + 2 + i, item, selected ? kAttrReverse : kAttrNormal);
      // Overrides the cursor set on the closed field, so it follows the selected item while the
      // list is open.
      if (selected) cursor = {cr.x + 1, cr.y + 2 + i, true};
    }
    if (scroll_bar) {
      // Arrows at the ends; the thumb's length and place on the track between
      // them show how much of the list is in view and where.
      ListScrollBar bar = list_scroll_bar(dropped);
      canvas.put(bar.x, bar.y, kArrowUp, kAttrNormal);
      for (int i = 0; i < bar.rows - 2; ++i) {
        bool on_thumb = i >= bar.thumb_at && i < bar.thumb_at + bar.thumb;
        canvas.put(bar.x, bar.y + 1 + i, on_thumb ? kThumb : kTrack, kAttrNormal);
      }
      canvas.put(bar.x, bar.y + bar.rows - 1, kArrowDown, kAttrNormal);
    }
  }
  canvas.clear_clip();
  return cursor;
}

bool list_has_scroll_bar(const Window* combo) {
  return (combo->style & WS_VSCROLL) && static_cast<int>(combo->items.size()) > list_rows(combo);
}

// With 20 items and 10 rows the track is 8 and the thumb 8 * 10 / 20 = 4. At the last top, 10,
// thumb_at is 4 * 10 / 10 = 4, so the thumb ends exactly at the end of the track. The lower bounds
// of 1 keep the thumb visible and the divisors non-zero.
ListScrollBar list_scroll_bar(const Window* combo) {
  CellRect cr = cell_rect(combo);
  ListScrollBar bar;
  int visible = list_rows(combo);
  int count = static_cast<int>(combo->items.size());
  int track = std::max(1, visible - 2);
  bar.x = cr.x + cr.w - 2;
  bar.y = cr.y + 2;
  bar.rows = visible;
  bar.thumb = std::max(1, std::min(track, track * visible / std::max(1, count)));
  bar.thumb_at = (track - bar.thumb) * list_top(combo) / std::max(1, count - visible);
  return bar;
}

// The rectangle's height sets the size of the open list: 160 pixels give 10 - 2 = 8 rows. A small
// height still allows 3, fewer items shrink the list to their count, and an empty one keeps a
// single row.
int list_rows(const Window* combo) {
  int rows = (combo->rect.bottom - combo->rect.top) / kCellHeight - 2;
  int count = static_cast<int>(combo->items.size());
  return std::max(1, std::min(std::max(rows, 3), std::max(count, 1)));
}

// The list has no scroll position of its own; it follows from the selection. With 20 items, 8 rows
// and item 12 selected, top is 5 and the selection sits in the last row. No selection (-1) shows
// the start.
int list_top(const Window* combo) {
  int visible = list_rows(combo);
  int count = static_cast<int>(combo->items.size());
  int top = combo->cursel >= visible ? combo->cursel - visible + 1 : 0;
  return std::max(0, std::min(top, std::max(0, count - visible)));
}

std::vector<std::string> render_screen(std::vector<std::vector<int>>*) {
  Canvas canvas(screen_columns(), screen_rows());
  draw_desktop(canvas);
  // Must follow draw_desktop, so that a message box lies over the dialogs.
  draw_message_box_overlay(canvas);
  return canvas.lines();
}

// Searches from front to back, and the first dialog that contains the cell ends the search, so
// dialogs behind it get no hit. A label or group box yields the dialog itself, a cell outside the
// dialogs and open lists null. item is written just for a hit on a list row, and may be null.
Window* window_at_cell(int x, int y, std::string* item) {
  Desktop& d = desktop();
  for (auto it = d.top_levels.rbegin(); it != d.top_levels.rend(); ++it) {
    Window* dialog = *it;
    if (!dialog->visible()) continue;
    // An open list first.
    for (Window* c : dialog->children) {
      if (c->kind != Kind::ComboBox || !c->dropped) continue;
      CellRect cr = cell_rect(c);
      int row = y - (cr.y + 2);
      // Leaves out the right border and, when present, the scroll bar, matching the cells
      // draw_dialog fills with items.
      int items_end = cr.x + cr.w - (list_has_scroll_bar(c) ? 2 : 1);
      if (x > cr.x && x < items_end && row >= 0 && row < list_rows(c)) {
        int index = list_top(c) + row;
        if (index < static_cast<int>(c->items.size()) && item) *item = c->items[static_cast<size_t>(index)];
        return c;
      }
    }
    CellRect r = cell_rect(dialog);
    if (x < r.x || y < r.y || x >= r.x + r.w || y >= r.y + r.h) continue;
    // Reverse child order, because later controls are painted over earlier ones.
    for (auto c = dialog->children.rbegin(); c != dialog->children.rend(); ++c) {
      Window* w = *c;
      if (!w->visible() || w->kind == Kind::Static || w->is_group_box()) continue;
      CellRect cr = cell_rect(w);
      int left = cr.x, right = cr.x + cr.w;
      // The whole label counts as part of the control, even beyond its rectangle: 10 characters in
      // an 8-cell control make 14 cells clickable.
      if (w->is_radio() || w->is_check_box()) right = std::max(right, cr.x + 4 + static_cast<int>(label(w->text, true).size()));
      if (y == cr.y && x >= left && x < right) return w;
    }
    return dialog;
  }
  return nullptr;
}

}  // namespace nt::user
