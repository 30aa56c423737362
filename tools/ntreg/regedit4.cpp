/*
 * Converts between registry values and REGEDIT4 text. section writes one key with its values,
 * choosing a readable form where that reproduces the stored bytes and a hex list otherwise. parse
 * goes the other way in two passes: it joins continued lines, then turns each key or value line
 * into a Change, in file order. Neither touches the registry, and nothing is kept between calls.
 * The header line is not written by section, yet parse insists on it, so the caller must put it in
 * front.
 */
#include "regedit4.h"

#include <cstdio>

#include "core/text.h"

namespace ntreg::regedit4 {
namespace {

using nt::registry::Change;

// Checked after a comma is added, so lines may run slightly over. A continuation line starts with
// two spaces and takes three characters per byte, so it breaks after 25 bytes: 77 characters plus
// the backslash.
constexpr size_t kWrapColumn = 76;

// Escapes just the backslash and the quote, the two characters read_quoted unescapes: C:\a becomes
// "C:\\a".
std::string quote_text(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '\\' || c == '"') out.push_back('\\');
    out.push_back(c);
  }
  out.push_back('"');
  return out;
}

// A string value "..." carries exactly: UTF-16 that ends with its only NUL,
// converts to UTF-8 and back unchanged, and holds no line break.
bool clean_string(const std::vector<uint8_t>& data, std::string& text) {
  if (data.size() < 2 || data.size() % 2 || data[data.size() - 1] || data[data.size() - 2]) return false;
  std::vector<uint8_t> body(data.begin(), data.end() - 2);
  text = utf8_of(body);
  // The explicit length 3 makes the NUL part of the search set; without it the literal would end
  // there.
  if (text.find_first_of(std::string("\r\n\0", 3)) != std::string::npos) return false;
  // Converting back and comparing catches text that does not survive the trip through UTF-8. Two
  // zero bytes alone pass as the empty string.
  return utf16_bytes(text) == data;
}

// Moves full lines to `out` and leaves the last, unfinished one in `line` for the caller to end.
// Breaks fall after a comma, so no byte is split. Empty data adds nothing.
void append_hex(std::string& line, std::string& out, const std::vector<uint8_t>& data) {
  static const char digits[] = "0123456789abcdef";
  for (size_t i = 0; i < data.size(); ++i) {
    line.push_back(digits[data[i] >> 4]);
    line.push_back(digits[data[i] & 15]);
    if (i + 1 < data.size()) {
      line.push_back(',');
      if (line.size() >= kWrapColumn) {
        out += line + "\\\n";
        line = "  ";
      }
    }
  }
}

bool hex_digit(char c, int& v) {
  if (c >= '0' && c <= '9') v = c - '0';
  else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
  else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
  else return false;
  return true;
}

std::string trim(std::string s) {
  size_t b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return {};
  size_t e = s.find_last_not_of(" \t");
  return s.substr(b, e - b + 1);
}

// Reads a "..." string at `pos` (REGEDIT4 escapes only \\ and \"); moves past it.
bool read_quoted(const std::string& line, size_t& pos, std::string& out) {
  // On success `pos` ends just past the closing quote, which lets callers check what follows.
  if (pos >= line.size() || line[pos] != '"') return false;
  out.clear();
  for (++pos; pos < line.size(); ++pos) {
    char c = line[pos];
    if (c == '"') {
      ++pos;
      return true;
    }
    if (c == '\\') {
      if (pos + 1 >= line.size() || (line[pos + 1] != '\\' && line[pos + 1] != '"')) return false;
      c = line[++pos];
    }
    out.push_back(c);
  }
  return false;
}

bool parse_hex_list(const std::string& text, std::vector<uint8_t>& out) {
  out.clear();
  std::string list;
  for (char c : text) {
    if (c != ' ' && c != '\t') list.push_back(c);
  }
  // An empty list is valid and gives a value of zero bytes.
  if (list.empty()) return true;
  size_t pos = 0;
  while (true) {
    int hi, lo;
    // Needs two digits per byte, so "0a,ff" gives 10 and 255 while a lone "a" is refused.
    if (pos + 1 >= list.size() || !hex_digit(list[pos], hi) || !hex_digit(list[pos + 1], lo)) return false;
    out.push_back(static_cast<uint8_t>(hi << 4 | lo));
    pos += 2;
    if (pos == list.size()) return true;
    // A comma must be followed by another byte, so a list cut off after a comma is refused.
    if (list[pos] != ',' || pos + 1 == list.size()) return false;
    ++pos;
  }
}

