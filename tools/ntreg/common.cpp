/*
 * Turns command-line text into registry keys, types and value bytes and back, and holds the
 * prompts and error messages that the commands share. A command lets parse_key split its KEY into
 * computer, root and path, then Root::connect yields the handle below which the path is opened.
 * make_data and show_data convert between typed text and raw value bytes with the help of
 * utf16_bytes, utf8_of and parse_number, while read_values and read_subkeys list a key's contents
 * under UTF-8 names. Failures travel as Win32 codes until fail_code words them, prints them to
 * stderr and gives exit status 1.
 */
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "ntreg.h"
#include "sys/text.h"

namespace ntreg {
namespace {

struct RootName {
  const char* short_name;
  const char* long_name;
  HKEY key;
  bool remote;  // may be opened on another computer
};

const RootName kRoots[] = {
    {"HKLM", "HKEY_LOCAL_MACHINE", HKEY_LOCAL_MACHINE, true},
    {"HKU", "HKEY_USERS", HKEY_USERS, true},
    {"HKCU", "HKEY_CURRENT_USER", HKEY_CURRENT_USER, false},
    {"HKCR", "HKEY_CLASSES_ROOT", HKEY_CLASSES_ROOT, false},
};

struct TypeName {
  DWORD type;
  const char* name;
};

// Searched both ways, by number in type_name and by name in parse_type, so a type added here is
// known to both.
const TypeName kTypes[] = {
    {REG_NONE, "REG_NONE"},
    {REG_SZ, "REG_SZ"},
    {REG_EXPAND_SZ, "REG_EXPAND_SZ"},
    {REG_BINARY, "REG_BINARY"},
    {REG_DWORD, "REG_DWORD"},
    {REG_DWORD_BIG_ENDIAN, "REG_DWORD_BIG_ENDIAN"},
    {REG_LINK, "REG_LINK"},
    {REG_MULTI_SZ, "REG_MULTI_SZ"},
    {REG_RESOURCE_LIST, "REG_RESOURCE_LIST"},
    {REG_FULL_RESOURCE_DESCRIPTOR, "REG_FULL_RESOURCE_DESCRIPTOR"},
    {REG_RESOURCE_REQUIREMENTS_LIST, "REG_RESOURCE_REQUIREMENTS_LIST"},
    {REG_QWORD, "REG_QWORD"},
};

std::string hex_bytes(const std::vector<uint8_t>& data) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  for (uint8_t b : data) {
    out.push_back(digits[b >> 4]);
    out.push_back(digits[b & 15]);
  }
  return out;
}

// Reads a decimal number, or a hexadecimal one after 0x, and gives nothing for empty text, a sign,
// a blank or a value above max. Callers pass a max of at least 0xff, so taking one digit from it
// cannot wrap below zero.
std::optional<uint64_t> parse_number(const std::string& text, uint64_t max) {
  if (text.empty()) return std::nullopt;
  bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  std::string digits = hex ? text.substr(2) : text;
  // The largest 64-bit value has 20 decimal digits; longer text is refused even if it only has
  // leading zeros.
  if (digits.empty() || digits.size() > 20) return std::nullopt;
  uint64_t value = 0;
  for (char c : digits) {
    int d;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (hex && c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else if (hex && c >= 'A' && c <= 'F') d = c - 'A' + 10;
    else return std::nullopt;
    uint64_t base = hex ? 16 : 10;
    // Tests before multiplying, so value never overflows. With max 4294967295 and value 429496729,
    // a next digit 5 gives the limit 429496729 and passes, while 6 gives 429496728 and is refused.
    if (value > (max - static_cast<uint64_t>(d)) / base) return std::nullopt;
    value = value * base + static_cast<uint64_t>(d);
  }
  return value;
}

}  // namespace

std::string KeyArg::display() const {
  std::string out = computer.empty() ? std::string() : "\\\\" + computer + "\\";
  out += root;
  if (!path.empty()) out += "\\" + path;
  return out;
}

// Splits "\\PC\HKLM\Software\" into computer PC, root HKEY_LOCAL_MACHINE and path Software. The
// computer part is optional and the path may be empty, which means the root itself. On false, key
// may be partly filled and only error is meaningful.
bool parse_key(const std::string& text, KeyArg& key, std::string& error) {
  std::string_view rest = text;
  key = KeyArg{};
  if (rest.substr(0, 2) == "\\\\") {
    rest.remove_prefix(2);
    size_t slash = rest.find('\\');
    // Refuses an empty computer name, as in "\\\HKLM", and a computer with no root after it, as in
    // "\\PC".
    if (slash == 0 || slash == std::string_view::npos) {
      error = "Invalid key name.";
      return false;
    }
    key.computer = std::string(rest.substr(0, slash));
    rest.remove_prefix(slash + 1);
  }
  size_t slash = rest.find('\\');
  std::string_view root = rest.substr(0, slash);
  rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
  while (!rest.empty() && rest.back() == '\\') rest.remove_suffix(1);
  for (const RootName& r : kRoots) {
    if (!nt::ascii_iequals(root, r.short_name) && !nt::ascii_iequals(root, r.long_name)) continue;
    // The per-user and merged roots are refused once a computer is named, before a connection is
    // tried.
    if (!key.computer.empty() && !r.remote) {
      error = "Invalid key name.";
      return false;
    }
    // The long name is kept whichever form was typed, so messages and exported sections show one
    // spelling.
    key.root = r.long_name;
    key.root_key = r.key;
    key.path = std::string(rest);
    // Trailing backslashes are gone by now, so what is refused is an empty part inside the path
    // ("A\\B") or right after the root ("HKLM\\A", where the path begins with a backslash).
    if (key.path.find("\\\\") != std::string::npos || (!key.path.empty() && key.path.front() == '\\')) {
      error = "Invalid key name.";
      return false;
    }
    return true;
  }
  error = "Invalid key name.";
  return false;
}

Root::~Root() {
  if (owned_) RegCloseKey(key_);
}

// A local key borrows the predefined root handle, and owned_ is left alone. Only a successful
// remote connection sets it, which is what makes the destructor close the handle.
LONG Root::connect(const KeyArg& key) {
  if (key.computer.empty()) {
    key_ = key.root_key;
    return ERROR_SUCCESS;
  }
  std::string name = "\\\\" + key.computer;
  LONG rc = RegConnectRegistryA(name.c_str(), key.root_key, &key_);
  owned_ = rc == ERROR_SUCCESS;
  return rc;
}

// Writes each UTF-16 unit low byte first, as registry strings are stored: "A" becomes 41 00. With
// terminate, two zero bytes follow.
std::vector<uint8_t> utf16_bytes(std::string_view text, bool terminate) {
  std::u16string wide = nt::to_utf16(text);
  if (terminate) wide.push_back(u'\0');
  std::vector<uint8_t> out(wide.size() * 2);
  for (size_t i = 0; i < wide.size(); ++i) {
    out[2 * i] = static_cast<uint8_t>(wide[i]);
    out[2 * i + 1] = static_cast<uint8_t>(wide[i] >> 8);
  }
  return out;
}

std::string utf8_of(const std::vector<uint8_t>& utf16) {
  // An odd last byte is dropped: five bytes give two units.
  std::u16string wide(utf16.size() / 2, u'\0');
  for (size_t i = 0; i < wide.size(); ++i) wide[i] = static_cast<char16_t>(utf16[2 * i] | (utf16[2 * i + 1] << 8));
  return nt::to_utf8(wide);
}

// Appends the values of key to out. On failure, the values read before it stay in out.
LONG read_values(HKEY key, std::vector<ValueData>& out) {
  DWORD count = 0, max_name = 0, max_data = 0;
  LONG rc = RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &count, &max_name, &max_data,
                             nullptr, nullptr);
  if (rc != ERROR_SUCCESS) return rc;
  // The reported longest name does not count its terminator, hence the extra unit. The extra byte
  // for data keeps that buffer from being empty when the values have no data.
  std::vector<WCHAR> name(max_name + 1);
  std::vector<uint8_t> data(max_data + 1);
  for (DWORD i = 0;; ++i) {
    DWORD name_size = static_cast<DWORD>(name.size()), data_size = static_cast<DWORD>(data.size()), type = 0;
    rc = RegEnumValueW(key, i, name.data(), &name_size, nullptr, &type, data.data(), &data_size);
    if (rc == ERROR_NO_MORE_ITEMS) return ERROR_SUCCESS;
    if (rc == ERROR_MORE_DATA) {
      // Changed since the sizes were taken: grow and ask again.
      name.resize(name.size() * 2 + 256);
      data.resize(std::max<size_t>(data.size() * 2, data_size + 1));
      // Undoes the loop's increment so that the same index is asked for again. At index 0 this
      // wraps the unsigned counter, and the increment brings it back to 0.
      --i;
      continue;
    }
    if (rc != ERROR_SUCCESS) return rc;
    ValueData v;
    v.name = nt::to_utf8(std::u16string_view(reinterpret_cast<const char16_t*>(name.data()), name_size));
    v.type = type;
    v.data.assign(data.begin(), data.begin() + data_size);
    out.push_back(std::move(v));
  }
}

