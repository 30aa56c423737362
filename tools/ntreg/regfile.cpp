/*
 * Turns registry keys and values into the text of a .reg file and reads such files back. Writing
 * goes through header, section for each key and then encode, which makes the file's bytes. Reading
 * goes through decode and then parse, which yields a list of changes and does not touch the
 * registry itself. Between those steps the text is UTF-8, whatever the file's own encoding.
 * Conversions to and from the ANSI code page are run back and compared, so text that would change
 * on the way is refused instead of being altered. No state is kept between calls.
 */
#include "regfile.h"

#include <climits>
#include <cstdio>

#include "sys/text.h"

namespace ntreg::regfile {
namespace {

using nt::registry::Change;

constexpr size_t kWrapColumn = 76;
// Ends a refusal where only the REGEDIT4 format stands in the way. The tests compare it word for
// word, leading space included, so both must change together.
const char kOtherFormat[] =
    " A REGEDIT4 file cannot carry it; the Version 5.00 format (export without /regedit4) can.";

// The conversions without the check that they are exact.
LONG narrow(std::u16string_view text, std::string& out) {
  out.clear();
  // The conversion call fails on a length of zero, so empty text has to succeed here.
  if (text.empty()) return ERROR_SUCCESS;
  // Leaves room for four output bytes per UTF-16 unit, so that the byte count still fits the int
  // of the conversion call.
  if (text.size() > INT_MAX / 4) return ERROR_NOT_ENOUGH_MEMORY;
  LPCWSTR source = nt::as_wchar(text.data());
  const int length = static_cast<int>(text.size());
  // The first call has no buffer and only asks for the size. Flags of 0 let the call put a similar
  // or default character in place of one the code page lacks, without failing; to_ansi finds such
  // losses by converting back.
  int size = WideCharToMultiByte(CP_ACP, 0, source, length, nullptr, 0, nullptr, nullptr);
  if (size <= 0) return GetLastError() != ERROR_SUCCESS ? static_cast<LONG>(GetLastError()) : ERROR_NO_UNICODE_TRANSLATION;
  out.resize(static_cast<size_t>(size));
  if (WideCharToMultiByte(CP_ACP, 0, source, length, out.data(), size, nullptr, nullptr) != size)
    return static_cast<LONG>(GetLastError());
  return ERROR_SUCCESS;
}

// Works like narrow in the other direction. With flags of 0 malformed bytes need not make the call
// fail, so success here does not mean the bytes were good text; from_ansi decides that.
LONG widen(std::string_view text, std::u16string& out) {
  out.clear();
  if (text.empty()) return ERROR_SUCCESS;
  if (text.size() > INT_MAX) return ERROR_NOT_ENOUGH_MEMORY;
  const int length = static_cast<int>(text.size());
  int size = MultiByteToWideChar(CP_ACP, 0, text.data(), length, nullptr, 0);
  if (size <= 0) return GetLastError() != ERROR_SUCCESS ? static_cast<LONG>(GetLastError()) : ERROR_NO_UNICODE_TRANSLATION;
  std::vector<WCHAR> wide(static_cast<size_t>(size));
  if (MultiByteToWideChar(CP_ACP, 0, text.data(), length, wide.data(), size) != size)
    return static_cast<LONG>(GetLastError());
  out.assign(reinterpret_cast<const char16_t*>(wide.data()), wide.size());
  return ERROR_SUCCESS;
}

// Joins little-endian byte pairs, so 41 00 becomes U+0041. An odd last byte is dropped without
// notice, which is why clean_string and string_bytes test the size first.
std::u16string units_of(const std::vector<uint8_t>& data) {
  std::u16string units(data.size() / 2, u'\0');
  for (size_t i = 0; i < units.size(); ++i)
    units[i] = static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8));
  return units;
}