bool split_root(const std::string& name, std::string& root, std::string& path) {
  static const char* const kRoots[] = {"HKEY_LOCAL_MACHINE", "HKEY_USERS", "HKEY_CURRENT_USER", "HKEY_CLASSES_ROOT"};
  size_t slash = name.find('\\');
  std::string first = name.substr(0, slash);
  for (const char* r : kRoots) {
    if (nt::ascii_iequals(first, r)) {
      // Stores the table's spelling, so "hkey_users" comes out as "HKEY_USERS".
      root = r;
      path = slash == std::string::npos ? std::string() : name.substr(slash + 1);
      // Refuses empty path components: "HKEY_USERS\\A" would leave a path that begins with a
      // backslash.
      return path.find("\\\\") == std::string::npos && (path.empty() || path.front() != '\\');
    }
  }
  return false;
}

// A value line: "NAME"=DATA or @=DATA.
bool parse_value(const std::string& line, Change& change, std::string& reason) {
  size_t pos = 0;
  // Relies on the caller passing a line that is not empty.
  if (line[0] == '@') {
    change.name.clear();
    pos = 1;
  } else if (!read_quoted(line, pos, change.name)) {
    reason = "a value name must be \"quoted\" or @";
    return false;
  }
  if (pos >= line.size() || line[pos] != '=') {
    reason = "\"=\" expected after the value name";
    return false;
  }
  std::string data = trim(line.substr(pos + 1));
  if (data == "-") {
    change.kind = Change::Kind::delete_value;
    return true;
  }
  change.kind = Change::Kind::set_value;
  if (!data.empty() && data[0] == '"') {
    std::string text;
    size_t p = 0;
    // Nothing may follow the closing quote, not even a comment.
    if (!read_quoted(data, p, text) || p != data.size()) {
      reason = "a string value must end with its closing quote";
      return false;
    }
    change.type = REG_SZ;
    change.data = utf16_bytes(text);
    return true;
  }
  if (data.compare(0, 6, "dword:") == 0) {
    std::string digits = data.substr(6);
    if (digits.empty() || digits.size() > 8) {
      reason = "dword: takes 1 to 8 hexadecimal digits";
      return false;
    }
    uint32_t v = 0;
    for (char c : digits) {
      int d;
      if (!hex_digit(c, d)) {
        reason = "dword: takes 1 to 8 hexadecimal digits";
        return false;
      }
      // Each digit shifts the earlier ones up by four bits; the limit of 8 digits keeps the result
      // within 32 bits.
      v = v << 4 | static_cast<uint32_t>(d);
    }
    change.type = REG_DWORD;
    // Stored low byte first: dword:0000001f becomes 1f 00 00 00.
    change.data = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
                   static_cast<uint8_t>(v >> 24)};
    return true;
  }
  std::string list;
  if (data.compare(0, 4, "hex:") == 0) {
    change.type = REG_BINARY;
    list = data.substr(4);
  } else if (data.compare(0, 4, "hex(") == 0) {
    size_t close = data.find("):");
    uint32_t type = 0;
    // The digits start at index 4, so "hex(7):" has `close` at 5. One to eight digits are
    // accepted, which fits a 32-bit type.
    bool ok = close != std::string::npos && close > 4 && close - 4 <= 8;
    for (size_t i = 4; ok && i < close; ++i) {
      int d;
      ok = hex_digit(data[i], d);
      type = type << 4 | static_cast<uint32_t>(d);
    }
    if (!ok) {
      reason = "hex(N): needs a hexadecimal type number";
      return false;
    }
    change.type = type;
    list = data.substr(close + 2);
  } else {
    reason = "unknown data (expected \"string\", dword:, hex: or hex(N):)";
    return false;
  }
  if (!parse_hex_list(list, change.data)) {
    reason = "bad hexadecimal byte list";
    return false;
  }
  return true;
}

}  // namespace

