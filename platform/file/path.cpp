// Windows paths: full path names, mapping onto the machine's drives, and the
// process's current directory.
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "core/text.h"
#include "file/private.h"
#include "sys/machine.h"
#include "winerror.h"

namespace nt::file {
namespace {

struct CurrentDirectory {
  std::mutex lock;
  std::string win;   // as the program set it
  std::string host;  // the host directory it named then
};

CurrentDirectory& cwd_state() {
  static CurrentDirectory c;
  return c;
}

bool is_drive_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

void split_components(std::string_view s, std::vector<std::string>& out) {
  size_t i = 0;
  while (i < s.size()) {
    size_t j = s.find('\\', i);
    if (j == std::string_view::npos) j = s.size();
    if (j > i) out.emplace_back(s.substr(i, j - i));
    i = j + 1;
  }
}

// Paths resolved before, by drive root and upper-case path. An entry is used
// while its host path exists and, where the request spells a component
// otherwise, the exact spelling has not appeared and nothing has changed what
// such spellings name since (names_generation); else each such component is
// looked up again. A second spelling made on the host behind the process's
// back is seen once a listing of its directory is read again.
struct CachedPath {
  std::string host;
  uint64_t generation = 0;
};

struct ResolvedCache {
  std::mutex lock;
  std::unordered_map<std::string, CachedPath> paths;
};

ResolvedCache& resolved_cache() {
  static ResolvedCache c;
  return c;
}

bool has_prefix_dir(const std::string& path, const std::string& dir) {
  if (dir == "/") return !path.empty() && path[0] == '/';
  return path.size() >= dir.size() && path.compare(0, dir.size(), dir) == 0 &&
         (path.size() == dir.size() || path[dir.size()] == '/');
}

// True when `cached`, the host path resolved before for `parts` below drive
// root `root`, is still what they name: each component spelled differently
// from the request is checked against its directory.
bool still_named(const std::string& root, const std::string& cached, const std::vector<std::string>& parts) {
  size_t pos = root == "/" ? 1 : root.size() + 1;
  for (const std::string& part : parts) {
    size_t end = cached.find('/', pos);
    if (end == std::string::npos) end = cached.size();
    std::string_view have(cached.data() + pos, end - pos);
    if (have != part) {
      std::string dir = pos <= 1 ? std::string("/") : cached.substr(0, pos - 1);
      std::string actual;
      if (find_name(dir, part, actual) != ERROR_SUCCESS || actual != have) return false;
    }
    pos = end + 1;
  }
  return true;
}

// True when the cached resolution of `parts` below drive root `root` is still
// the answer (see ResolvedCache); refreshes cached.generation when it had to
// look the components up again.
bool cached_path_holds(const std::string& root, CachedPath& cached, const std::vector<std::string>& parts) {
  struct stat st;
  if (lstat(cached.host.c_str(), &st) != 0) return false;
  std::string exact = root;
  for (const std::string& part : parts) {
    if (exact != "/") exact += '/';
    exact += part;
  }
  if (exact == cached.host) return true;
  if (lstat(exact.c_str(), &st) == 0) return false;  // the exact spelling wins everywhere
  uint64_t now = names_generation();
  if (cached.generation == now) return true;
  if (!still_named(root, cached.host, parts)) return false;
  cached.generation = now;
  return true;
}

}  // namespace

void set_current_directory_state(const std::string& win, const std::string& host) {
  CurrentDirectory& c = cwd_state();
  std::lock_guard guard(c.lock);
  c.win = win;
  c.host = host;
}

std::string current_directory() {
  char buf[PATH_MAX];
  if (!getcwd(buf, sizeof buf)) {
    CurrentDirectory& c = cwd_state();
    std::lock_guard guard(c.lock);
    return c.win.empty() ? std::string("C:\\") : c.win;
  }
  std::string host(buf);
  {
    CurrentDirectory& c = cwd_state();
    std::lock_guard guard(c.lock);
    if (!c.win.empty() && c.host == host) return c.win;
  }
  return windows_path_of(host);
}

std::string windows_path_of(const std::string& host_path) {
  const Drive* best = nullptr;
  size_t best_len = 0;
  std::vector<Drive> all = drives();
  std::string rest;
  for (const Drive& d : all) {
    for (const std::string* dir : {&d.real, &d.host}) {
      if (!has_prefix_dir(host_path, *dir)) continue;
      size_t len = *dir == "/" ? 0 : dir->size();
      if (!best || len > best_len) {
        best = &d;
        best_len = len;
        rest = host_path.substr(len);
      }
    }
  }
  char letter = best ? best->letter : 'Z';
  if (!best) rest = host_path;
  std::string out(1, letter);
  out += ":\\";
  size_t skip = !rest.empty() && rest[0] == '/' ? 1 : 0;
  for (size_t i = skip; i < rest.size(); ++i) out += rest[i] == '/' ? '\\' : rest[i];
  while (out.size() > 3 && out.back() == '\\') out.pop_back();
  return out;
}

DWORD full_path(std::string_view in, std::string& out) {
  if (in.empty()) return ERROR_PATH_NOT_FOUND;
  std::string s(in);
  for (char& c : s)
    if (c == '/') c = '\\';
  if (s.size() >= 2 && s[0] == '\\' && s[1] == '\\') {
    // \\?\X:\... is a plain path without the Win32 length limit; every other
    // form is a network or device name.
    if (s.size() >= 6 && s[2] == '?' && s[3] == '\\' && is_drive_letter(s[4]) && s[5] == ':')
      s.erase(0, 4);
    else
      return ERROR_BAD_NETPATH;
  }
  std::string base;
  std::string_view rest;
  if (s.size() >= 2 && s[1] == ':' && is_drive_letter(s[0])) {
    rest = std::string_view(s).substr(2);
    if (rest.empty() || rest[0] != '\\') {
      std::string cwd = current_directory();
      base = ascii_upper(cwd[0]) == ascii_upper(s[0]) ? cwd : std::string(1, s[0]) + ":\\";
    } else {
      base = std::string(1, s[0]) + ":\\";
    }
  } else if (s[0] == '\\') {
    base = current_directory().substr(0, 2) + "\\";
    rest = s;
  } else {
    base = current_directory();
    rest = s;
  }
  std::vector<std::string> parts;
  split_components(std::string_view(base).substr(2), parts);
  std::vector<std::string> input;
  split_components(rest, input);
  bool trailing = !rest.empty() && rest.back() == '\\';
  if (!trailing && !input.empty() && input.back() != "." && input.back() != "..") {
    std::string& last = input.back();
    while (!last.empty() && (last.back() == '.' || last.back() == ' ')) last.pop_back();
    if (last.empty()) input.pop_back();
  }
  for (std::string& c : input) {
    if (c == ".") continue;
    if (c == "..") {
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    parts.push_back(std::move(c));
  }
  out.assign(base, 0, 2);
  out += '\\';
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) out += '\\';
    out += parts[i];
  }
  if (trailing && !parts.empty()) out += '\\';
  return ERROR_SUCCESS;
}