// Writes the low byte first and adds neither a byte-order mark nor a NUL. encode puts the mark in
// front itself, and strings from REGEDIT4 files bring their NULs along in the units.
std::vector<uint8_t> bytes_of(std::u16string_view units) {
  std::vector<uint8_t> out(units.size() * 2);
  for (size_t i = 0; i < units.size(); ++i) {
    out[2 * i] = static_cast<uint8_t>(units[i]);
    out[2 * i + 1] = static_cast<uint8_t>(units[i] >> 8);
  }
  return out;
}

// Both checks count on malformed text coming back changed from the trip through the other
// encoding, as a lone surrogate such as D800 does.
bool exact_utf8(std::string_view text) { return nt::to_utf8(nt::to_utf16(text)) == text; }
bool exact_utf16(std::u16string_view text) { return nt::to_utf16(nt::to_utf8(text)) == text; }

// The types whose bytes are text. section and parse_value both ask this to decide which hex bytes
// change between UTF-16 and ANSI; if they disagreed, a REGEDIT4 file would not read back to the
// same bytes.
bool is_string_type(DWORD type) { return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ; }

// Works on single bytes, which suits UTF-8: the bytes of a multi-byte character are 0x80 or above
// and cannot be taken for a backslash or a quote. read_quoted undoes it.
std::string quote_text(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '\\' || c == '"') out.push_back('\\');
    out.push_back(c);
  }
  out.push_back('"');
  return out;
}

// A REG_SZ value "..." carries exactly: UTF-16 that ends with its only NUL,
// converts to UTF-8 (and, for REGEDIT4, to the ANSI code page) and back
// unchanged, and holds no line break.
bool clean_string(Format format, const std::vector<uint8_t>& data, std::string& text) {
  // The size tests come first so that the last two bytes exist when they are read. 68 00 69 00 00
  // 00 passes and gives "hi"; without the final 00 00 the value has to go out as hex(1):.
  if (data.size() < 2 || data.size() % 2 || data[data.size() - 1] || data[data.size() - 2]) return false;
  std::u16string units = units_of(data);
  units.pop_back();
  if (units.find(u'\0') != std::u16string::npos || units.find_first_of(u"\r\n") != std::u16string::npos) return false;
  if (!exact_utf16(units)) return false;
  std::string ansi;
  // Only the outcome of the conversion matters here. A string that fails goes on to string_bytes,
  // which words the refusal.
  if (format == Format::regedit4 && to_ansi(units, ansi) != ERROR_SUCCESS) return false;
  text = nt::to_utf8(units);
  return true;
}