std::string section(const std::string& key_name, const std::vector<ValueData>& values) {
  std::string out = "[" + key_name + "]\n";
  for (const ValueData& v : values) {
    std::string line = v.name.empty() ? "@=" : quote_text(v.name) + "=";
    std::string text;
    // A string that quotes cannot carry exactly falls through to the hex(1): form below, which
    // keeps its bytes.
    if (v.type == REG_SZ && clean_string(v.data, text)) {
      out += line + quote_text(text) + "\n";
      continue;
    }
    // A REG_DWORD of another size also falls through and is written as hex(4):.
    if (v.type == REG_DWORD && v.data.size() == 4) {
      char dword[16];
      // Prints the last stored byte first, the reverse of what parse_value does.
      std::snprintf(dword, sizeof dword, "dword:%02x%02x%02x%02x", v.data[3], v.data[2], v.data[1], v.data[0]);
      out += line + dword + "\n";
      continue;
    }
    if (v.type == REG_BINARY) {
      line += "hex:";
    } else {
      char prefix[24];
      std::snprintf(prefix, sizeof prefix, "hex(%x):", static_cast<unsigned>(v.type));
      line += prefix;
    }
    append_hex(line, out, v.data);
    out += line + "\n";
  }
  out += "\n";
  return out;
}

bool parse(const std::string& text, std::vector<Change>& changes, ParseError& error) {
  // On failure the list may hold the changes before the bad line, so callers must discard it when
  // false is returned.
  changes.clear();
  std::vector<std::pair<size_t, std::string>> lines;  // (first line number, joined text)
  size_t number = 0, pos = 0;
  if (text.compare(0, 3, "\xef\xbb\xbf") == 0) pos = 3;
  std::string pending;
  size_t pending_line = 0;
  // `pos` moves to size + 1 after the last line, so text without a final line break is still read
  // to its end.
  while (pos <= text.size()) {
    size_t end = text.find('\n', pos);
    std::string line = text.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
    pos = end == std::string::npos ? text.size() + 1 : end + 1;
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Remembers where a joined line begins, so errors point to its first physical line.
    if (pending.empty()) pending_line = number;
    // A hex list continues on the next line after a trailing backslash.
    bool continues =
        !line.empty() && line.back() == '\\' && (!pending.empty() || line.find("=hex") != std::string::npos);
    if (continues) line.pop_back();
    pending += pending.empty() ? line : trim(line);
    if (continues && pos <= text.size()) continue;
    lines.emplace_back(pending_line, pending);
    pending.clear();
  }

  bool header = false, in_key = false;
  Change key;
  for (auto& [line_number, raw] : lines) {
    std::string line = trim(raw);
    if (line.empty() || line[0] == ';') continue;
    if (!header) {
      // Blank lines and ; comments may come before the header, but nothing else.
      if (line != "REGEDIT4") {
        error = {line_number, "the file does not start with REGEDIT4"};
        return false;
      }
      header = true;
      continue;
    }
    if (line[0] == '[') {
      if (line.back() != ']') {
        error = {line_number, "a key line must end with ]"};
        return false;
      }
      bool remove = line.size() > 2 && line[1] == '-';
      // Cuts the brackets and, for a deletion, the minus: "[-HKEY_USERS\A]" gives "HKEY_USERS\A".
      std::string name = line.substr(remove ? 2 : 1, line.size() - (remove ? 3 : 2));
      while (!name.empty() && name.back() == '\\') name.pop_back();
      key = Change{};
      if (!split_root(name, key.root, key.path)) {
        error = {line_number, "unknown key \"" + name + "\" (it must start with HKEY_LOCAL_MACHINE, HKEY_USERS, "
                                                          "HKEY_CURRENT_USER or HKEY_CLASSES_ROOT)"};
        return false;
      }
      key.kind = remove ? Change::Kind::delete_tree : Change::Kind::create_key;
      changes.push_back(key);
      // After a [-KEY] line, value lines are refused until the next [KEY].
      in_key = !remove;
      continue;
    }
    if (!in_key) {
      error = {line_number, "a value line must follow a [KEY] line"};
      return false;
    }
    // Starts from a copy of the current key to take over its root and path; parse_value replaces
    // the kind.
    Change value = key;
    std::string reason;
    if (!parse_value(line, value, reason)) {
      error = {line_number, reason};
      return false;
    }
    changes.push_back(std::move(value));
  }
  // Reached without a header when the text holds nothing but blank lines and comments.
  if (!header) {
    error = {lines.empty() ? 1 : lines.back().first, "the file does not start with REGEDIT4"};
    return false;
  }
  return true;
}

}  // namespace ntreg::regedit4