LONG read_subkeys(HKEY key, std::vector<std::string>& out) {
  WCHAR name[256];
  for (DWORD i = 0;; ++i) {
    // Key names have at most 255 characters, so 256 units hold one with its terminator. The call
    // overwrites size with the length found, so it is set afresh on each pass.
    DWORD size = 256;
    LONG rc = RegEnumKeyExW(key, i, name, &size, nullptr, nullptr, nullptr, nullptr);
    if (rc == ERROR_NO_MORE_ITEMS) return ERROR_SUCCESS;
    if (rc != ERROR_SUCCESS) return rc;
    out.push_back(nt::to_utf8(std::u16string_view(reinterpret_cast<const char16_t*>(name), size)));
  }
}

std::string type_name(DWORD type) {
  for (const TypeName& t : kTypes) {
    if (t.type == type) return t.name;
  }
  // Types outside the table are shown as a number, 100 as "0x64". parse_type does not read that
  // form back.
  char text[16];
  std::snprintf(text, sizeof text, "0x%" PRIx32, static_cast<uint32_t>(type));
  return text;
}

std::optional<DWORD> parse_type(std::string_view name) {
  for (const TypeName& t : kTypes) {
    if (nt::ascii_iequals(name, t.name)) return t.type;
  }
  if (nt::ascii_iequals(name, "REG_DWORD_LITTLE_ENDIAN")) return REG_DWORD;
  if (nt::ascii_iequals(name, "REG_QWORD_LITTLE_ENDIAN")) return REG_QWORD;
  return std::nullopt;
}