DWORD resolve(std::string_view path, Resolved& out) {
  if (DWORD e = nt::machine::check()) return e;
  std::string full;
  if (DWORD e = full_path(path, full)) return e;
  if (full.size() >= MAX_PATH) return ERROR_FILENAME_EXCED_RANGE;
  std::string host = drive_host(full[0]);
  if (host.empty()) return ERROR_PATH_NOT_FOUND;
  std::vector<std::string> parts;
  split_components(std::string_view(full).substr(3), parts);
  for (const std::string& p : parts)
    if (invalid_component(p)) return ERROR_INVALID_NAME;
  std::string key = host;
  key += '\0';
  key += upper_name(std::string_view(full).substr(3));
  {
    ResolvedCache& c = resolved_cache();
    std::unique_lock guard(c.lock);
    auto it = c.paths.find(key);
    if (it != c.paths.end()) {
      CachedPath cached = it->second;
      const uint64_t checked = cached.generation;
      guard.unlock();
      if (cached_path_holds(host, cached, parts)) {
        if (cached.generation != checked) {
          guard.lock();
          auto again = c.paths.find(key);
          if (again != c.paths.end() && again->second.host == cached.host) again->second.generation = cached.generation;
        }
        out.host = std::move(cached.host);
        out.exists = true;
        return ERROR_SUCCESS;
      }
    }
  }
  const uint64_t generation = names_generation();
  out.exists = true;
  if (parts.empty()) {
    struct stat st;
    out.exists = stat(host.c_str(), &st) == 0;
    if (!out.exists) return ERROR_PATH_NOT_FOUND;
  }
  std::string actual;
  for (size_t i = 0; i < parts.size(); ++i) {
    bool last = i + 1 == parts.size();
    DWORD found = find_name(host, parts[i], actual);
    if (found == ERROR_SUCCESS) {
      if (host != "/") host += '/';
      host += actual;
      continue;
    }
    if (found == kAmbiguousName) return found;
    if (!last) return ERROR_PATH_NOT_FOUND;
    // The parent must be a directory for the name to be created in it.
    struct stat st;
    if (stat(host.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return ERROR_PATH_NOT_FOUND;
    if (host != "/") host += '/';
    host += parts[i];
    out.exists = false;
  }
  if (out.exists && !parts.empty()) {
    ResolvedCache& c = resolved_cache();
    std::lock_guard guard(c.lock);
    if (c.paths.size() > 8192) c.paths.clear();
    c.paths[key] = CachedPath{host, generation};
  }
  out.host = std::move(host);
  return ERROR_SUCCESS;
}

DWORD resolve_existing(std::string_view path, Resolved& out) {
  if (DWORD e = resolve(path, out)) return e;
  return out.exists ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
}

void split_last(const std::string& full, std::string& parent, std::string& last) {
  size_t slash = full.find_last_of('\\');
  if (slash == std::string::npos) {
    parent.clear();
    last = full;
    return;
  }
  parent = full.substr(0, slash == 2 ? 3 : slash);
  last = full.substr(slash + 1);
}

}  // namespace nt::file
