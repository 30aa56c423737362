// The window manager behind the dialog functions: windows and their controls,
// the message queue, focus and keyboard rules. One desktop per process, used
// from the thread that runs the dialog (user32's windows belong to a thread).
//
// Units: a character cell of the terminal is 6 x 16 pixels and a dialog unit
// 2 x 2 pixels, so a cell is 3 dialog units across and 8 down. Window
// rectangles and screen metrics are in pixels. (Three units a cell, not the
// four of the dialog font's average character: the font is proportional, and
// its labels take about three units a character, so labels laid out for it fit
// their rectangles in cells too.)
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "windows.h"
#include "winuser.h"

namespace nt::user {

inline constexpr int kCellWidth = 6;
inline constexpr int kCellHeight = 16;
inline constexpr int kPixelsPerDlu = 2;

enum class Kind { Dialog, Button, Edit, Static, ComboBox, ListBox, Other };

struct Window {
  HWND hwnd = nullptr;
  Kind kind = Kind::Other;
  Window* parent = nullptr;
  std::vector<Window*> children;  // template order = tab order
  int id = 0;
  DWORD style = 0;
  DWORD ex_style = 0;
  std::string text;
  RECT rect{};  // pixels: screen coordinates for a dialog, client coordinates of the parent for a control
  LONG_PTR user_data = 0;

  // Dialog.
  DLGPROC proc = nullptr;
  LONG_PTR msg_result = 0;
  LONG_PTR dlg_user = 0;
  HWND owner = nullptr;
  Window* focus = nullptr;
  int default_id = IDOK;
  bool modal = false;
  bool ended = false;
  INT_PTR end_result = 0;

  // Buttons.
  UINT check = BST_UNCHECKED;
  bool pushed = false;

  // Combo boxes.
  std::vector<std::string> items;
  std::vector<LPARAM> item_data;
  int cursel = -1;
  bool dropped = false;
  int selection_before_drop = -1;

  // Edit boxes.
  size_t caret = 0;
  size_t anchor = 0;  // selection is [min(anchor, caret), max(...))
  size_t scroll = 0;  // first character shown
  size_t limit = 30000;