// Strings come out as text, numbers as 0x and hexadecimal digits, the rest as plain pairs of
// hexadecimal digits. A number whose data has the wrong length also falls through to the digit
// pairs, so its bytes still show.
std::string show_data(DWORD type, const std::vector<uint8_t>& data) {
  char text[32];
  switch (type) {
    case REG_SZ:
    case REG_EXPAND_SZ: {
      std::string s = utf8_of(data);
      // Whatever is stored after the first terminator is not shown.
      if (size_t nul = s.find('\0'); nul != std::string::npos) s.resize(nul);
      return s;
    }
    case REG_MULTI_SZ: {
      // The terminators at the end are stripped and those between strings become a visible \0, so
      // the strings a and b show as a\0b.
      std::string s = utf8_of(data);
      while (!s.empty() && s.back() == '\0') s.pop_back();
      std::string out;
      for (char c : s) {
        if (c == '\0') out += "\\0";
        else out.push_back(c);
      }
      return out;
    }
    case REG_DWORD:
      if (data.size() != 4) break;
      std::snprintf(text, sizeof text, "0x%" PRIx32,
                    static_cast<uint32_t>(data[0] | data[1] << 8 | data[2] << 16 | uint32_t(data[3]) << 24));
      return text;
    case REG_DWORD_BIG_ENDIAN:
      if (data.size() != 4) break;
      std::snprintf(text, sizeof text, "0x%" PRIx32,
                    static_cast<uint32_t>(data[3] | data[2] << 8 | data[1] << 16 | uint32_t(data[0]) << 24));
      return text;
    case REG_QWORD: {
      if (data.size() != 8) break;
      uint64_t v = 0;
      // Starts at the last byte, so that the first one stored ends up lowest.
      for (int i = 7; i >= 0; --i) v = v << 8 | data[static_cast<size_t>(i)];
      std::snprintf(text, sizeof text, "0x%" PRIx64, v);
      return text;
    }
    default:
      break;
  }
  return hex_bytes(data);
}

