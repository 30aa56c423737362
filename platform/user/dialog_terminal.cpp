// The terminal as the dialog's screen (ncurses): draws the desktop, turns
// keys and mouse clicks into input events, and lends the terminal to a
// program that needs it (an editor) until that ends.
#include <curses.h>
#include <unistd.h>

#include <langinfo.h>

#include <clocale>
#include <cstdlib>
#include <cstring>

#include "core/text.h"
#include "user/dialog_internal.h"
#include "user/dialog_render.h"
#include "user/terminal_owner.h"

namespace nt::user {
namespace {

// Codes above KEY_MAX can't collide with the keys curses defines itself, so define_key can bind
// sequences to them and next_event can switch on them.
constexpr int kKeyAltDown = KEY_MAX + 1;
constexpr int kKeyAltUp = KEY_MAX + 2;
constexpr int kKeyAltF4 = KEY_MAX + 3;

// Keys whose sequences differ between terminals and terminal types: besides
// what the terminfo entry of TERM says, the forms the usual terminals send.
// (Inside tmux or screen Home is ESC [1~ whatever TERM claims; xterm sends
// ESC O H or ESC [H by its cursor-key mode; Alt+F4 is xterm's modifier form.)
struct KeyForm {
  const char* sequence;
  int code;
};
// Several sequences may share one code. The constructor registers each of them, after which
// get_wch reports the code in place of the separate characters.
constexpr KeyForm kKeyForms[] = {
    {"\033[1;3B", kKeyAltDown}, {"\033[1;3A", kKeyAltUp}, {"\033[1;3S", kKeyAltF4},
    {"\033[1~", KEY_HOME},      {"\033[H", KEY_HOME},     {"\033OH", KEY_HOME},
    {"\033[4~", KEY_END},       {"\033[F", KEY_END},      {"\033OF", KEY_END},
};
// xterm's terminfo numbers the function keys with Alt from F49: Alt+F4 is F52.
constexpr int kAltFunctionKeyBase = 48;

// Decides between the terminal and the headless screen. NT_DIALOG_HEADLESS counts as off when
// unset, empty or "0", whereas NT_DIALOG_SCRIPT rules the terminal out by being set at all, even
// to an empty string. Input and output must both be terminals, so redirecting either one means
// headless.
bool terminal_wanted() {
  const char* headless = std::getenv("NT_DIALOG_HEADLESS");
  if (headless && *headless && std::strcmp(headless, "0") != 0) return false;
  const char* script = std::getenv("NT_DIALOG_SCRIPT");
  if (script) return false;
  const char* term = std::getenv("TERM");
  if (!term || !*term || std::strcmp(term, "dumb") == 0) return false;
  return isatty(STDIN_FILENO) && isatty(STDOUT_FILENO);
}

// Runs from the destructor and again at exit; the isendwin test makes the second call harmless,
// and likewise an exit while the terminal is suspended.
void restore_terminal() {
  if (!isendwin()) endwin();
}

// Gives the curses line-drawing substitute for terminals that are not UTF-8. Zero means there is
// none, and draw then writes the character itself. The ACS values are filled in by initscr, so
// this can't be a constant table.
chtype line_char(char32_t c) {
  switch (c) {
    case kHLine: return ACS_HLINE;
    case kVLine: return ACS_VLINE;
    case kTopLeft: return ACS_ULCORNER;
    case kTopRight: return ACS_URCORNER;
    case kBottomLeft: return ACS_LLCORNER;
    case kBottomRight: return ACS_LRCORNER;
    case kArrowUp: return ACS_UARROW;
    case kArrowDown: return ACS_DARROW;
    case kTrack: return ACS_CKBOARD;
    case kThumb: return ACS_BLOCK;
    case kEllipsis: return '~';
    default: return 0;
  }
}

// The flags are independent bits and combine: 3 gives reverse and bold together.
attr_t attributes(int attr) {
  attr_t a = A_NORMAL;
  if (attr & kAttrReverse) a |= A_REVERSE;
  if (attr & kAttrBold) a |= A_BOLD;
  if (attr & kAttrUnderline) a |= A_UNDERLINE;
  if (attr & kAttrDim) a |= A_DIM;
  return a;
}

class Terminal : public Display {
 public:
  Terminal() {
    std::setlocale(LC_CTYPE, "");
    const char* codeset = nl_langinfo(CODESET);
    utf8_ = codeset && std::strcmp(codeset, "UTF-8") == 0;
    set_escdelay(25);
    if (fileno(stdout) >= 0) {
      initscr();
    } else {
      // stdout is the console's converting stream (it has no descriptor): the
      // screen is drawn on the terminal itself.
      static FILE* terminal = fdopen(dup(STDOUT_FILENO), "w");
      newterm(nullptr, terminal, stdin);
    }
    cbreak();
    noecho();
    nonl();
    keypad(stdscr, TRUE);
    mousemask(BUTTON1_CLICKED | BUTTON1_PRESSED, nullptr);
    mouseinterval(0);
    for (const KeyForm& form : kKeyForms) define_key(form.sequence, form.code);
    std::atexit(restore_terminal);
    set_terminal_owner(this);
  }
  ~Terminal() override {
    set_terminal_owner(nullptr);
    restore_terminal();
  }

