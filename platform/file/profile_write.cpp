// Writing profile (INI) files: WritePrivateProfileStringA and
// WritePrivateProfileSectionA. The file is edited line by line, so comments,
// blank lines and the order of what is not changed stay as they were, and
// written whole: to a temporary file beside it, flushed, then renamed over
// it, so a crash leaves either the old file or the new one. Writing is
// changing the file: the file area's rights apply (a profile under
// %SystemRoot% needs Administrators).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "core/ansi_args.h"
#include "core/codepage.h"
#include "core/entry.h"
#include "core/host_file.h"
#include "core/text.h"
#include "file/host_objects.h"
#include "file/private.h"
#include "file/profile.h"
#include "file/rights.h"
#include "nt/error.h"
#include "nt/file.h"
#include "winerror.h"

NT_DEBUG_CHANNEL(file);

namespace nt::file {
namespace {

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// The section a header line opens, if it is one.
std::optional<std::string> header_name(const std::string& line) {
  std::string_view t = trim(line);
  if (t.empty() || t.front() != '[') return std::nullopt;
  size_t close = t.find(']');
  return std::string(trim(t.substr(1, close == std::string_view::npos ? t.npos : close - 1)));
}

bool same_name(std::string_view a, std::string_view b) { return upper_name(trim(a)) == upper_name(trim(b)); }

// The lines of a profile file, and the host file they came from.
struct ProfileFile {
  std::string host;  // where the new content goes (a link's target)
  std::vector<std::string> lines;

  // [first, end) of the section's lines after its header; nullopt when absent.
  std::optional<std::pair<size_t, size_t>> section(std::string_view name) const {
    for (size_t i = 0; i < lines.size(); ++i) {
      auto h = header_name(lines[i]);
      if (!h || !same_name(*h, name)) continue;
      size_t end = i + 1;
      while (end < lines.size() && !header_name(lines[end])) ++end;
      return std::make_pair(i + 1, end);
    }
    return std::nullopt;
  }
  // The end of the section's last line that is not blank.
  size_t last_entry(std::pair<size_t, size_t> range) const {
    size_t at = range.second;
    while (at > range.first && trim(lines[at - 1]).empty()) --at;
    return at;
  }
};

DWORD read_profile(const std::string& file, ProfileFile& out) {
  Resolved r;
  if (DWORD e = resolve(profile_path(file), r)) return e;
  out.host = r.host;
  if (!r.exists) return ERROR_SUCCESS;
  char real[PATH_MAX];
  if (::realpath(r.host.c_str(), real)) out.host = real;
  struct stat st;
  DWORD error = ERROR_SUCCESS;
  int fd = open_existing(r.host, O_RDONLY, st, error);
  if (fd < 0) return error;
  if (S_ISDIR(st.st_mode)) {
    ::close(fd);
    return ERROR_ACCESS_DENIED;
  }
  std::string text;
  error = nt::read_to_end(fd, text);
  ::close(fd);
  if (error) return error;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    std::string line = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    out.lines.push_back(std::move(line));
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return ERROR_SUCCESS;
}

// Writes the lines (each ended by CR LF) to a temporary file beside the
// profile, flushes it and renames it over the profile.
DWORD write_profile(const ProfileFile& f) {
  if (DWORD e = may_change_entry(f.host)) return e;
  std::string text;
  for (const std::string& line : f.lines) text += line + "\r\n";
  std::string temp = f.host + ".~" + std::to_string(::getpid());
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return nt::win32_from_errno(errno);
  size_t done = 0;
  DWORD error = ERROR_SUCCESS;
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = nt::win32_from_errno(errno);
      break;
    }
    done += static_cast<size_t>(n);
  }
  if (!error && ::fsync(fd) != 0) error = nt::win32_from_errno(errno);
  ::close(fd);
  if (!error && ::rename(temp.c_str(), f.host.c_str()) != 0) error = nt::win32_from_errno(errno);
  if (error) ::unlink(temp.c_str());
  return error;
}

