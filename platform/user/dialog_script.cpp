// Key and click scripts (NT_DIALOG_SCRIPT) and the trace a headless run
// leaves (NT_DIALOG_TRACE): the automation side of the dialog engine.
#include <cstdio>
#include <cstdlib>
#include <map>

#include "core/text.h"
#include "user/dialog_internal.h"

namespace nt::user {
namespace {

// Keys are stored in lower case because parse_script lowercases a token before the lookup; an
// entry with a capital could not match. The second number is a bit mask, so a key with both
// modifiers would carry 3.
const std::map<std::string, std::pair<UINT, int>>& key_names() {
  // name -> virtual key, modifiers (1 shift, 2 alt)
  static const std::map<std::string, std::pair<UINT, int>> keys = {
      {"tab", {VK_TAB, 0}},         {"shift+tab", {VK_TAB, 1}},   {"enter", {VK_RETURN, 0}},
      {"esc", {VK_ESCAPE, 0}},      {"escape", {VK_ESCAPE, 0}},   {"up", {VK_UP, 0}},
      {"down", {VK_DOWN, 0}},       {"left", {VK_LEFT, 0}},       {"right", {VK_RIGHT, 0}},
      {"home", {VK_HOME, 0}},       {"end", {VK_END, 0}},         {"pgup", {VK_PRIOR, 0}},
      {"pgdn", {VK_NEXT, 0}},       {"backspace", {VK_BACK, 0}},  {"delete", {VK_DELETE, 0}},
      {"f4", {VK_F4, 0}},           {"alt+down", {VK_DOWN, 2}},   {"alt+up", {VK_UP, 2}},
      {"shift+left", {VK_LEFT, 1}}, {"shift+right", {VK_RIGHT, 1}}, {"shift+home", {VK_HOME, 1}},
      {"shift+end", {VK_END, 1}},
  };
  // A function-local static is built on the first call and shared afterwards, so the returned
  // reference stays valid for later lookups.
  return keys;
}

// Maps the words accepted after "answer:" to the button ids a message box returns. Lookups pass a
// lowercased argument, so the entries must stay in lower case.
const std::map<std::string, int>& answer_names() {
  static const std::map<std::string, int> names = {{"ok", IDOK},         {"cancel", IDCANCEL}, {"abort", IDABORT},
                                                   {"retry", IDRETRY},   {"ignore", IDIGNORE}, {"yes", IDYES},
                                                   {"no", IDNO}};
  return names;
}

// Splits on blanks outside double quotes; inside quotes \" and \\ are escapes.
bool tokenize(std::string_view s, std::vector<std::string>& out, std::string* error) {
  std::string token;
  bool in_token = false, quoted = false;
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (quoted) {
      // The bounds test comes first so that a backslash ending the input is not looked past. A
      // backslash before some other character is kept literally, so "C:\dir" needs no doubling.
      if (c == '\\' && i + 1 < s.size() && (s[i + 1] == '"' || s[i + 1] == '\\')) {
        token.push_back(s[++i]);
      } else if (c == '"') {
        quoted = false;
      } else {
        token.push_back(c);
      }
      continue;
    }
    // Runs of blanks produce no empty tokens, since in_token is already false at the second blank.
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
      if (in_token) out.push_back(token);
      token.clear();
      in_token = false;
      continue;
    }
    // Set before the quote is examined, so that a bare "" counts as a token although it adds no
    // characters.
    in_token = true;
    if (c == '"') {
      quoted = true;
    } else {
      token.push_back(c);
    }
  }
  if (quoted) {
    if (error) *error = "unterminated quote";
    return false;
  }
  // The last token has no blank after it to push it out.
  if (in_token) out.push_back(token);
  return true;
}

// Accepts only a string that is a decimal number to its end: "12" passes, while "" and "12x" are
// refused. The value is left untouched on failure.
bool parse_int(const std::string& s, int& value) {
  if (s.empty()) return false;
  char* end = nullptr;
  long v = std::strtol(s.c_str(), &end, 10);
  if (*end != '\0') return false;
  value = static_cast<int>(v);
  return true;
}

// Emits one Char event for each code point rather than for each UTF-16 unit, which matches what
// the terminal delivers when a character is typed.
void push_text(const std::string& text, std::vector<InputEvent>& out) {
  std::u16string wide = to_utf16(text);
  for (size_t i = 0; i < wide.size(); ++i) {
    char32_t c = wide[i];
    // Joins a surrogate pair and steps over its second half. For D83D DE00 this is 0x10000 + (0x3D
    // << 10) + 0x200 = 0x1F600, sent as one event.
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < wide.size()) c = 0x10000 + ((c - 0xD800) << 10) + (wide[++i] - 0xDC00);
    InputEvent e;
    e.type = InputEvent::Char;
    e.ch = c;
    out.push_back(e);
  }
}

}  // namespace

