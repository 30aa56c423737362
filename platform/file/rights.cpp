#include "file/rights.h"

#include <unistd.h>

#include <climits>
#include <cstdlib>

#include "core/machine.h"
#include "file/private.h"
#include "registry/internal.h"
#include "security/internal.h"

namespace nt::file {
namespace {

constexpr std::string_view kCurrentVersion = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";

std::string real(const std::string& path) {
  char buf[PATH_MAX];
  return ::realpath(path.c_str(), buf) ? std::string(buf) : std::string();
}

std::string parent_of(const std::string& path) {
  size_t slash = path.find_last_of('/');
  return slash == 0 || slash == std::string::npos ? std::string("/") : path.substr(0, slash);
}

bool below(const std::string& path, const std::string& dir) {
  if (dir == "/") return path.size() > 1 && path[0] == '/';
  return path.size() > dir.size() && path.compare(0, dir.size(), dir) == 0 && path[dir.size()] == '/';
}

bool within(const std::string& path, const std::string& dir) { return path == dir || below(path, dir); }

// The places the rule protects, as canonical host paths (empty when missing).
struct SystemPlaces {
  std::string machine, dosdevices, drive_root, system_root, temp;
};

SystemPlaces system_places() {
  SystemPlaces p;
  std::filesystem::path machine = nt::machine::root();
  p.machine = real(machine.string());
  p.dosdevices = real(nt::machine::dosdevices(machine).string());
  // The machine's own record of its system directory; the process environment
  // is the caller's to change and decides nothing here.
  std::string system_root = "C:\\WINNT";
  if (auto v = nt::registry::get_value(kCurrentVersion, "SystemRoot")) {
    std::string text = registry_text(v->data);
    if (text.size() >= 3 && text[1] == ':' && text[2] == '\\') system_root = text;
  }
  p.drive_root = real(drive_host(system_root[0]));
  Resolved r;
  if (resolve(system_root, r) == ERROR_SUCCESS && r.exists) p.system_root = real(r.host);
  std::string temp;
  if (!p.system_root.empty() && find_name(p.system_root, "TEMP", temp) == ERROR_SUCCESS)
    p.temp = real(p.system_root + "/" + temp);
  return p;
}

bool protected_place(const std::string& path) {
  if (path.empty()) return false;
  SystemPlaces p = system_places();
  std::string parent = parent_of(path);
  if (!p.machine.empty() && (path == p.machine || parent == p.machine)) return true;
  if (!p.dosdevices.empty() && below(path, p.dosdevices)) return true;
  if (!p.drive_root.empty() && (path == p.drive_root || parent == p.drive_root)) return true;
  if (!p.system_root.empty() && within(path, p.system_root)) return p.temp.empty() || !below(path, p.temp);
  return false;
}

// The entry as a canonical path: its directory with every link resolved, and
// its own name. Empty when the directory does not exist.
std::string entry_path(const std::string& host) {
  std::string dir = real(parent_of(host));
  if (dir.empty()) return {};
  std::string name = host.substr(host.find_last_of('/') + 1);
  if (name.empty() || name == "." || name == "..") return real(host);
  return dir == "/" ? "/" + name : dir + "/" + name;
}

// What the entry names after following its links; for a link that leads
// nowhere yet, the entry a write through it would create.
std::string object_path(const std::string& host) {
  std::string resolved = real(host);
  if (!resolved.empty()) return resolved;
  std::string path = host;
  for (int hops = 0; hops < 40; ++hops) {
    char buf[PATH_MAX];
    ssize_t n = ::readlink(path.c_str(), buf, sizeof buf - 1);
    if (n < 0) return entry_path(path);
    std::string target(buf, static_cast<size_t>(n));
    path = !target.empty() && target[0] == '/' ? target : parent_of(path) + "/" + target;
  }
  return entry_path(path);
}

}  // namespace

DWORD may_change_entry(const std::string& host) {
  if (nt::security::token_is_administrator()) return ERROR_SUCCESS;
  return protected_place(entry_path(host)) ? ERROR_ACCESS_DENIED : ERROR_SUCCESS;
}

DWORD may_change_object(const std::string& host) {
  if (nt::security::token_is_administrator()) return ERROR_SUCCESS;
  return protected_place(object_path(host)) ? ERROR_ACCESS_DENIED : ERROR_SUCCESS;
}

}  // namespace nt::file