  bool visible() const { return (style & WS_VISIBLE) != 0; }
  bool enabled() const { return (style & WS_DISABLED) == 0; }
  DWORD type() const { return style & 0x0F; }
  bool is_push_button() const {
    return kind == Kind::Button && (type() == BS_PUSHBUTTON || type() == BS_DEFPUSHBUTTON);
  }
  bool is_radio() const { return kind == Kind::Button && (type() == BS_RADIOBUTTON || type() == BS_AUTORADIOBUTTON); }
  bool is_check_box() const {
    return kind == Kind::Button && (type() == BS_CHECKBOX || type() == BS_AUTOCHECKBOX || type() == BS_3STATE ||
                                    type() == BS_AUTO3STATE);
  }
  bool is_group_box() const { return kind == Kind::Button && type() == BS_GROUPBOX; }
  // Controls that can take the keyboard focus.
  bool focusable() const {
    return kind != Kind::Static && kind != Kind::Dialog && !is_group_box() && visible() && enabled();
  }
};

// Something the user did: a key, a typed character, a click.
struct InputEvent {
  enum Type { Key, Char, Click, ClickAt, Close, Dump, Screen, Answer } type = Key;
  UINT vk = 0;
  bool shift = false;
  bool alt = false;
  char32_t ch = 0;
  int id = 0;           // Click: control id; Answer: the button a message box gets
  int x = 0, y = 0;     // ClickAt: cell on the screen
  std::string item;     // Click on a combo box: the list item to pick
};

// The terminal (ncurses) or, without one, nothing: the headless desktop.
class Display {
 public:
  virtual ~Display() = default;
  virtual int columns() const = 0;
  virtual int rows() const = 0;
  virtual void draw() = 0;
  // Blocks until the user does something; empty when input has ended.
  virtual std::optional<InputEvent> next_event() = 0;
  virtual void suspend() = 0;  // hands the terminal to another program
  virtual void resume() = 0;
};

struct MessageBoxRecord {
  HWND owner;
  std::string text;
  std::string caption;
  UINT type;
  int answer;
};

struct Desktop {
  std::map<uintptr_t, std::unique_ptr<Window>> windows;
  uintptr_t next_handle = 0x10010;
  std::deque<MSG> posted;
  std::deque<InputEvent> input;  // scripted or test-posted events, before the display's
  bool quit = false;
  int quit_code = 0;
  bool script_loaded = false;
  std::unique_ptr<Display> display;
  bool display_checked = false;
  int headless_columns = 80;
  int headless_rows = 25;
  HCURSOR cursor = nullptr;
  bool shift_down = false;
  bool alt_down = false;
  std::vector<MessageBoxRecord> message_boxes;
  std::string click_item;  // the list item a scripted click on a combo box picks
  std::vector<Window*> top_levels;  // in creation order; the last visible one is in front
};

Desktop& desktop();
Window* from_handle(HWND hwnd);
Window* find_child(Window* dialog, int id);
Window* create_window(Kind kind, Window* parent);
void destroy_window(Window* window);

// The display: ncurses when the process has a terminal, else none (headless).
Display* display();
int screen_columns();
int screen_rows();
// The desktop window's rectangle: the whole screen in dialog pixels.
RECT desktop_rect();
void redraw();

// Sends a message to a window's procedure (dialog procedure or control behaviour).
LRESULT send(Window* window, UINT msg, WPARAM wparam, LPARAM lparam);
void notify(Window* control, int code);
LRESULT control_proc(Window* window, UINT msg, WPARAM wparam, LPARAM lparam);
LRESULT default_dialog_proc(Window* dialog, UINT msg, WPARAM wparam, LPARAM lparam);

// Keyboard and mouse handling of the dialog manager.
void set_focus(Window* dialog, Window* control, bool by_tab);
bool handle_dialog_key(Window* dialog, const MSG& msg);
void click_control(Window* control, const std::string& item);
Window* next_tab_item(Window* dialog, Window* from, bool previous);
Window* next_group_item(Window* dialog, Window* from, bool previous);

// Combo box and edit helpers shared by the keyboard and the API.
void combo_select(Window* combo, int index, bool notify_change);
void combo_drop(Window* combo, bool open, bool accept);
void edit_set_text(Window* edit, std::string text);

// The dialog a window belongs to (itself for a dialog).
Window* dialog_of(Window* window);
// The window in front: the last visible top-level dialog.
Window* front_dialog();
// A window's rectangle in screen pixels (a control's lies in its dialog's client area).
void screen_rect_of(Window* window, RECT& out);
// The window of a handle, or null with ERROR_INVALID_WINDOW_HANDLE set.
Window* window_or_fail(HWND hwnd);
// A dialog's control by id, or null with the last error set.
Window* item_or_fail(HWND hdlg, int id);
// The window GetDesktopWindow names: the whole terminal screen.
inline const HWND kDesktopWindow = reinterpret_cast<HWND>(static_cast<uintptr_t>(0x10000));

// The message loop's steps, shared by the queue functions and the modal loop of DialogBox.
// The next message; false when the loop is to end (WM_QUIT).
bool next_message(MSG& msg);
// Whether target is the dialog itself or one of its controls.
bool belongs_to(Window* dialog, Window* target);
// What the dialog manager does with a message for a dialog or one of its controls.
LRESULT process_dialog_message(Window* dialog, Window* target, const MSG& msg);

// Screen cell rectangle of a window: left, top, width, height in cells. A
// control owns the cells that lie wholly inside its rectangle across, and the
// row that holds the middle of its rectangle (of a combo box: of its closed
// field); a group box's frame runs through the cells that hold its edges.
struct CellRect {
  int x = 0, y = 0, w = 0, h = 0;
};
CellRect cell_rect(const Window* window);
Window* window_at_cell(int x, int y, std::string* item);

// The screen as text (what the terminal shows), one string per row.
std::vector<std::string> render_screen(std::vector<std::vector<int>>* attributes = nullptr);

// Message boxes owned by a dialog: drawn inside the dialog's screen.
int dialog_message_box(HWND owner, const std::string& text, const std::string& caption, UINT type);

// Debug output of the automation layer (NT_DIALOG_TRACE).
void trace(const std::string& line);
std::string describe_dialog(Window* dialog);

// Parses a key/click script (NT_DIALOG_SCRIPT syntax) into events; false on a syntax error.
bool parse_script(std::string_view script, std::vector<InputEvent>& out, std::string* error);

}  // namespace nt::user