  int columns() const override { return COLS; }
  int rows() const override { return LINES; }

  // A terminal smaller than the dialogs shows one line saying so instead of
  // a dialog cut at its edges; a message box is still drawn and answered.
  bool too_small() const {
    CellSize need = needed_screen();
    return !message_box_shown() && (COLS < need.columns || LINES < need.rows);
  }

  void draw_too_small() {
    CellSize need = needed_screen();
    std::string times = utf8_ ? "\u00d7" : "x";
    std::string text = "The window is too small for this dialog: " + std::to_string(need.columns) + " " + times + " " +
                       std::to_string(need.rows) + " needed.";
    erase();
    curs_set(0);
    mvaddnstr(0, 0, text.c_str(), static_cast<int>(text.size()));
    refresh();
  }

  void draw() override {
    if (too_small()) {
      draw_too_small();
      return;
    }
    Canvas canvas(COLS, LINES);
    Placement cursor = draw_desktop(canvas);
    Placement box = draw_message_box_overlay(canvas);
    if (box.shown) cursor = box;
    erase();
    for (int y = 0; y < canvas.rows(); ++y) {
      for (int x = 0; x < canvas.columns(); ++x) {
        const Cell& cell = canvas.at(x, y);
        attr_t a = attributes(cell.attr);
        chtype line = utf8_ ? 0 : line_char(cell.ch);  // a UTF-8 terminal gets the box characters themselves
        if (line) {
          mvaddch(y, x, line | a);
        } else if (cell.ch < 0x80) {
          mvaddch(y, x, static_cast<chtype>(cell.ch) | a);
        } else {
          // As UTF-8 bytes: ncurses puts the multibyte character together. (Its
          // wide-character structures are not used: WCHAR is 16 bits here.)
          std::u16string unit;
          if (cell.ch > 0xFFFF) {
            unit.push_back(static_cast<char16_t>(0xD800 + ((cell.ch - 0x10000) >> 10)));
            unit.push_back(static_cast<char16_t>(0xDC00 + ((cell.ch - 0x10000) & 0x3FF)));
          } else {
            unit.push_back(static_cast<char16_t>(cell.ch));
          }
          std::string bytes = nt::to_utf8(unit);
          attrset(a);
          mvaddnstr(y, x, bytes.c_str(), static_cast<int>(bytes.size()));
          attrset(A_NORMAL);
        }
      }
    }
    if (cursor.shown) {
      curs_set(1);
      move(cursor.y, cursor.x);
    } else {
      curs_set(0);
    }
    refresh();
  }

  std::optional<InputEvent> next_event() override {
    for (;;) {
      std::optional<InputEvent> e = read_event();
      // While the dialog cannot be seen whole, keys and clicks go nowhere;
      // Esc and closing the window still do what they do.
      if (e && too_small() && !(e->type == InputEvent::Close || (e->type == InputEvent::Key && e->vk == VK_ESCAPE)))
        continue;
      return e;
    }
  }

