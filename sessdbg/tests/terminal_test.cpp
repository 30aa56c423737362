// sessdbg on a real terminal, as a new user meets it: started in tmux, the
// dialog appears centred, a WinStation is chosen with the keyboard, NTSD is
// turned on and off, and Done ends the program. Every control is drawn inside
// the cells of its template rectangle, Tab shows where the focus is, and the
// keys arrive in the forms the usual terminals send.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "testkit.h"

namespace {

namespace fs = std::filesystem;

std::string find_on_path(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string rest = path ? path : "/usr/bin:/bin";
  size_t start = 0;
  while (start <= rest.size()) {
    size_t colon = rest.find(':', start);
    std::string dir = rest.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
    fs::path candidate = fs::path(dir.empty() ? "." : dir) / name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate.string();
    if (colon == std::string::npos) break;
    start = colon + 1;
  }
  return {};
}

class Tmux {
 public:
  explicit Tmux(std::string tmux) : tmux_(std::move(tmux)), socket_("sessdbg-test-" + std::to_string(::getpid())) {}
  ~Tmux() { run({"kill-server"}); }
  nt::test::RunResult run(std::vector<std::string> args) {
    args.insert(args.begin(), {tmux_, "-L", socket_, "-f", "/dev/null"});
    return nt::test::run(args);
  }
  std::string screen() { return run({"capture-pane", "-p", "-t", "main"}).out; }
  // The screen with its attributes (SGR sequences), as capture-pane -e gives it.
  std::string screen_with_attributes() { return run({"capture-pane", "-p", "-e", "-t", "main"}).out; }
  // "x y visible" of the terminal cursor.
  std::string cursor() {
    std::string out = run({"display-message", "-p", "-t", "main", "#{cursor_x} #{cursor_y} #{cursor_flag}"}).out;
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
  }
  void keys(std::vector<std::string> keys) {
    keys.insert(keys.begin(), {"send-keys", "-t", "main"});
    run(keys);
  }
  // Bytes as the terminal would send them, unchanged.
  void bytes(const std::string& data) {
    std::vector<std::string> args = {"send-keys", "-t", "main", "-H"};
    for (unsigned char c : data) {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%02x", c);
      args.push_back(hex);
    }
    run(args);
  }
  // Waits up to 10 seconds for the condition.
  bool wait_for(const std::function<bool()>& done) {
    for (int i = 0; i < 200; ++i) {
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return done();
  }

 private:
  std::string tmux_, socket_;
};

std::string line_with(const std::string& screen, const std::string& text) {
  size_t at = screen.find(text);
  if (at == std::string::npos) return {};
  size_t begin = screen.rfind('\n', at);
  begin = begin == std::string::npos ? 0 : begin + 1;
  return screen.substr(begin, screen.find('\n', at) - begin);
}

TEST(SessdbgTerminal, NewUserTurnsNtsdOnAndOffWithTheKeyboard) {
  std::string tmux_path = find_on_path("tmux");
  if (tmux_path.empty()) GTEST_SKIP() << "tmux is not installed";
  nt::test::Machine m;
  Tmux tmux(tmux_path);
  nt::test::TempDir scratch;
  fs::path status_file = scratch.path() / "status";
  std::string key = "HKLM\\System\\CurrentControlSet\\Control\\Veltra\\WinStations\\Console";
  auto execute = [&] { return m.ntreg({"query", key, "/v", "Execute"}).out; };

  nt::test::RunResult started =
      tmux.run({"new-session", "-d", "-s", "main", "-x", "100", "-y", "32", "sh", "-c", "\"$@\"; echo $? >\"$0\"",
                status_file.string(), "env", "TERM=xterm-256color", "LC_ALL=C.UTF-8", "NT_ROOT=" + m.root().string(),
                "NT_NETWORK=" + m.network().string(), nt::test::bin("sessdbg").string()});
  ASSERT_EQ(started.exit_code, 0) << started.err;
  tmux.run({"set-option", "-t", "main", "remain-on-exit", "on"});
  ASSERT_TRUE(tmux.wait_for([&] { return tmux.screen().find("Veltra Remote Debug Utility") != std::string::npos; }))
      << tmux.screen();

  // Centred: 61 x 25 cells on 100 x 32 put the frame at column 19, the title at row 3.
  std::string screen = tmux.screen();
  std::vector<std::string> lines;
  for (size_t at = 0; at < screen.size();) {
    size_t nl = screen.find('\n', at);
    lines.push_back(screen.substr(at, nl - at));
    at = nl == std::string::npos ? screen.size() : nl + 1;
  }
  ASSERT_GT(lines.size(), 3u);
  size_t title = lines[3].find("Veltra Remote Debug Utility");
  ASSERT_NE(title, std::string::npos) << screen;
  size_t column = 0;  // characters, not bytes: the frame is drawn with box characters
  for (size_t i = 0; i < title; ++i) column += (static_cast<unsigned char>(lines[3][i]) & 0xC0) != 0x80;
  EXPECT_EQ(column, 22u) << screen;
  for (const char* text : {"NTSD Settings", "WinStation", "NTSD Enabled", "NTSD Disabled", "Cross WinStation Debug",
                           "Debug Port Settings", "Modem Port", "Modem Command", "Reset Modem", "Done",
                           "Edit Boot.ini", "Clear Session Manager Flags"}) {
    EXPECT_NE(screen.find(text), std::string::npos) << text << "\n" << screen;
  }

  // The WinStation list has the focus when the dialog opens (its first tab
  // stop, as Windows' dialog manager gives it): Down picks the first, Console, NTSD off.
  tmux.keys({"Down"});
  ASSERT_TRUE(tmux.wait_for([&] { return line_with(tmux.screen(), "WinStation").find("Console") != std::string::npos; }))
      << tmux.screen();
  EXPECT_NE(line_with(tmux.screen(), "NTSD Disabled").find("(*) NTSD Disabled"), std::string::npos) << tmux.screen();

  // Tab to "NTSD Enabled", Space: NTSD is on.
  tmux.keys({"Tab", "Space"});
  ASSERT_TRUE(tmux.wait_for([&] { return execute().find("ntsd -d -g -G -o -p -1 winlogon.exe") != std::string::npos; }))
      << tmux.screen();
  EXPECT_NE(line_with(tmux.screen(), "NTSD Enabled").find("(*) NTSD Enabled"), std::string::npos) << tmux.screen();

  // Tab to "NTSD Disabled", Space: off again.
  tmux.keys({"Tab", "Space"});
  ASSERT_TRUE(tmux.wait_for([&] { return execute().find("Execute") == std::string::npos; })) << tmux.screen();

  // On to Done and press it: the program ends with exit code 0.
  tmux.keys({"Tab", "Tab", "Tab", "Tab"});
  tmux.keys({"Enter"});
  // The exit status comes from a shell around the program: tmux itself does not
  // always reap a pane's process in time to report it.
  ASSERT_TRUE(tmux.wait_for([&] { return !nt::test::read_file(status_file).empty(); })) << tmux.screen();
  EXPECT_EQ(nt::test::read_file(status_file), "0\n") << tmux.screen();
}

// One cell of the captured screen: its character (UTF-8) and whether it is
// shown in reverse video, the highlight of a focused control.
struct Cell {
  std::string ch = " ";
  bool reverse = false;
};
using Grid = std::vector<std::vector<Cell>>;

// Reads capture-pane -e output: characters and the SGR sequences between them.
Grid parse_screen(const std::string& captured) {
  Grid grid(1);
  bool reverse = false;
  for (size_t i = 0; i < captured.size();) {
    unsigned char c = static_cast<unsigned char>(captured[i]);
    if (c == '\n') {
      grid.emplace_back();
      ++i;
      continue;
    }
    if (c == 0x1b && i + 1 < captured.size() && captured[i + 1] == '[') {
      size_t end = captured.find_first_of("ABCDEFGHJKSTfmhlsu", i + 2);
      if (end == std::string::npos) break;
      if (captured[end] == 'm') {
        std::vector<int> params;
        std::stringstream in(captured.substr(i + 2, end - i - 2));
        std::string part;
        while (std::getline(in, part, ';')) params.push_back(part.empty() ? 0 : std::atoi(part.c_str()));
        if (params.empty()) params.push_back(0);
        for (size_t k = 0; k < params.size(); ++k) {
          int p = params[k];
          if (p == 0) reverse = false;
          if (p == 7) reverse = true;
          if (p == 27) reverse = false;
          if ((p == 38 || p == 48 || p == 58) && k + 1 < params.size()) k += params[k + 1] == 5 ? 2 : 4;
        }
      }
      i = end + 1;
      continue;
    }
    size_t len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    grid.back().push_back(Cell{captured.substr(i, len), reverse});
    i += len;
  }
  return grid;
}

std::string row_text(const Grid& g, int row) {
  std::string out;
  if (row < 0 || row >= static_cast<int>(g.size())) return out;
  for (const Cell& c : g[static_cast<size_t>(row)]) out += c.ch;
  return out;
}

const Cell& cell_at(const Grid& g, int x, int y) {
  static const Cell blank;
  if (y < 0 || y >= static_cast<int>(g.size()) || x < 0 || x >= static_cast<int>(g[static_cast<size_t>(y)].size()))
    return blank;
  return g[static_cast<size_t>(y)][static_cast<size_t>(x)];
}

// Where the dialog's frame starts: the corner left of its title.
bool dialog_corner(const Grid& g, int* x, int* y) {
  for (int row = 0; row < static_cast<int>(g.size()); ++row) {
    std::string text = row_text(g, row);
    if (text.find("Veltra Remote Debug Utility") == std::string::npos) continue;
    for (int col = 0; col < static_cast<int>(g[static_cast<size_t>(row)].size()); ++col) {
      if (g[static_cast<size_t>(row)][static_cast<size_t>(col)].ch == "┌") {
        *x = col;
        *y = row;
        return true;
      }
    }
  }
  return false;
}

// The controls of the dialog with their template rectangles (dialog units) and
// what each draws at the start, whole: the labels fit at 3 dialog units a cell.
enum class Shape { Group, Text, List, Edit };
struct Control {
  int id;
  Shape shape;
  const char* face;
  int x, y, cx, cy;
};
const Control kControls[] = {
    {102, Shape::Group, " NTSD Settings ", 10, 7, 155, 64},
    {103, Shape::Text, "WinStation", 20, 20, 45, 8},
    {104, Shape::List, "", 75, 20, 85, 69},
    {105, Shape::Text, "( ) NTSD Enabled", 20, 40, 68, 10},
    {106, Shape::Text, "( ) NTSD Disabled", 95, 40, 64, 10},
    {114, Shape::Text, "[ ] Cross WinStation Debug", 20, 54, 90, 10},
    {107, Shape::Group, " Debug Port Settings ", 10, 75, 155, 56},
    {108, Shape::Text, "Modem Port", 15, 90, 56, 8},
    {109, Shape::List, "", 75, 90, 85, 70},
    {110, Shape::Text, "Modem Command", 15, 110, 61, 8},
    {111, Shape::Edit, "", 75, 110, 85, 12},
    {112, Shape::Text, "[ Reset Modem ]", 7, 140, 50, 18},
    {1, Shape::Text, "[ Done ]", 63, 140, 50, 18},
    {113, Shape::Text, "[Edit Boot.ini]", 119, 140, 50, 18},
    {115, Shape::Text, "[ Clear Session Manager Flags ]", 7, 160, 162, 18},
};

// The cells a control owns, relative to the dialog's client area: a dialog unit
// is 2 pixels, a cell 6 x 16; the columns wholly inside the rectangle, the row
// that holds its middle (of a list: of its closed field, 8 units high). A group
// box: the columns and rows its frame runs through.
struct Cells {
  int left, right, top, bottom;  // right and bottom inclusive
};
Cells owned_cells(const Control& c) {
  int l = c.x * 2, r = (c.x + c.cx) * 2, t = c.y * 2, b = (c.y + c.cy) * 2;
  if (c.shape == Shape::Group) return {l / 6, (r + 5) / 6 - 1, (t + 8) / 16, (b - 8) / 16};
  int height = c.shape == Shape::List ? std::min(b - t, 16) : b - t;
  int row = (t + height / 2) / 16;
  return {(l + 5) / 6, r / 6 - 1, row, row};
}

const Control& control(int id) {
  for (const Control& c : kControls)
    if (c.id == id) return c;
  return kControls[0];
}

// Starts sessdbg in a tmux pane; TERM as tmux sets it unless one is given.
void start(Tmux& tmux, const nt::test::Machine& m, const fs::path& status_file, const std::string& term,
           int columns = 80, int rows = 25, const std::string& first_text = "Clear Session Manager Flags") {
  std::vector<std::string> args = {"new-session", "-d", "-s", "main", "-x", std::to_string(columns), "-y",
                                   std::to_string(rows), "sh", "-c", "\"$@\"; echo $? >\"$0\"", status_file.string(),
                                   "env", "LC_ALL=C.UTF-8"};
  if (!term.empty()) args.push_back("TERM=" + term);
  for (std::string s : {"NT_ROOT=" + m.root().string(), "NT_NETWORK=" + m.network().string(),
                        nt::test::bin("sessdbg").string()})
    args.push_back(s);
  nt::test::RunResult started = tmux.run(args);
  ASSERT_EQ(started.exit_code, 0) << started.err;
  tmux.run({"set-option", "-t", "main", "remain-on-exit", "on"});
  ASSERT_TRUE(tmux.wait_for([&] { return tmux.screen().find(first_text) != std::string::npos; })) << tmux.screen();
}

// Row and column (in characters) of the dialog frame's top left corner; -1 when
// the title is not on the screen.
std::pair<int, int> frame_corner(const std::string& screen) {
  int row = 0;
  for (size_t at = 0; at < screen.size(); ++row) {
    size_t nl = screen.find('\n', at);
    std::string line = screen.substr(at, nl == std::string::npos ? std::string::npos : nl - at);
    size_t title = line.find("Veltra Remote Debug Utility");
    size_t corner = line.find("\u250c");
    if (title != std::string::npos && corner != std::string::npos) {
      int column = 0;
      for (size_t i = 0; i < corner; ++i) column += (static_cast<unsigned char>(line[i]) & 0xC0) != 0x80;
      return {row, column};
    }
    at = nl == std::string::npos ? screen.size() : nl + 1;
  }
  return {-1, -1};
}

TEST(SessdbgTerminal, EveryResizeRedrawsTheDialogCentredOrSaysTheWindowIsTooSmall) {
  std::string tmux_path = find_on_path("tmux");
  if (tmux_path.empty()) GTEST_SKIP() << "tmux is not installed";
  nt::test::Machine m;
  Tmux tmux(tmux_path);
  nt::test::TempDir scratch;
  fs::path status_file = scratch.path() / "status";
  const std::string too_small = "The window is too small for this dialog: 61 \u00d7 25 needed.";
  auto only_line = [&] {
    std::string screen = tmux.screen();
    while (!screen.empty() && (screen.back() == '\n' || screen.back() == ' ')) screen.pop_back();
    return screen;
  };
  auto settings = [&] {
    return m.ntreg({"query", "HKLM\\System\\CurrentControlSet\\Control\\Veltra\\WinStations", "/s"}).out;
  };
  const std::string before = settings();

  // Started in a window too small for it: the one line, nothing of the dialog.
  start(tmux, m, status_file, "", 60, 20, too_small);
  EXPECT_EQ(only_line(), too_small);
  EXPECT_EQ(tmux.cursor().substr(tmux.cursor().size() - 1), "0") << "no cursor while nothing can be typed";
  // Keys go nowhere meanwhile: Tab to the list, Down picks Console, Tab, Space would turn NTSD on.
  tmux.keys({"Tab", "Down", "Tab", "Space"});
  // Read before the first resize (a resize can overtake keys still waiting).
  std::this_thread::sleep_for(std::chrono::milliseconds(300));

  struct Size {
    int columns, rows;
  } sizes[] = {{100, 35}, {120, 40}, {80, 25}, {100, 35}};
  for (const Size& size : sizes) {
    tmux.run({"resize-window", "-t", "main", "-x", std::to_string(size.columns), "-y", std::to_string(size.rows)});
    // The 61 x 25 cells of the dialog in the middle.
    std::pair<int, int> centred = {(size.rows - 25) / 2, (size.columns - 61) / 2};
    ASSERT_TRUE(tmux.wait_for([&] { return frame_corner(tmux.screen()) == centred; }))
        << size.columns << "x" << size.rows << ":\n" << tmux.screen();
    std::string screen = tmux.screen();
    for (const char* text : {"Done", "Edit Boot.ini", "Clear Session Manager Flags", "[x]"})
      EXPECT_NE(screen.find(text), std::string::npos) << text << " at " << size.columns << "x" << size.rows;
    EXPECT_EQ(screen.find("too small"), std::string::npos);
  }
  EXPECT_EQ(settings(), before) << "the keys typed while the window was too small changed nothing";
  EXPECT_EQ(line_with(tmux.screen(), "WinStation").find("Console"), std::string::npos) << tmux.screen();

  // Smaller again: the line again, and closing the window (Alt+F4) still works.
  tmux.run({"resize-window", "-t", "main", "-x", "60", "-y", "20"});
  ASSERT_TRUE(tmux.wait_for([&] { return only_line() == too_small; })) << tmux.screen();
  tmux.bytes("\033[1;3S");
  ASSERT_TRUE(tmux.wait_for([&] { return !nt::test::read_file(status_file).empty(); })) << tmux.screen();
  EXPECT_EQ(nt::test::read_file(status_file), "0\n");
  EXPECT_EQ(settings(), before);
}

TEST(SessdbgTerminal, EveryControlIsDrawnInsideItsRectangleAndTabShowsTheFocus) {
  std::string tmux_path = find_on_path("tmux");
  if (tmux_path.empty()) GTEST_SKIP() << "tmux is not installed";
  nt::test::Machine m;
  ASSERT_EQ(m.ntreg({"add", "HKLM\\Hardware\\DeviceMap\\SerialComm", "/v", "Serial0", "/t", "REG_SZ", "/d", "COM1",
                     "/f"}).exit_code, 0);
  ASSERT_EQ(m.ntreg({"add", "HKLM\\System\\CurrentControlSet\\Control\\Session Manager", "/v", "GlobalFlag", "/t",
                     "REG_DWORD", "/d", "0xb0000", "/f"}).exit_code, 0);  // "Clear Session Manager Flags" enabled
  Tmux tmux(tmux_path);
  nt::test::TempDir scratch;
  fs::path status_file = scratch.path() / "status";
  start(tmux, m, status_file, "");

  Grid g = parse_screen(tmux.screen_with_attributes());
  int fx = 0, fy = 0;
  ASSERT_TRUE(dialog_corner(g, &fx, &fy)) << tmux.screen();
  int ox = fx + 1, oy = fy + 1;  // the client area, inside the frame
  // 177 x 184 dialog units: 59 x 23 cells inside the frame.
  EXPECT_EQ(cell_at(g, fx + 60, fy).ch, "┐") << tmux.screen();
  EXPECT_EQ(cell_at(g, fx, fy + 24).ch, "└") << tmux.screen();

  for (const Control& c : kControls) {
    Cells own = owned_cells(c);
    int left = ox + own.left, right = ox + own.right, top = oy + own.top, bottom = oy + own.bottom;
    std::string id = std::to_string(c.id);
    switch (c.shape) {
      case Shape::Group: {
        EXPECT_EQ(cell_at(g, left, top).ch, "┌") << id << "\n" << tmux.screen();
        EXPECT_EQ(cell_at(g, right, top).ch, "┐") << id << "\n" << tmux.screen();
        EXPECT_EQ(cell_at(g, left, bottom).ch, "└") << id << "\n" << tmux.screen();
        EXPECT_EQ(cell_at(g, right, bottom).ch, "┘") << id << "\n" << tmux.screen();
        // The title on the top edge, between the corners, with line left before the right one.
        std::string edge;
        for (int x = left + 1; x < right; ++x) edge += cell_at(g, x, top).ch;
        EXPECT_EQ(edge.find(c.face), 0u) << id << "\n" << tmux.screen();
        EXPECT_EQ(edge.substr(edge.size() - std::string("─").size()), "─") << id << "\n" << tmux.screen();
        break;
      }
      case Shape::Text: {
        // The whole label, and all of it inside the owned cells.
        std::string row;
        for (int x = left; x <= right; ++x) row += cell_at(g, x, top).ch;
        EXPECT_NE(row.find(c.face), std::string::npos)
            << id << ": \"" << c.face << "\" inside columns " << left << ".." << right << "\n" << tmux.screen();
        break;
      }
      case Shape::List:
      case Shape::Edit:
        EXPECT_EQ(cell_at(g, left, top).ch, "[") << id << "\n" << tmux.screen();
        EXPECT_EQ(cell_at(g, right, top).ch, "]") << id << "\n" << tmux.screen();
        if (c.shape == Shape::List) {
          EXPECT_EQ(cell_at(g, right - 1, top).ch, "v") << id << "\n" << tmux.screen();
        }
        break;
    }
  }

  // The focus at the start (no key: the first tab stop) and after each key:
  // highlighted cells only inside the focused control, and in the edit box the
  // text cursor. At the port list Down picks COM1, which enables "Reset
  // Modem", so that Tab reaches every control once.
  struct Step {
    const char* key;  // "": none
    int focus;
  } steps[] = {
      {"", 104},    {"Tab", 105}, {"Tab", 106}, {"Tab", 114}, {"Tab", 109}, {"Down", 109}, {"Tab", 111},
      {"Tab", 112}, {"Tab", 1},   {"Tab", 113}, {"Tab", 115}, {"Tab", 104}, {"BTab", 115},
  };
  for (const Step& step : steps) {
    if (*step.key) tmux.keys({step.key});
    const Control& c = control(step.focus);
    Cells own = owned_cells(c);
    int left = ox + own.left, right = ox + own.right, row = oy + own.top;
    std::string why;
    bool shown = tmux.wait_for([&] {
      Grid now = parse_screen(tmux.screen_with_attributes());
      std::string cursor = tmux.cursor();
      int highlighted_inside = 0, highlighted_outside = 0;
      for (int y = 0; y < static_cast<int>(now.size()); ++y) {
        for (int x = 0; x < static_cast<int>(now[static_cast<size_t>(y)].size()); ++x) {
          if (!now[static_cast<size_t>(y)][static_cast<size_t>(x)].reverse) continue;
          (y == row && x >= left && x <= right ? highlighted_inside : highlighted_outside)++;
        }
      }
      why = "cursor " + cursor + ", highlighted inside " + std::to_string(highlighted_inside) + ", outside " +
            std::to_string(highlighted_outside);
      if (highlighted_outside) return false;
      if (c.shape == Shape::Edit) return cursor == std::to_string(left + 1) + " " + std::to_string(row) + " 1";
      return highlighted_inside > 0;
    });
    EXPECT_TRUE(shown) << step.key << " to " << step.focus << ": " << why << "\n" << tmux.screen();
  }
  tmux.keys({"Tab", "Tab", "Enter"});  // Done
  ASSERT_TRUE(tmux.wait_for([&] { return !nt::test::read_file(status_file).empty(); })) << tmux.screen();
  EXPECT_EQ(nt::test::read_file(status_file), "0\n");
}

// The edit box's text between its brackets.
std::string command_box(Tmux& tmux) {
  Grid g = parse_screen(tmux.screen_with_attributes());
  int fx = 0, fy = 0;
  if (!dialog_corner(g, &fx, &fy)) return "(no dialog)";
  Cells own = owned_cells(control(111));
  std::string text;
  for (int x = fx + 1 + own.left + 1; x < fx + 1 + own.right; ++x) text += cell_at(g, x, fy + 1 + own.top).ch;
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// Home and End in the command box and Alt+F4, in every form the usual
// terminals send them, under the terminal type tmux sets and under xterm's.
TEST(SessdbgTerminal, HomeEndAndAltF4AsTheUsualTerminalsSendThem) {
  std::string tmux_path = find_on_path("tmux");
  if (tmux_path.empty()) GTEST_SKIP() << "tmux is not installed";
  nt::test::Machine m;
  struct Key {
    const char* name;
    std::string bytes;    // sent unchanged; empty: the tmux key name is sent
    bool home;            // Home, else End
    const char* typed;    // typed after the key: lands at the start (Home) or the end (End)
  };
  const Key keys[] = {
      {"Home", "", true, "a"},           {"End", "", false, "b"},          {"ESC [1~", "\x1b[1~", true, "c"},
      {"ESC [4~", "\x1b[4~", false, "d"}, {"ESC [H", "\x1b[H", true, "e"},  {"ESC [F", "\x1b[F", false, "f"},
      {"ESC O H", "\x1bOH", true, "g"},  {"ESC O F", "\x1bOF", false, "h"},
  };
  struct Close {
    const char* name;
    std::string bytes;
  };
  const Close closes[] = {{"M-F4", ""}, {"ESC [1;3S", "\x1b[1;3S"}};
  for (std::string term : {std::string(), std::string("xterm-256color")}) {
    for (const Close& close : closes) {
      std::string label = (term.empty() ? "tmux's TERM" : term) + ", " + close.name;
      Tmux tmux(tmux_path);
      nt::test::TempDir scratch;
      fs::path status_file = scratch.path() / "status";
      start(tmux, m, status_file, term);
      tmux.keys({"Tab", "Tab", "Tab", "Tab", "Tab"});  // from the WinStation list to the command box
      tmux.keys({"-l", "ATZ"});
      std::string expected = "ATZ";
      ASSERT_TRUE(tmux.wait_for([&] { return command_box(tmux) == expected; })) << label << "\n" << tmux.screen();
      if (close.name == std::string("M-F4")) {  // the key table once per terminal type
        for (const Key& key : keys) {
          if (key.bytes.empty()) {
            tmux.keys({key.name});
          } else {
            tmux.bytes(key.bytes);
          }
          tmux.keys({"-l", key.typed});
          expected = key.home ? key.typed + expected : expected + key.typed;
          EXPECT_TRUE(tmux.wait_for([&] { return command_box(tmux) == expected; }))
              << label << ", " << key.name << ": \"" << command_box(tmux) << "\", not \"" << expected << "\"\n"
              << tmux.screen();
        }
      }
      if (close.bytes.empty()) {
        tmux.keys({close.name});
      } else {
        tmux.bytes(close.bytes);
      }
      EXPECT_TRUE(tmux.wait_for([&] { return !nt::test::read_file(status_file).empty(); }))
          << label << ": Alt+F4 closes the dialog\n" << tmux.screen();
      EXPECT_EQ(nt::test::read_file(status_file), "0\n") << label;
    }
  }
}

}  // namespace