// Builds the stored bytes of a value from typed text. On false, error is set and out may hold the
// bytes converted so far.
bool make_data(DWORD type, const std::string& text, const std::string& separator, std::vector<uint8_t>& out,
               std::string& error) {
  out.clear();
  switch (type) {
    case REG_SZ:
    case REG_EXPAND_SZ:
      out = utf16_bytes(text);
      return true;
    case REG_MULTI_SZ: {
      std::string joined;
      for (size_t i = 0; i < text.size();) {
        if (text.compare(i, separator.size(), separator) == 0) {
          joined.push_back('\0');
          i += separator.size();
        } else {
          joined.push_back(text[i++]);
        }
      }
      joined.push_back('\0');
      out = utf16_bytes(joined);
      return true;
    }
    case REG_DWORD:
    case REG_DWORD_BIG_ENDIAN:
    case REG_QWORD: {
      uint64_t max = type == REG_QWORD ? UINT64_MAX : UINT32_MAX;
      // Empty text counts as 0 for the number types.
      auto value = parse_number(text.empty() ? "0" : text, max);
      if (!value) {
        error = "Invalid data for " + type_name(type) + ": \"" + text + "\" is not a number in its range.";
        return false;
      }
      size_t size = type == REG_QWORD ? 8 : 4;
      // Lays the number out low byte first, 0x12345678 as 78 56 34 12. The swaps below turn that
      // into 12 34 56 78 for the big-endian type.
      for (size_t i = 0; i < size; ++i) out.push_back(static_cast<uint8_t>(*value >> (8 * i)));
      if (type == REG_DWORD_BIG_ENDIAN) std::swap(out[0], out[3]), std::swap(out[1], out[2]);
      return true;
    }
    default: {
      if (text.size() % 2) {
        error = "Invalid data for " + type_name(type) + ": hexadecimal digits come in pairs.";
        return false;
      }
      for (size_t i = 0; i < text.size(); i += 2) {
        // The 0x prefix puts parse_number into hexadecimal mode, so "0AFF" gives the bytes 0A and
        // FF. Empty text never gets here and yields empty data.
        auto byte = parse_number("0x" + text.substr(i, 2), 0xff);
        if (!byte) {
          error = "Invalid data for " + type_name(type) + ": \"" + text + "\" is not hexadecimal.";
          return false;
        }
        out.push_back(static_cast<uint8_t>(*byte));
      }
      return true;
    }
  }
}

// Asks again after an answer other than y, yes, n or no, a blank line included. The end of the
// input counts as no, so a run without input does not loop forever.
bool confirm(const std::string& prompt) {
  std::string answer;
  while (true) {
    std::fputs(prompt.c_str(), stdout);
    std::fflush(stdout);
    if (!std::getline(std::cin, answer)) {
      std::fputc('\n', stdout);
      return false;
    }
    if (nt::ascii_iequals(answer, "y") || nt::ascii_iequals(answer, "yes")) return true;
    if (nt::ascii_iequals(answer, "n") || nt::ascii_iequals(answer, "no")) return false;
  }
}

std::string error_text(LONG code) {
  switch (code) {
    case ERROR_ACCESS_DENIED: return "Access is denied.";
    case ERROR_FILE_NOT_FOUND: return "The system was unable to find the specified registry key or value.";
    case ERROR_BAD_NETPATH: return "The network path was not found.";
    case ERROR_KEY_DELETED: return "Illegal operation attempted on a registry key that has been marked for deletion.";
    case ERROR_CHILD_MUST_BE_VOLATILE: return "Cannot create a stable subkey under a volatile parent key.";
    case ERROR_INVALID_HANDLE: return "The handle is invalid.";
    case ERROR_INVALID_PARAMETER: return "The parameter is incorrect.";
    case ERROR_BAD_PATHNAME: return "The specified path is invalid.";
    default: break;
  }
  // Everything else, the store's failures above all (a damaged store, a full
  // disk, a store that cannot be written), in the system's own words.
  return system_text(static_cast<DWORD>(code));
}

std::string system_text(DWORD code) {
  char text[512];
  DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, text,
                           sizeof text, nullptr);
  // n is 0 when the system has no text for the code; out is then empty and the number is reported
  // instead.
  std::string out(text, n);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out.empty() ? "Error " + std::to_string(code) + "." : out;
}

int fail(const std::string& text) {
  std::fprintf(stderr, "ERROR: %s\n", text.c_str());
  return 1;
}

int fail_code(LONG code) { return fail(error_text(code)); }

int syntax_error(const char* command, const std::string& detail) {
  std::fprintf(stderr, "ERROR: Invalid syntax.%s%s\nType \"ntreg %s --help\" for usage.\n", detail.empty() ? "" : " ",
               detail.c_str(), command);
  return 1;
}

// The length must match as well, so "/va" is not taken for "v". Case does not matter, and a dash
// serves as well as a slash.
bool is_option(const std::string& arg, std::string_view name) {
  return arg.size() == name.size() + 1 && (arg[0] == '/' || arg[0] == '-') &&
         nt::ascii_iequals(std::string_view(arg).substr(1), name);
}

bool wants_help(const Args& args) {
  for (const std::string& a : args) {
    if (a == "--help" || a == "/?" || a == "-?" || a == "-h") return true;
  }
  return false;
}

}  // namespace ntreg