  std::optional<InputEvent> read_event() {
    for (;;) {
      draw();
      wint_t key = 0;
      int kind = get_wch(&key);
      if (kind == ERR) return std::nullopt;
      InputEvent e;
      if (kind == KEY_CODE_YES) {
        switch (key) {
          case KEY_RESIZE:
            announce_display_change();
            continue;
          case KEY_BTAB: return key_event(VK_TAB, true, false);
          case KEY_UP: return key_event(VK_UP, false, false);
          case KEY_DOWN: return key_event(VK_DOWN, false, false);
          case KEY_LEFT: return key_event(VK_LEFT, false, false);
          case KEY_RIGHT: return key_event(VK_RIGHT, false, false);
          case KEY_HOME: return key_event(VK_HOME, false, false);
          case KEY_END: return key_event(VK_END, false, false);
          case KEY_PPAGE: return key_event(VK_PRIOR, false, false);
          case KEY_NPAGE: return key_event(VK_NEXT, false, false);
          case KEY_BACKSPACE: return key_event(VK_BACK, false, false);
          case KEY_DC: return key_event(VK_DELETE, false, false);
          case KEY_ENTER: return key_event(VK_RETURN, false, false);
          case KEY_SLEFT: return key_event(VK_LEFT, true, false);
          case KEY_SRIGHT: return key_event(VK_RIGHT, true, false);
          case kKeyAltDown: return key_event(VK_DOWN, false, true);
          case kKeyAltUp: return key_event(VK_UP, false, true);
          case kKeyAltF4: {
            e.type = InputEvent::Close;
            return e;
          }
          case KEY_MOUSE: {
            MEVENT m;
            if (getmouse(&m) == OK && (m.bstate & (BUTTON1_CLICKED | BUTTON1_PRESSED))) {
              e.type = InputEvent::ClickAt;
              e.x = m.x;
              e.y = m.y;
              return e;
            }
            continue;
          }
          default:
            if (key == static_cast<wint_t>(KEY_F(4))) return key_event(VK_F4, false, false);
            if (key == static_cast<wint_t>(KEY_F(kAltFunctionKeyBase + 4))) {
              e.type = InputEvent::Close;
              return e;
            }
            continue;
        }
      }
      switch (key) {
        case 27: {
          // Escape alone, or Alt with the next key (ESC prefix).
          nodelay(stdscr, TRUE);
          wint_t next = 0;
          int next_kind = get_wch(&next);
          nodelay(stdscr, FALSE);
          if (next_kind == ERR) return key_event(VK_ESCAPE, false, false);
          if (next_kind == KEY_CODE_YES && next == KEY_DOWN) return key_event(VK_DOWN, false, true);
          if (next_kind == KEY_CODE_YES && next == KEY_UP) return key_event(VK_UP, false, true);
          if (next_kind == KEY_CODE_YES && next == static_cast<wint_t>(KEY_F(4))) {
            e.type = InputEvent::Close;
            return e;
          }
          continue;
        }
        case '\t': return key_event(VK_TAB, false, false);
        case '\r':
        case '\n': return key_event(VK_RETURN, false, false);
        case 127:
        case 8: return key_event(VK_BACK, false, false);
        default:
          if (key < 0x20) continue;
          e.type = InputEvent::Char;
          e.ch = static_cast<char32_t>(key);
          return e;
      }
    }
  }

  // Saves the curses terminal modes before leaving them, for resume to restore. The two must be
  // called as a pair, in this order.
  void suspend() override {
    def_prog_mode();
    endwin();
  }
  void resume() override {
    reset_prog_mode();
    // The other program has written over the screen, so curses' record of its contents no longer
    // holds. This forces a full repaint instead of an update of the differences.
    clearok(curscr, TRUE);
    draw();
  }

 private:
  bool utf8_ = false;

  static InputEvent key_event(UINT vk, bool shift, bool alt) {
    InputEvent e;
    e.type = InputEvent::Key;
    e.vk = vk;
    e.shift = shift;
    e.alt = alt;
    return e;
  }
};

}  // namespace

// Chooses once per desktop and remembers a null result as well, so later changes to the
// environment have no effect. Null means headless, and callers have to test for it.
Display* display() {
  Desktop& d = desktop();
  if (!d.display_checked) {
    d.display_checked = true;
    if (terminal_wanted()) d.display = std::make_unique<Terminal>();
  }
  return d.display.get();
}

int screen_columns() {
  Display* d = display();
  return d ? d->columns() : desktop().headless_columns;
}

int screen_rows() {
  Display* d = display();
  return d ? d->rows() : desktop().headless_rows;
}

// Converts the size in character cells to the pixel units of a RECT, with the origin at 0, 0.
RECT desktop_rect() { return RECT{0, 0, screen_columns() * kCellWidth, screen_rows() * kCellHeight}; }

// Does nothing when headless, as there is no screen to bring up to date.
void redraw() {
  if (Display* d = display()) d->draw();
}

}  // namespace nt::user
