// A message box drawn inline on the terminal with ANSI sequences: it stays
// in the scrollback after the answer, and the terminal's modes are restored
// however the call ends.
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <string>
#include <vector>

#include "user/msgbox_model.h"

namespace nt::user {
namespace {

// Terminal columns taken by UTF-8 text (one per code point).
size_t columns(const std::string& s) {
  // Bytes of the form 10xxxxxx continue a code point and are not counted, so a two-byte letter is
  // one column.
  size_t n = 0;
  for (unsigned char c : s)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

// The first `width` columns of s, cut at a code point boundary.
std::string take_columns(const std::string& s, size_t width, size_t* taken_bytes) {
  size_t cols = 0, i = 0;
  while (i < s.size()) {
    // Starts at 1 so that even a stray continuation byte moves the loop forward.
    size_t len = 1;
    while (i + len < s.size() && (static_cast<unsigned char>(s[i + len]) & 0xC0) == 0x80) ++len;
    if (cols + 1 > width) break;
    ++cols;
    i += len;
  }
  *taken_bytes = i;
  return s.substr(0, i);
}

// Word wrap to `width` columns; words longer than a line are split.
std::vector<std::string> wrap(const std::string& line, size_t width) {
  // Needs a width of at least 1, or the loop would make no progress. "the quick brown" at width 10
  // has the head "the quick ", whose last space is at 9, giving "the quick" and then "brown".
  std::vector<std::string> out;
  std::string rest = line;
  while (columns(rest) > width) {
    size_t bytes = 0;
    std::string head = take_columns(rest, width, &bytes);
    size_t space = head.rfind(' ');
    // A space at position 0 is no use as a break, since it would give an empty row.
    if (space != std::string::npos && space > 0) {
      out.push_back(head.substr(0, space));
      rest = rest.substr(space + 1);
    } else {
      out.push_back(head);
      // Cuts by bytes, not by width, as the two differ for UTF-8 text.
      rest = rest.substr(bytes);
    }
  }
  // Pushed even when empty, so a blank line of the message keeps its row.
  out.push_back(rest);
  return out;
}

std::string repeat(const std::string& s, size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) out += s;
  return out;
}

// Switches the terminal to key-by-key input and puts the saved modes back on destruction. ok_
// means that there are modes to restore; copying is barred because a second copy would restore
// them again.
class RawMode {
 public:
  explicit RawMode(int fd) : fd_(fd) {
    if (tcgetattr(fd, &saved_) != 0) return;
    termios raw = saved_;
    // Without ICANON keys arrive before Enter is pressed; without ISIG Ctrl-C arrives as byte 3,
    // which read_key reports as Interrupt.
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG);
    raw.c_iflag &= ~static_cast<tcflag_t>(ICRNL | IXON);
    // A read blocks until at least one byte is there, with no timeout.
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    // TCSAFLUSH drops input typed before the box appeared, so it cannot answer the box by
    // accident.
    ok_ = tcsetattr(fd, TCSAFLUSH, &raw) == 0;
  }
  ~RawMode() { restore(); }
  // Clearing ok_ makes the destructor do nothing after an explicit call.
  void restore() {
    if (ok_) tcsetattr(fd_, TCSAFLUSH, &saved_);
    ok_ = false;
  }
  RawMode(const RawMode&) = delete;
  RawMode& operator=(const RawMode&) = delete;
  bool ok() const { return ok_; }

