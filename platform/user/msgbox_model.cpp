/*
 * Turns MessageBox's arguments into a MsgBox and writes such a box as plain text. The style is
 * read as separate bit fields for buttons, icon and default button, and only an unknown button set
 * makes the call fail. A finished box has at least one button and a default_button within range,
 * and plain_message_box indexes the buttons relying on that.
 */
#include "user/msgbox_model.h"

#include "nt/user_msgbox.h"

namespace nt::user {

std::optional<MsgBox> make_message_box(const std::string& text, const std::string& caption, UINT type) {
  MsgBox box;
  switch (type & MB_TYPEMASK) {
    case MB_OK: box.buttons = {{IDOK, "OK"}}; box.escape_answer = IDOK; break;
    case MB_OKCANCEL: box.buttons = {{IDOK, "OK"}, {IDCANCEL, "Cancel"}}; box.escape_answer = IDCANCEL; break;
    // No Cancel button, so escape_answer stays empty and the terminal box ignores Escape; the
    // Yes/No set does the same.
    case MB_ABORTRETRYIGNORE: box.buttons = {{IDABORT, "Abort"}, {IDRETRY, "Retry"}, {IDIGNORE, "Ignore"}}; break;
    case MB_YESNOCANCEL:
      box.buttons = {{IDYES, "Yes"}, {IDNO, "No"}, {IDCANCEL, "Cancel"}};
      box.escape_answer = IDCANCEL;
      break;
    case MB_YESNO: box.buttons = {{IDYES, "Yes"}, {IDNO, "No"}}; break;
    case MB_RETRYCANCEL: box.buttons = {{IDRETRY, "Retry"}, {IDCANCEL, "Cancel"}}; box.escape_answer = IDCANCEL; break;
    case MB_CANCELTRYCONTINUE:
      box.buttons = {{IDCANCEL, "Cancel"}, {IDTRYAGAIN, "Try Again"}, {IDCONTINUE, "Continue"}};
      box.escape_answer = IDCANCEL;
      break;
    default: return std::nullopt;
  }
  switch (type & MB_ICONMASK) {
    case MB_ICONHAND: box.icon = "error"; break;
    case MB_ICONQUESTION: box.icon = "question"; break;
    case MB_ICONEXCLAMATION: box.icon = "warning"; break;
    case MB_ICONASTERISK: box.icon = "information"; break;
    default: break;
  }
  // A default button the box does not have falls back to the first one.
  size_t def = (type & MB_DEFMASK) >> 8;
  // MB_DEFBUTTON3 is 0x200, which shifts down to index 2; a box with two buttons then uses 0.
  box.default_button = def < box.buttons.size() ? def : 0;
  box.caption = caption;
  size_t start = 0;
  // Empty lines are kept: "a\r\n\nb" gives "a", "" and "b", and an empty text gives one empty
  // line.
  for (;;) {
    size_t nl = text.find('\n', start);
    std::string line = text.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    box.lines.push_back(line);
    if (nl == std::string::npos) break;
    start = nl + 1;
  }
  return box;
}

// The button row marks the default and repeats it as the answer, for example "<OK>  Cancel -> OK".
std::string plain_message_box(const MsgBox& box) {
  std::string out = "[" + box.caption + "]";
  if (!box.icon.empty()) out += " (" + box.icon + ")";
  out += "\n";
  for (const std::string& line : box.lines) out += line + "\n";
  for (size_t i = 0; i < box.buttons.size(); ++i) {
    if (i) out += "  ";
    out += i == box.default_button ? "<" + box.buttons[i].label + ">" : box.buttons[i].label;
  }
  out += " -> " + box.buttons[box.default_button].label + "\n";
  return out;
}

}  // namespace nt::user
