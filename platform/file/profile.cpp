// Profile (INI) files: sections and strings.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <sstream>
#include <vector>

#include "core/ansi_args.h"
#include "core/entry.h"
#include "core/host_file.h"
#include "core/text.h"
#include "file/host_objects.h"
#include "file/private.h"
#include "file/profile.h"
#include "nt/env.h"
#include "nt/error.h"
#include "nt/file.h"
#include "winerror.h"

// Answers the two GetPrivateProfile calls from INI files. Each call has load parse the whole file
// into sections anew, so nothing is cached and an edit shows at the next call. find_section picks
// a section, and put_list or put_string copies the answer, cut to the caller's buffer. Section and
// key names compare without regard to case, and the first match wins. A failed load leaves no
// sections, so callers go on to an empty list or the default string.
NT_DEBUG_CHANNEL(file);

namespace nt::file {
namespace {

struct Section {
  std::string name;
  std::vector<std::string> lines;  // as written, without the line end
};

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

}  // namespace

std::string profile_path(std::string_view file) {
  std::string name = file.empty() ? std::string("win.ini") : std::string(file);
  if (name.find_first_of("\\/") == std::string::npos && !(name.size() >= 2 && name[1] == ':')) {
    char windows[MAX_PATH];
    UINT n = GetWindowsDirectoryA(windows, MAX_PATH);
    name = (n && n < MAX_PATH ? std::string(windows, n) : std::string("C:\\WINNT")) + "\\" + name;
  }
  return name;
}

namespace {

// Reads the profile file; a name without a directory lives in the Windows directory.
DWORD load(const std::string& file, std::vector<Section>& out) {
  std::string name = profile_path(file);
  Resolved r;
  if (DWORD e = resolve_existing(name, r)) return e;
  struct stat st;
  DWORD error = ERROR_SUCCESS;
  int fd = open_existing(r.host, O_RDONLY, st, error);
  if (fd < 0) return error == kNotAFile ? error : ERROR_FILE_NOT_FOUND;
  if (S_ISDIR(st.st_mode)) {
    ::close(fd);
    return ERROR_FILE_NOT_FOUND;
  }
  std::string text;
  error = nt::read_to_end(fd, text);
  ::close(fd);
  if (error) return error;
  // The file is text of the ANSI code page; it is parsed as the inner UTF-8,
  // where no trail byte of a double-byte character can look like ']' or '='.
  std::istringstream in(nt::ansi::in(text));
  std::string line;
  Section* current = nullptr;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (size_t nul = line.find('\0'); nul != std::string::npos) line.resize(nul);  // a NUL ends its line
    std::string_view t = trim(line);
    if (t.empty()) continue;
    if (t.front() == '[') {
      size_t close = t.find(']');
      out.push_back(Section{std::string(trim(t.substr(1, close == std::string_view::npos ? t.npos : close - 1))), {}});
      current = &out.back();
      continue;
    }
    if (current) current->lines.push_back(line);
  }
  return ERROR_SUCCESS;
}

const Section* find_section(const std::vector<Section>& sections, std::string_view name) {
  for (const Section& s : sections)
    if (upper_name(s.name) == upper_name(trim(name))) return &s;
  return nullptr;
}

// A list of NUL-terminated strings with a final NUL. When it does not fit,
// the strings fill the buffer up to its last two characters, the last one
// cut, then two NULs; the result is then size - 2.
template <class Char, class Text>
DWORD put_list(const std::vector<Text>& items, Char* buffer, DWORD size) {
  if (!buffer || size == 0) return 0;
  if (size == 1) {
    buffer[0] = 0;
    return 0;
  }
  size_t total = 0;
  for (const Text& s : items) total += s.size() + 1;
  if (total + 1 <= size) {
    DWORD used = 0;
    for (const Text& s : items) {
      std::copy(s.begin(), s.end(), buffer + used);
      used += static_cast<DWORD>(s.size());
      buffer[used++] = 0;
    }
    buffer[used] = 0;
    if (items.empty()) buffer[1] = 0;
    return used;
  }
  DWORD room = size - 2, used = 0;
  for (const Text& s : items) {
    if (used >= room) break;
    size_t n = std::min<size_t>(s.size(), room - used);
    std::copy(s.begin(), s.begin() + n, buffer + used);
    used += static_cast<DWORD>(n);
    if (used < room) buffer[used++] = 0;
  }
  buffer[room] = 0;
  buffer[room + 1] = 0;
  return room;
}

// One string, cut to the buffer.
template <class Char, class Text>
DWORD put_string(const Text& s, Char* buffer, DWORD size) {
  if (!buffer || size == 0) return 0;
  size_t n = std::min<size_t>(s.size(), size - 1);
  std::copy(s.begin(), s.begin() + n, buffer);
  buffer[n] = 0;
  return static_cast<DWORD>(n);
}


// What GetPrivateProfileString answers, before it is written out in the
// caller's width: a list (section names, key names) or one string.
struct Answer {
  bool is_list = false;
  std::vector<std::string> items;
  std::string text;
  DWORD error = ERROR_SUCCESS;  // the last error the call leaves
};

Answer profile_string(const char* app, const char* key, const char* def, const std::string& file) {
  Answer a;
  std::vector<Section> sections;
  DWORD e = load(file, sections);
  a.error = e;
  if (!app) {
    a.is_list = true;
    for (const Section& s : sections) a.items.push_back(s.name);
    return a;
  }
  const Section* s = e ? nullptr : find_section(sections, app);
  if (!key) {
    a.is_list = true;
    if (s)
      for (const std::string& line : s->lines) {
        size_t eq = line.find('=');
        if (eq == std::string::npos) continue;  // a line without "=" is no key
        a.items.emplace_back(trim(std::string_view(line).substr(0, eq)));
      }
    return a;
  }
  if (s) {
    for (const std::string& line : s->lines) {
      std::string_view l(line);
      size_t eq = l.find('=');
      if (eq == std::string_view::npos) continue;
      if (upper_name(trim(l.substr(0, eq))) != upper_name(trim(key))) continue;
      std::string_view value = trim(l.substr(eq + 1));
      if (value.size() >= 2 && ((value.front() == '"' && value.back() == '"') ||
                                (value.front() == '\'' && value.back() == '\'')))
        value = value.substr(1, value.size() - 2);
      a.text = std::string(value);
      a.error = ERROR_SUCCESS;
      return a;
    }
  }
  std::string_view d = def ? std::string_view(def) : std::string_view();
  while (!d.empty() && d.back() == ' ') d.remove_suffix(1);
  a.text = std::string(d);
  if (!e) a.error = ERROR_FILE_NOT_FOUND;
  return a;
}

}  // namespace
}  // namespace nt::file

