// Profile (INI) files: sections and strings.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <sstream>
#include <vector>

#include "core/ansi_args.h"
#include "core/entry.h"
#include "core/text.h"
#include "file/host_objects.h"
#include "file/private.h"
#include "nt/error.h"
#include "nt/file.h"
#include "winerror.h"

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

// Reads the profile file; a name without a directory lives in the Windows directory.
DWORD load(LPCSTR file, std::vector<Section>& out) {
  std::string name = file ? nt::ansi::arg(file) : "win.ini";
  if (name.find_first_of("\\/") == std::string::npos && !(name.size() >= 2 && name[1] == ':'))
    name = "C:\\WINNT\\" + name;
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
  char buf[1 << 14];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) error = nt::win32_from_errno(errno);
    if (n <= 0) break;
    text.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  if (error) return error;
  // The file is text of the ANSI code page; it is parsed as the inner UTF-8,
  // where no trail byte of a double-byte character can look like ']' or '='.
  std::istringstream in(nt::ansi::in(text));
  std::string line;
  Section* current = nullptr;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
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

// A list of NUL-terminated strings with a final NUL; when it does not fit,
// whole strings up to the buffer's end and the result size - 2.
DWORD put_list(const std::vector<std::string>& items, LPSTR buffer, DWORD size) {
  if (!buffer || size == 0) return 0;
  if (size == 1) {
    buffer[0] = 0;
    return 0;
  }
  DWORD used = 0;
  for (const std::string& inner : items) {
    std::string s = ansi::out(inner);
    if (used + s.size() + 2 > size) {
      buffer[used] = 0;
      if (used + 1 < size) buffer[used + 1] = 0;
      return size - 2;
    }
    std::memcpy(buffer + used, s.c_str(), s.size() + 1);
    used += static_cast<DWORD>(s.size() + 1);
  }
  buffer[used] = 0;
  if (items.empty() && size > 1) buffer[1] = 0;
  return used;
}

// One string, cut to the buffer.
DWORD put_string(std::string_view inner, LPSTR buffer, DWORD size) {
  if (!buffer || size == 0) return 0;
  std::string s = ansi::out(inner);
  size_t n = std::min<size_t>(s.size(), size - 1);
  if (n) std::memcpy(buffer, s.data(), n);
  buffer[n] = 0;
  return static_cast<DWORD>(n);
}

}  // namespace
}  // namespace nt::file

using namespace nt::file;

DWORD WINAPI GetPrivateProfileSectionA(LPCSTR app, LPSTR buffer, DWORD size, LPCSTR file) {
  NT_ENTRY(0, app, buffer, size, file);
  std::vector<Section> sections;
  DWORD e = load(file, sections);
  const Section* s = e ? nullptr : find_section(sections, nt::ansi::arg(app));
  DWORD n = put_list(s ? s->lines : std::vector<std::string>{}, buffer, size);
  SetLastError(e ? e : (s ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND));
  return NT_RESULT(n);
}

DWORD WINAPI GetPrivateProfileStringA(LPCSTR app, LPCSTR key, LPCSTR def, LPSTR buffer, DWORD size, LPCSTR file) {
  NT_ENTRY(0, app, key, def, buffer, size, file);
  std::vector<Section> sections;
  DWORD e = load(file, sections);
  SetLastError(e);
  if (!app) {
    std::vector<std::string> names;
    for (const Section& s : sections) names.push_back(s.name);
    return NT_RESULT(put_list(names, buffer, size));
  }
  const Section* s = e ? nullptr : find_section(sections, nt::ansi::arg(app));
  if (!key) {
    std::vector<std::string> keys;
    if (s)
      for (const std::string& line : s->lines) {
        size_t eq = line.find('=');
        keys.emplace_back(trim(std::string_view(line).substr(0, eq)));
      }
    return NT_RESULT(put_list(keys, buffer, size));
  }
  if (s) {
    for (const std::string& line : s->lines) {
      std::string_view l(line);
      size_t eq = l.find('=');
      if (eq == std::string_view::npos) continue;
      if (upper_name(trim(l.substr(0, eq))) != upper_name(trim(nt::ansi::arg(key)))) continue;
      std::string_view value = trim(l.substr(eq + 1));
      if (value.size() >= 2 && ((value.front() == '"' && value.back() == '"') ||
                                (value.front() == '\'' && value.back() == '\'')))
        value = value.substr(1, value.size() - 2);
      SetLastError(ERROR_SUCCESS);
      return NT_RESULT(put_string(value, buffer, size));
    }
  }
  std::string inner_default = nt::ansi::arg(def);
  std::string_view d = inner_default;
  while (!d.empty() && d.back() == ' ') d.remove_suffix(1);
  if (!e) SetLastError(ERROR_FILE_NOT_FOUND);
  return NT_RESULT(put_string(d, buffer, size));
}
