// What a message box shows: title, lines of text, buttons and the default
// one, derived from MessageBox's arguments.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "windef.h"

namespace nt::user {

struct MsgBoxButton {
  int id;             // IDOK, IDCANCEL, ...
  std::string label;  // "OK", "Cancel", ...
};

struct MsgBox {
  std::string caption;
  std::string icon;  // "error", "question", "warning", "information" or empty
  std::vector<std::string> lines;
  std::vector<MsgBoxButton> buttons;
  size_t default_button = 0;
  std::optional<int> escape_answer;  // Escape's answer, when the box has one
};

// Nothing when the style names no button set.
std::optional<MsgBox> make_message_box(const std::string& text, const std::string& caption, UINT type);

// The plain form written to standard error without a terminal.
std::string plain_message_box(const MsgBox& box);

// Draws the box on the terminal `out` and reads keys from `in` until an
// answer; nothing when the terminal cannot be used.
std::optional<int> ask_on_terminal(const MsgBox& box, int in, int out);

}  // namespace nt::user
