/*
 * Finds machine directories on the host from environment variables and fixed fallbacks. The
 * network is a directory whose subdirectories are machines, by default the parent of the root, and
 * find_computer searches it by name. Nothing is cached, so a changed variable takes effect at the
 * next call.
 */
#include "core/machine.h"

#include <cstdlib>
#include <system_error>

#include "core/text.h"

namespace fs = std::filesystem;

namespace nt::machine {

fs::path root() {
  // An empty variable counts as unset here and in the fallbacks below.
  if (const char* r = std::getenv("NT_ROOT"); r && *r) return fs::path(r);
  if (const char* x = std::getenv("XDG_DATA_HOME"); x && *x) return fs::path(x) / "veltra-nt" / "default";
  const char* home = std::getenv("HOME");
  return fs::path(home && *home ? home : "/tmp") / ".local" / "share" / "veltra-nt" / "default";
}

bool root_is_default() {
  const char* r = std::getenv("NT_ROOT");
  return !(r && *r);
}

fs::path network() {
  if (const char* n = std::getenv("NT_NETWORK"); n && *n) return fs::path(n);
  fs::path r = root();
  // For "/srv/pc/" this step gives "/srv/pc", whose parent is "/srv"; without it the machine
  // itself would be taken for the network.
  if (!r.has_filename()) r = r.parent_path();  // "dir/" has an empty file name
  return r.parent_path();
}

std::optional<fs::path> find_computer(std::string_view name) {
  if (name.empty()) return std::nullopt;
  std::error_code ec;
  // An unreadable network directory or an error on the way ends the search with no match instead
  // of an exception.
  for (fs::directory_iterator it(network(), ec), end; !ec && it != end; it.increment(ec)) {
    std::string entry = it->path().filename().string();
    if (ascii_iequals(entry, name) && is_machine(it->path())) return it->path();
  }
  return std::nullopt;
}

fs::path registry_store(const fs::path& machine) { return machine / "registry.db"; }
fs::path dosdevices(const fs::path& machine) { return machine / "dosdevices"; }

bool is_machine(const fs::path& machine) {
  std::error_code ec;
  return fs::is_regular_file(registry_store(machine), ec) && fs::is_directory(dosdevices(machine), ec);
}

}  // namespace nt::machine