// key NULL: the section goes; value NULL: the key goes; else key=value is set.
DWORD write_string(const std::string& app, const char* key, const char* value, const std::string& file) {
  ProfileFile f;
  if (DWORD e = read_profile(file, f)) return e;
  auto range = f.section(app);
  if (!key) {
    if (!range) return ERROR_SUCCESS;
    f.lines.erase(f.lines.begin() + static_cast<long>(range->first - 1), f.lines.begin() + static_cast<long>(range->second));
    return write_profile(f);
  }
  std::string entry = std::string(trim(key)) + "=" + (value ? value : "");
  if (!range) {
    if (!value) return ERROR_SUCCESS;
    f.lines.push_back("[" + app + "]");
    f.lines.push_back(entry);
    return write_profile(f);
  }
  for (size_t i = range->first; i < range->second; ++i) {
    size_t eq = f.lines[i].find('=');
    if (eq == std::string::npos || !same_name(std::string_view(f.lines[i]).substr(0, eq), key)) continue;
    if (value) f.lines[i] = entry;
    else f.lines.erase(f.lines.begin() + static_cast<long>(i));
    return write_profile(f);
  }
  if (!value) return ERROR_SUCCESS;
  f.lines.insert(f.lines.begin() + static_cast<long>(f.last_entry(*range)), entry);
  return write_profile(f);
}

// The section's entries become `entries` ("k=v\0k2=v2\0\0"); NULL: it goes.
DWORD write_section(const std::string& app, const std::vector<std::string>* entries, const std::string& file) {
  ProfileFile f;
  if (DWORD e = read_profile(file, f)) return e;
  auto range = f.section(app);
  if (!entries) {
    if (!range) return ERROR_SUCCESS;
    f.lines.erase(f.lines.begin() + static_cast<long>(range->first - 1), f.lines.begin() + static_cast<long>(range->second));
    return write_profile(f);
  }
  if (!range) {
    f.lines.push_back("[" + app + "]");
    f.lines.insert(f.lines.end(), entries->begin(), entries->end());
    return write_profile(f);
  }
  size_t keep = f.last_entry(*range);  // blank lines after the entries stay
  f.lines.erase(f.lines.begin() + static_cast<long>(range->first), f.lines.begin() + static_cast<long>(keep));
  f.lines.insert(f.lines.begin() + static_cast<long>(range->first), entries->begin(), entries->end());
  return write_profile(f);
}

}  // namespace
}  // namespace nt::file

using namespace nt::file;

BOOL WINAPI WritePrivateProfileStringA(LPCSTR app, LPCSTR key, LPCSTR value, LPCSTR file) {
  NT_ENTRY(FALSE, app, key, value, file);
  if (!app) return NT_RESULT(fail(ERROR_INVALID_PARAMETER));
  std::string k = nt::ansi::arg(key), v = nt::ansi::arg(value);
  DWORD e = write_string(nt::ansi::arg(app), key ? k.c_str() : nullptr, value ? v.c_str() : nullptr, nt::ansi::arg(file));
  if (e) return NT_RESULT(fail(e));
  return NT_RESULT(TRUE);
}

BOOL WINAPI WritePrivateProfileSectionA(LPCSTR app, LPCSTR entries, LPCSTR file) {
  NT_ENTRY(FALSE, app, entries, file);
  if (!app) return NT_RESULT(fail(ERROR_INVALID_PARAMETER));
  std::vector<std::string> list;
  if (entries)
    for (const char* p = entries; *p; p += std::strlen(p) + 1) list.push_back(nt::ansi::in(p));
  DWORD e = write_section(nt::ansi::arg(app), entries ? &list : nullptr, nt::ansi::arg(file));
  if (e) return NT_RESULT(fail(e));
  return NT_RESULT(TRUE);
}