using namespace nt::file;

DWORD WINAPI GetPrivateProfileSectionA(LPCSTR app, LPSTR buffer, DWORD size, LPCSTR file) {
  NT_ENTRY(0, app, buffer, size, file);
  if (!buffer) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return NT_RESULT(0);
  }
  if (size == 0) return NT_RESULT(0);
  std::vector<Section> sections;
  DWORD e = load(nt::ansi::arg(file), sections);
  const Section* s = e ? nullptr : find_section(sections, nt::ansi::arg(app));
  // The lines as written, blanks kept, as NT 4.0 gives them (later versions
  // remove the blanks around the "="; the description file reader of hotfix
  // relies on NT 4.0's form).
  std::vector<std::string> entries;
  if (s)
    for (const std::string& line : s->lines) entries.push_back(nt::ansi::out(line));
  DWORD n = put_list(entries, buffer, size);
  SetLastError(e ? e : (s ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND));
  return NT_RESULT(n);
}

DWORD WINAPI GetPrivateProfileSectionNamesA(LPSTR buffer, DWORD size, LPCSTR file) {
  NT_ENTRY(0, buffer, size, file);
  if (!buffer) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return NT_RESULT(0);
  }
  Answer a = profile_string(nullptr, nullptr, nullptr, nt::ansi::arg(file));
  for (std::string& name : a.items) name = nt::ansi::out(name);
  return NT_RESULT(put_list(a.items, buffer, size));
}

DWORD WINAPI GetPrivateProfileStringA(LPCSTR app, LPCSTR key, LPCSTR def, LPSTR buffer, DWORD size, LPCSTR file) {
  NT_ENTRY(0, app, key, def, buffer, size, file);
  if (!buffer) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return NT_RESULT(0);
  }
  std::string a_app = nt::ansi::arg(app), a_key = nt::ansi::arg(key), a_def = nt::ansi::arg(def);
  Answer a = profile_string(app ? a_app.c_str() : nullptr, key ? a_key.c_str() : nullptr, def ? a_def.c_str() : nullptr,
                            nt::ansi::arg(file));
  SetLastError(a.error);
  if (a.is_list) {
    for (std::string& item : a.items) item = nt::ansi::out(item);
    return NT_RESULT(put_list(a.items, buffer, size));
  }
  return NT_RESULT(put_string(nt::ansi::out(a.text), buffer, size));
}

DWORD WINAPI GetPrivateProfileStringW(LPCWSTR app, LPCWSTR key, LPCWSTR def, LPWSTR buffer, DWORD size, LPCWSTR file) {
  NT_ENTRY(0, app, key, def, buffer, size, file);
  if (!buffer) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return NT_RESULT(0);
  }
  auto inner = [](LPCWSTR w) { return nt::to_utf8(nt::wide_view(w)); };
  std::string a_app = inner(app), a_key = inner(key), a_def = inner(def);
  Answer a = profile_string(app ? a_app.c_str() : nullptr, key ? a_key.c_str() : nullptr, def ? a_def.c_str() : nullptr,
                            file ? inner(file) : std::string());
  SetLastError(a.error);
  if (a.is_list) {
    std::vector<std::u16string> items;
    for (const std::string& item : a.items) items.push_back(nt::to_utf16(item));
    return NT_RESULT(put_list(items, buffer, size));
  }
  return NT_RESULT(put_string(nt::to_utf16(a.text), buffer, size));
}

UINT WINAPI GetPrivateProfileIntA(LPCSTR app, LPCSTR key, INT def, LPCSTR file) {
  NT_ENTRY(0, app, key, def, file);
  std::string a_app = nt::ansi::arg(app), a_key = nt::ansi::arg(key);
  if (!app || !key) return NT_RESULT(static_cast<UINT>(def));
  Answer a = profile_string(a_app.c_str(), a_key.c_str(), nullptr, nt::ansi::arg(file));
  SetLastError(a.error);
  if (a.error != ERROR_SUCCESS) return NT_RESULT(static_cast<UINT>(def));
  // The leading decimal digits of the value; none is 0.
  std::string_view v = trim(a.text);
  bool negative = !v.empty() && v.front() == '-';
  if (!v.empty() && (v.front() == '-' || v.front() == '+')) v.remove_prefix(1);
  UINT n = 0;
  for (char c : v) {
    if (c < '0' || c > '9') break;
    n = n * 10 + static_cast<UINT>(c - '0');
  }
  return NT_RESULT(negative ? 0u : n);  // a value below zero reads as zero
}