// Counts characters, not bytes, by skipping UTF-8 continuation bytes (10xxxxxx), so a name with an
// umlaut breaks its lines at the same place as one without.
size_t columns(const std::string& line) {
  size_t n = 0;
  for (char c : line) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

// Full lines go to `out`, and the unfinished last one stays in `line` for the caller to end. A
// continuation line starts at 2 columns and grows by 3 for each byte, so 24 bytes reach 74 and the
// 25th reaches 77, which breaks the line.
void append_hex(std::string& line, std::string& out, const std::vector<uint8_t>& data) {
  static const char digits[] = "0123456789abcdef";
  for (size_t i = 0; i < data.size(); ++i) {
    line.push_back(digits[data[i] >> 4]);
    line.push_back(digits[data[i] & 15]);
    // The last byte gets no comma and so cannot cause a break, which would leave a backslash with
    // nothing to continue.
    if (i + 1 < data.size()) {
      line.push_back(',');
      if (columns(line) >= kWrapColumn) {
        out += line + "\\\r\n";
        line = "  ";
      }
    }
  }
}

std::string value_label(const std::string& key_name, const std::string& name) {
  return "Value " + (name.empty() ? std::string("(Default)") : "\"" + name + "\"") + " of " + key_name;
}

// Names hold no line break, and in a REGEDIT4 file only text of the ANSI code page.
bool writable_name(Format format, const std::string& name, const std::string& label, std::string& refusal) {
  // This holds for both formats, so the refusal does not point to the other one.
  if (name.find_first_of("\r\n") != std::string::npos) {
    refusal = label + " has a line break in its name, which a .reg file cannot carry.";
    return false;
  }
  std::string ansi;
  // The converted name is thrown away; the file's text stays UTF-8 until encode converts it as a
  // whole.
  if (format == Format::regedit4) {
    if (LONG rc = to_ansi(nt::to_utf16(name), ansi); rc != ERROR_SUCCESS) {
      refusal = rc == ERROR_NO_UNICODE_TRANSLATION
                    ? label + " has a name that the ANSI code page cannot write." + kOtherFormat
                    : label + ": " + error_text(rc);
      return false;
    }
  }
  return true;
}

// The bytes of a string value in hex(N): — its UTF-16 bytes in a Version 5.00
// file, ANSI text with one-byte NULs in a REGEDIT4 file.
bool string_bytes(Format format, const std::vector<uint8_t>& data, std::vector<uint8_t>& out, const std::string& label,
                  std::string& refusal) {
  if (format == Format::version5) {
    out = data;
    return true;
  }
  // Has to come before units_of, which would drop the odd byte and so write a shorter value.
  if (data.size() % 2) {
    refusal = label + " holds " + std::to_string(data.size()) + " bytes, which are not UTF-16 text." + kOtherFormat;
    return false;
  }
  std::string ansi;
  if (LONG rc = to_ansi(units_of(data), ansi); rc != ERROR_SUCCESS) {
    refusal = rc == ERROR_NO_UNICODE_TRANSLATION
                  ? label + " holds text that the ANSI code page cannot write." + kOtherFormat
                  : label + ": " + error_text(rc);
    return false;
  }
  out.assign(ansi.begin(), ansi.end());
  return true;
}

bool hex_digit(char c, int& v) {
  if (c >= '0' && c <= '9') v = c - '0';
  else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
  else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
  else return false;
  return true;
}

// Strips blanks and tabs only. Carriage returns are taken off where lines are split.
std::string trim(std::string s) {
  size_t b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return {};
  size_t e = s.find_last_not_of(" \t");
  return s.substr(b, e - b + 1);
}

// Reads a "..." string at `pos` (only \\ and \" are escapes); moves past it.
bool read_quoted(const std::string& line, size_t& pos, std::string& out) {
  // `pos` ends just after the closing quote, so the caller can test what follows. A backslash
  // before any other character, or a missing closing quote, fails, and then `pos` and `out` may be
  // left partway.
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

// Blanks and tabs are dropped wherever they stand, since parse has already joined the continuation
// lines. Each byte needs exactly two digits, so "1,2" fails where "01,02" gives two bytes.
bool parse_hex_list(const std::string& text, std::vector<uint8_t>& out) {
  out.clear();
  std::string list;
  for (char c : text) {
    if (c != ' ' && c != '\t') list.push_back(c);
  }
  // An empty list is a value of zero bytes, as section writes it for empty data.
  if (list.empty()) return true;
  size_t pos = 0;
  while (true) {
    int hi, lo;
    if (pos + 1 >= list.size() || !hex_digit(list[pos], hi) || !hex_digit(list[pos + 1], lo)) return false;
    out.push_back(static_cast<uint8_t>(hi << 4 | lo));
    pos += 2;
    if (pos == list.size()) return true;
    // A comma promises another byte, so a list that ends in one is refused.
    if (list[pos] != ',' || pos + 1 == list.size()) return false;
    ++pos;
  }
}

// Matches the root without regard to case but returns the spelling of the table; short names such
// as HKLM do not match. "hkey_users\A\B" gives HKEY_USERS and "A\B".
bool split_root(const std::string& name, std::string& root, std::string& path) {
  static const char* const kRoots[] = {"HKEY_LOCAL_MACHINE", "HKEY_USERS", "HKEY_CURRENT_USER", "HKEY_CLASSES_ROOT"};
  size_t slash = name.find('\\');
  std::string first = name.substr(0, slash);
  for (const char* r : kRoots) {
    if (nt::ascii_iequals(first, r)) {
      root = r;
      path = slash == std::string::npos ? std::string() : name.substr(slash + 1);
      // An empty path stands for the root itself. Empty parts, as in "A\\B" with two backslashes,
      // are refused.
      return path.find("\\\\") == std::string::npos && (path.empty() || path.front() != '\\');
    }
  }
  return false;
}

// A value line: "NAME"=DATA or @=DATA.
bool parse_value(Format format, const std::string& line, Change& change, std::string& reason) {
  size_t pos = 0;
  // Needs a line that is not empty; parse skips empty ones before it calls this.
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
  // A bare minus sign deletes the value. A string of one minus sign is quoted and goes on to the
  // next test.
  if (data == "-") {
    change.kind = Change::Kind::delete_value;
    return true;
  }
  change.kind = Change::Kind::set_value;
  if (!data.empty() && data[0] == '"') {
    std::string text;
    size_t p = 0;
    // read_quoted stops at the first quote that is not escaped, so `p` short of the end means text
    // after the closing quote.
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
      v = v << 4 | static_cast<uint32_t>(d);
    }
    change.type = REG_DWORD;
    // The number is stored low byte first: dword:12345678 becomes 78 56 34 12, which section
    // prints in reverse.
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
    // Asks for at least one digit and at most eight, the most that 32 bits can hold.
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
  // The counterpart of string_bytes: 68 69 00 under hex(1): is stored as 68 00 69 00 00 00.
  // Version 5.00 bytes are already UTF-16 and stay as they are.
  if (format == Format::regedit4 && is_string_type(change.type)) {
    // 8-bit text of the ANSI code page; the registry stores it as UTF-16.
    std::u16string units;
    LONG rc = from_ansi(std::string_view(reinterpret_cast<const char*>(change.data.data()), change.data.size()), units);
    if (rc != ERROR_SUCCESS) {
      reason = rc == ERROR_NO_UNICODE_TRANSLATION ? "the bytes of a string are not text of the ANSI code page"
                                                  : "the string cannot be read: " + error_text(rc);
      return false;
    }
    change.data = bytes_of(units);
  }
  return true;
}

// A value line whose data is hex: or hex(N): (a string's closing backslash
// escape or a name holding "=hex" do not count).
bool starts_hex_list(const std::string& raw) {
  std::string line = trim(raw), name;
  size_t pos = 0;
  if (line.empty()) return false;
  if (line[0] == '@') pos = 1;
  else if (!read_quoted(line, pos, name)) return false;
  if (pos >= line.size() || line[pos] != '=') return false;
  // The prefix "hex" covers both hex: and hex(N):. parse asks this before it takes a closing
  // backslash as a continuation.
  return trim(line.substr(pos + 1)).compare(0, 3, "hex") == 0;
}

// Line number (from 1) of the first line of `text` that `exact` refuses; lines end at `newline`.
template <typename Text, typename Exact>
size_t first_bad_line(const Text& text, typename Text::value_type newline, Exact exact) {
  // If `exact` refuses no line, the result is the number of the last line; decode uses that with a
  // test that accepts everything, to point at the end of the file. Text that ends with a newline
  // has an empty last line that counts too.
  size_t number = 1, pos = 0;
  while (true) {
    size_t end = text.find(newline, pos);
    if (!exact(text.substr(pos, end == Text::npos ? Text::npos : end - pos))) return number;
    if (end == Text::npos) return number;
    pos = end + 1;
    ++number;
  }
}

}  // namespace

LONG to_ansi(std::u16string_view text, std::string& out) {
  if (LONG rc = narrow(text, out); rc != ERROR_SUCCESS) return rc;
  std::u16string back;
  if (LONG rc = widen(out, back); rc != ERROR_SUCCESS) return rc;
  return back == text ? ERROR_SUCCESS : ERROR_NO_UNICODE_TRANSLATION;
}

LONG from_ansi(std::string_view text, std::u16string& out) {
  if (LONG rc = widen(text, out); rc != ERROR_SUCCESS) return rc;
  std::string back;
  if (LONG rc = narrow(out, back); rc != ERROR_SUCCESS) return rc;
  return back == text ? ERROR_SUCCESS : ERROR_NO_UNICODE_TRANSLATION;
}

std::string header(Format format) {
  return std::string(format == Format::regedit4 ? kRegedit4Header : kVersion5Header) + "\r\n\r\n";
}

bool section(Format format, const std::string& key_name, const std::vector<ValueData>& values, std::string& text,
             std::string& refusal) {
  // The key's name is checked first. A refusal anywhere returns before `text` is touched, because
  // the section is built in `out` and appended at the end.
  if (!writable_name(format, key_name, "Key " + key_name, refusal)) return false;
  std::string out = "[" + key_name + "]\r\n";
  for (const ValueData& v : values) {
    std::string label = value_label(key_name, v.name);
    if (!writable_name(format, v.name, label, refusal)) return false;
    std::string line = v.name.empty() ? "@=" : quote_text(v.name) + "=";
    std::string clean;
    if (v.type == REG_SZ && clean_string(format, v.data, clean)) {
      out += line + quote_text(clean) + "\r\n";
      continue;
    }
    // A REG_DWORD of another size cannot be written as dword: and falls through to hex(4):, which
    // keeps its length.
    if (v.type == REG_DWORD && v.data.size() == 4) {
      char dword[16];
      std::snprintf(dword, sizeof dword, "dword:%02x%02x%02x%02x", v.data[3], v.data[2], v.data[1], v.data[0]);
      out += line + dword + "\r\n";
      continue;
    }
    // Types that hold no text keep their stored bytes in both formats; string_bytes replaces them
    // for the others.
    std::vector<uint8_t> bytes = v.data;
    if (is_string_type(v.type) && !string_bytes(format, v.data, bytes, label, refusal)) return false;
    if (v.type == REG_BINARY) {
      line += "hex:";
    } else {
      char prefix[24];
      std::snprintf(prefix, sizeof prefix, "hex(%x):", static_cast<unsigned>(v.type));
      line += prefix;
    }
    append_hex(line, out, bytes);
    out += line + "\r\n";
  }
  text += out + "\r\n";
  return true;
}

bool encode(Format format, const std::string& text, std::string& bytes, std::string& refusal) {
  std::u16string units = nt::to_utf16(text);
  if (format == Format::version5) {
    // Malformed UTF-8 would reach the file as different characters, so it is refused before the
    // bytes are built.
    if (!exact_utf8(text)) {
      refusal = "The file's text is not valid Unicode.";
      return false;
    }
    std::vector<uint8_t> le = bytes_of(units);
    bytes = "\xff\xfe";
    bytes.append(le.begin(), le.end());
    return true;
  }
  if (LONG rc = to_ansi(units, bytes); rc != ERROR_SUCCESS) {
    refusal = rc == ERROR_NO_UNICODE_TRANSLATION ? std::string("The file's text has no form in the ANSI code page.")
                                                 : error_text(rc);
    return false;
  }
  return true;
}

bool decode(std::string_view bytes, std::string& text, ParseError& error) {
  if (bytes.substr(0, 2) == "\xff\xfe") {
    std::string_view rest = bytes.substr(2);
    std::u16string units(rest.size() / 2, u'\0');
    for (size_t i = 0; i < units.size(); ++i)
      units[i] = static_cast<char16_t>(static_cast<uint8_t>(rest[2 * i]) | static_cast<uint8_t>(rest[2 * i + 1]) << 8);
    // Tested before the content, since the loop above leaves the odd last byte out. The error
    // names the last line of the file.
    if (rest.size() % 2) {
      error = {first_bad_line(units, u'\n', [](const std::u16string&) { return true; }),
               "the file ends in the middle of a UTF-16 character"};
      return false;
    }
    if (!exact_utf16(units)) {
      error = {first_bad_line(units, u'\n', [](const std::u16string& l) { return exact_utf16(l); }),
               "the line is not valid UTF-16LE text"};
      return false;
    }
    text = nt::to_utf8(units);
    return true;
  }
  std::string raw(bytes);
  bool utf8 = false;
  if (raw.compare(0, 3, "\xef\xbb\xbf") == 0) {
    raw.erase(0, 3);
    utf8 = true;
  } else {
    // Without a byte-order mark the header line settles the encoding: a Version 5.00 header means
    // UTF-8, anything else ANSI. The carriage return has to go first, because trim keeps it and
    // the comparison would fail.
    std::string first = raw.substr(0, raw.find('\n'));
    if (!first.empty() && first.back() == '\r') first.pop_back();
    utf8 = trim(first) == kVersion5Header;
  }
  if (utf8) {
    if (!exact_utf8(raw)) {
      error = {first_bad_line(raw, '\n', [](const std::string& l) { return exact_utf8(l); }),
               "the line is not valid UTF-8 text"};
      return false;
    }
    text = raw;
    return true;
  }
  std::u16string units;
  if (LONG rc = from_ansi(raw, units); rc != ERROR_SUCCESS) {
    if (rc != ERROR_NO_UNICODE_TRANSLATION) {
      error = {1, "the file cannot be read: " + error_text(rc)};
      return false;
    }
    error = {first_bad_line(raw, '\n',
                            [](const std::string& l) {
                              std::u16string u;
                              return from_ansi(l, u) == ERROR_SUCCESS;
                            }),
             "the line is not text of the ANSI code page"};
    return false;
  }
  text = nt::to_utf8(units);
  return true;
}

bool parse(const std::string& text, std::vector<Change>& changes, ParseError& error) {
  // Later errors leave the changes of earlier lines in the list, so a caller must not use it after
  // false.
  changes.clear();
  std::vector<std::pair<size_t, std::string>> lines;  // (first line number, joined text)
  size_t number = 0, pos = 0;
  if (text.compare(0, 3, "\xef\xbb\xbf") == 0) pos = 3;
  std::string pending;
  size_t pending_line = 0;
  // `pos` may equal the size, which yields the empty line after a final newline; that last round
  // also stores a hex list still waiting to be continued. The value past the size ends the loop.
  while (pos <= text.size()) {
    size_t end = text.find('\n', pos);
    std::string line = text.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
    pos = end == std::string::npos ? text.size() + 1 : end + 1;
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // A joined list keeps the number of its first line, and errors anywhere in the list are
    // reported there.
    if (pending.empty()) pending_line = number;
    // A hex list continues on the next line after a trailing backslash.
    bool continues = !line.empty() && line.back() == '\\' && (!pending.empty() || starts_hex_list(line));
    if (continues) line.pop_back();
    pending += pending.empty() ? line : trim(line);
    if (continues && pos <= text.size()) continue;
    lines.emplace_back(pending_line, pending);
    pending.clear();
  }

  const char* const kNoHeader = "the file does not start with REGEDIT4 or Windows Registry Editor Version 5.00";
  bool header = false, in_key = false;
  Format format = Format::regedit4;
  Change key;
  for (auto& [line_number, raw] : lines) {
    std::string line = trim(raw);
    if (line.empty() || line[0] == ';') continue;
    if (!header) {
      if (line == kRegedit4Header) {
        format = Format::regedit4;
      } else if (line == kVersion5Header) {
        format = Format::version5;
      } else {
        error = {line_number, kNoHeader};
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
      // Values may not follow a [-KEY] line, because that section leaves no key to set them in.
      in_key = !remove;
      continue;
    }
    if (!in_key) {
      error = {line_number, "a value line must follow a [KEY] line"};
      return false;
    }
    // The copy supplies the root and path of the current section; parse_value fills in the name,
    // the kind and the data.
    Change value = key;
    std::string reason;
    if (!parse_value(format, line, value, reason)) {
      error = {line_number, reason};
      return false;
    }
    changes.push_back(std::move(value));
  }
  if (!header) {
    error = {lines.empty() ? 1 : lines.back().first, kNoHeader};
    return false;
  }
  return true;
}

}  // namespace ntreg::regfile