 private:
  int fd_;
  termios saved_{};
  bool ok_ = false;
};

// Carries on after a short write; an error ends it and the rest is not written.
void put(int fd, const std::string& s) {
  size_t done = 0;
  while (done < s.size()) {
    ssize_t n = write(fd, s.data() + done, s.size() - done);
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

enum class Key { None, Enter, Next, Previous, Escape, Interrupt, End, Char };

struct KeyPress {
  Key key = Key::None;
  char ch = 0;
};

// Blocks for one key. A failed read or the end of input gives End, which the caller answers with
// the default button, so a closed input cannot loop forever.
KeyPress read_key(int in) {
  unsigned char buf[16];
  ssize_t n = read(in, buf, 1);
  if (n <= 0) return {Key::End};
  unsigned char c = buf[0];
  if (c == '\r' || c == '\n' || c == ' ') return {Key::Enter};
  if (c == '\t') return {Key::Next};
  if (c == 3) return {Key::Interrupt};
  if (c == 4) return {Key::End};
  if (c == 0x1b) {
    pollfd p{in, POLLIN, 0};
    // The Escape key and an arrow key both begin with 0x1b. If nothing follows within 50 ms it was
    // the key alone.
    if (poll(&p, 1, 50) <= 0) return {Key::Escape};
    n = read(in, buf + 1, sizeof buf - 1);
    // buf[2] is filled only when at least two more bytes came, so this check has to precede the
    // switch.
    if (n < 2 || (buf[1] != '[' && buf[1] != 'O')) return {Key::Escape};
    switch (buf[2]) {
      case 'C': case 'B': return {Key::Next};
      case 'D': case 'A': case 'Z': return {Key::Previous};
      default: return {Key::None};
    }
  }
  return {Key::Char, static_cast<char>(c)};
}

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

// Each button's key: its first letter, or its next letter not yet taken.
std::vector<char> accelerators(const MsgBox& box) {
  // For Cancel, Try Again, Continue the keys are c, t and o, as c is already taken. A label with
  // no free letter gets 0, which the key loop skips.
  std::vector<char> keys;
  for (const MsgBoxButton& b : box.buttons) {
    char key = 0;
    for (char c : b.label) {
      c = lower(c);
      if (c < 'a' || c > 'z') continue;
      bool taken = false;
      for (char k : keys) taken |= k == c;
      if (!taken) {
        key = c;
        break;
      }
    }
    keys.push_back(key);
  }
  return keys;
}

}  // namespace

// Lays the box out, switches the input to raw mode, draws once, then loops over keys until one
// gives an answer.
std::optional<int> ask_on_terminal(const MsgBox& box, int in, int out) {
  winsize ws{};
  // A size that is unknown or under 20 columns counts as 80, which also keeps the subtraction
  // below from wrapping.
  size_t term_cols = ioctl(out, TIOCGWINSZ, &ws) == 0 && ws.ws_col >= 20 ? ws.ws_col : 80;
  // Each row has a border and a space on both sides, 4 columns in all; a 100-column terminal gives
  // min(96, 76) = 76.
  size_t max_inner = std::min<size_t>(term_cols - 4, 76);

  std::string title = box.caption;
  if (!box.icon.empty()) title = "(" + box.icon + ") " + title;
  std::string buttons_plain;
  for (size_t i = 0; i < box.buttons.size(); ++i) buttons_plain += (i ? "  [ " : "[ ") + box.buttons[i].label + " ]";

  size_t inner = std::max(columns(buttons_plain), columns(title) + 2);
  for (const std::string& line : box.lines) inner = std::max(inner, columns(line));
  // At least 20 columns, but the terminal's limit wins: with 20 columns max_inner is 16.
  inner = std::min(std::max<size_t>(inner, 20), max_inner);
  std::vector<std::string> text;
  for (const std::string& line : box.lines)
    for (std::string& part : wrap(line, inner)) text.push_back(std::move(part));
  size_t title_bytes = 0;
  title = take_columns(title, inner - 2, &title_bytes);

  RawMode raw(in);
  // Comes before any drawing, so the caller can still fall back to the plain form.
  if (!raw.ok()) return std::nullopt;

  size_t focus = box.default_button;
  // Captures focus by reference, so each call shows the current button. The highlight codes take
  // bytes but no columns, which is why the padding is computed from buttons_plain.
  auto button_line = [&] {
    std::string s;
    // The min keeps the unsigned subtraction from wrapping when the buttons are wider than the
    // box. An odd pad of 7 is split into 3 and 4.
    size_t pad = inner - std::min(inner, columns(buttons_plain));
    s += "\u2502 " + std::string(pad / 2, ' ');
    for (size_t i = 0; i < box.buttons.size(); ++i) {
      if (i) s += "  ";
      std::string label = "[ " + box.buttons[i].label + " ]";
      s += i == focus ? "\x1b[7m" + label + "\x1b[0m" : label;
    }
    s += std::string(pad - pad / 2, ' ') + " \u2502";
    return s;
  };

  // The border, two columns, title, space and inner - title - 1 dashes add up to inner + 2, the
  // same as the other rows. The title was cut to inner - 2, so the dash count stays positive.
  std::string frame = "\x1b[?25l\r\n\u250c\u2500 " + title + " " + repeat("\u2500", inner - columns(title) - 1) +
                      "\u2510\r\n";
  for (const std::string& line : text)
    frame += "\u2502 " + line + std::string(inner - columns(line), ' ') + " \u2502\r\n";
  frame += "\u2502 " + std::string(inner, ' ') + " \u2502\r\n";
  frame += button_line() + "\r\n";
  frame += "\u2514" + repeat("\u2500", inner + 2) + "\u2518\r\n";
  put(out, frame);

  std::vector<char> keys = accelerators(box);
  std::optional<int> answer;
  bool interrupted = false;
  while (!answer) {
    KeyPress k = read_key(in);
    size_t before = focus;
    switch (k.key) {
      case Key::Enter: answer = box.buttons[focus].id; break;
      case Key::End: answer = box.buttons[box.default_button].id; break;
      case Key::Next: focus = (focus + 1) % box.buttons.size(); break;
      // Adds the size before subtracting, since focus is unsigned: 0 of 3 buttons goes to (0 + 3 -
      // 1) % 3 = 2.
      case Key::Previous: focus = (focus + box.buttons.size() - 1) % box.buttons.size(); break;
      case Key::Escape:
        if (box.escape_answer) answer = *box.escape_answer;
        break;
      case Key::Interrupt: interrupted = true; answer = box.buttons[box.default_button].id; break;
      case Key::Char:
        for (size_t i = 0; i < keys.size(); ++i)
          if (keys[i] && keys[i] == lower(k.ch)) answer = box.buttons[i].id;
        break;
      case Key::None: break;
    }
    // The cursor rests on the line below the box, so the button row is two lines up: past the
    // bottom border. Only that row is redrawn.
    if (focus != before) put(out, "\x1b[2A\r" + button_line() + "\r\x1b[2B");
  }
  put(out, "\x1b[?25h");
  if (interrupted) {
    // Ctrl-C ends the program as it would without the box, modes restored.
    raw.restore();
    // A signal that ends the process runs no destructors, hence the explicit restore first. If a
    // handler returns, the default button's answer is returned.
    std::raise(SIGINT);
  }
  return answer;
}

}  // namespace nt::user