// Tries the forms in order: named keys, plain words, then verb:argument. A verb whose argument
// does not parse falls through the remaining tests to the error at the end of the loop. On
// failure, out keeps the events of the steps before the bad one, so a caller must look at the
// result before using them.
bool parse_script(std::string_view script, std::vector<InputEvent>& out, std::string* error) {
  std::vector<std::string> tokens;
  if (!tokenize(script, tokens, error)) return false;
  for (const std::string& token : tokens) {
    std::string lower = ascii_lower(token);
    InputEvent e;
    if (auto key = key_names().find(lower); key != key_names().end()) {
      e.type = InputEvent::Key;
      e.vk = key->second.first;
      // The mask is taken apart here: "alt+down" holds 2, so the shift bit is clear and the alt
      // bit is set.
      e.shift = key->second.second & 1;
      e.alt = key->second.second & 2;
      out.push_back(e);
      continue;
    }
    if (lower == "space") {
      push_text(" ", out);
      continue;
    }
    if (lower == "close" || lower == "alt+f4") {
      e.type = InputEvent::Close;
      out.push_back(e);
      continue;
    }
    if (lower == "dump" || lower == "screen") {
      e.type = lower == "dump" ? InputEvent::Dump : InputEvent::Screen;
      out.push_back(e);
      continue;
    }
    // Splits at the first colon only, so the argument may contain more of them: type:a:b types
    // a:b. The original token is cut, not the lowercased one, to keep the case of typed text.
    // Without a colon the whole token becomes the verb.
    size_t colon = token.find(':');
    std::string verb = ascii_lower(token.substr(0, colon));
    std::string arg = colon == std::string::npos ? std::string() : token.substr(colon + 1);
    if (verb == "type" && colon != std::string::npos) {
      push_text(arg, out);
      continue;
    }
    if (verb == "click" && colon != std::string::npos) {
      // An optional second colon separates the control id from an item: click:12:Large gives id 12
      // and item "Large". Without it, substr(0, npos) hands the entire argument to parse_int.
      size_t second = arg.find(':');
      e.type = InputEvent::Click;
      if (second != std::string::npos) e.item = arg.substr(second + 1);
      if (parse_int(arg.substr(0, second), e.id)) {
        out.push_back(e);
        continue;
      }
    }
    if (verb == "at" && colon != std::string::npos) {
      size_t comma = arg.find(',');
      e.type = InputEvent::ClickAt;
      if (comma != std::string::npos && parse_int(arg.substr(0, comma), e.x) && parse_int(arg.substr(comma + 1), e.y)) {
        out.push_back(e);
        continue;
      }
    }
    if (verb == "answer" && colon != std::string::npos) {
      e.type = InputEvent::Answer;
      // Names are tried before numbers, so answer:yes and answer:6 give the same event, IDYES
      // being 6.
      auto named = answer_names().find(ascii_lower(arg));
      if (named != answer_names().end()) {
        e.id = named->second;
        out.push_back(e);
        continue;
      }
      if (parse_int(arg, e.id)) {
        out.push_back(e);
        continue;
      }
    }
    if (error) *error = "unknown script step: " + token;
    return false;
  }
  return true;
}

// Opens, appends and closes for each line, so that every line has left the process buffers when
// the call returns. Without the variable, or if the file can't be opened, the line is dropped
// silently.
void trace(const std::string& line) {
  const char* path = std::getenv("NT_DIALOG_TRACE");
  if (!path || !*path) return;
  if (FILE* f = std::fopen(path, "a")) {
    std::fprintf(f, "%s\n", line.c_str());
    std::fclose(f);
  }
}

// One line for the dialog, then one for each direct child in child order. A combo box with id 5
// and its second item selected gives: 5 combo text="b" items="a","b".
std::string describe_dialog(Window* dialog) {
  auto quote = [](const std::string& s) { return "\"" + s + "\""; };
  std::string out = "dialog " + quote(dialog->text) + " focus=" + std::to_string(dialog->focus ? dialog->focus->id : 0) + "\n";
  for (Window* c : dialog->children) {
    std::string line = std::to_string(c->id) + " ";
    switch (c->kind) {
      case Kind::Button:
        // The order of these tests decides the word written when more than one of them holds:
        // group box first, then radio button, then check box.
        line += c->is_group_box() ? "group" : c->is_radio() ? "radio" : c->is_check_box() ? "check" : "button";
        break;
      case Kind::Edit: line += "edit"; break;
      case Kind::Static: line += "static"; break;
      case Kind::ComboBox: line += "combo"; break;
      default: line += "window"; break;
    }
    if (c->kind == Kind::ComboBox) {
      // A negative cursel means no selection and prints as empty text; the test also keeps it from
      // being used as an index.
      line += " text=" + quote(c->cursel >= 0 ? c->items[static_cast<size_t>(c->cursel)] : "");
      line += " items=";
      for (size_t i = 0; i < c->items.size(); ++i) line += (i ? "," : "") + quote(c->items[i]);
    } else {
      line += " text=" + quote(c->text);
    }
    if (c->is_radio() || c->is_check_box()) line += " check=" + std::to_string(c->check);
    if (!c->enabled()) line += " disabled";
    if (!c->visible()) line += " hidden";
    out += line + "\n";
  }
  return out;
}

}  // namespace nt::user
