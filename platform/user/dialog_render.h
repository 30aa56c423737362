// The character-cell drawing of dialogs, shared by the terminal and the
// headless screen.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "user/dialog_internal.h"

namespace nt::user {

inline constexpr int kAttrNormal = 0;
inline constexpr int kAttrReverse = 1;
inline constexpr int kAttrBold = 2;
inline constexpr int kAttrUnderline = 4;
inline constexpr int kAttrDim = 8;

inline constexpr char32_t kHLine = U'─';
inline constexpr char32_t kVLine = U'│';
inline constexpr char32_t kTopLeft = U'┌';
inline constexpr char32_t kTopRight = U'┐';
inline constexpr char32_t kBottomLeft = U'└';
inline constexpr char32_t kBottomRight = U'┘';
inline constexpr char32_t kEllipsis = U'…';
inline constexpr char32_t kArrowUp = U'▲';
inline constexpr char32_t kArrowDown = U'▼';
inline constexpr char32_t kTrack = U'░';
inline constexpr char32_t kThumb = U'█';

struct Cell {
  char32_t ch = U' ';
  int attr = kAttrNormal;
};

// Where the terminal cursor goes (the focused control).
struct Placement {
  int x = 0, y = 0;
  bool shown = false;
};

class Canvas {
 public:
  Canvas(int columns, int rows);
  int columns() const { return columns_; }
  int rows() const { return rows_; }
  const Cell& at(int x, int y) const { return cells_[static_cast<size_t>(y * columns_ + x)]; }
  void put(int x, int y, char32_t ch, int attr);
  int text(int x, int y, std::u32string_view s, int attr);  // returns the column after the text
  void fill(int x, int y, int w, int h, char32_t ch, int attr);
  void frame(int x, int y, int w, int h, int attr);
  void set_clip(int x, int y, int w, int h);
  void clear_clip();
  std::vector<std::string> lines() const;  // UTF-8, trailing blanks removed

 private:
  int columns_, rows_;
  std::vector<Cell> cells_;
  CellRect clip_{0, 0, 1 << 20, 1 << 20};
};

Placement draw_desktop(Canvas& canvas);
Placement draw_dialog(Canvas& canvas, Window* dialog);
// The message box being shown, if any, over everything.
Placement draw_message_box_overlay(Canvas& canvas);
bool message_box_shown();
// The cells the visible top-level windows need (the widest and the tallest):
// a screen smaller than that cannot show them whole.
struct CellSize {
  int columns = 0, rows = 0;
};
CellSize needed_screen();
// After the screen changed its size: WM_DISPLAYCHANGE to every top-level
// window, as Windows sends it when the display's resolution changes.
void announce_display_change();
int list_rows(const Window* combo);
// A list with WS_VSCROLL shows a scroll bar while it holds more items than rows.
bool list_has_scroll_bar(const Window* combo);
// Where the scroll bar of an open list lies: its column and rows on the screen
// (an arrow at each end), and the thumb's place and length on the track between.
struct ListScrollBar {
  int x = 0, y = 0, rows = 0;
  int thumb_at = 0, thumb = 0;  // in track rows, the track starting at y + 1
};
ListScrollBar list_scroll_bar(const Window* combo);
// A label cut to a width, ending in an ellipsis so that the cut shows.
std::u32string fit_label(const std::u32string& text, int width);
int list_top(const Window* combo);
HCURSOR wait_cursor();

}  // namespace nt::user
