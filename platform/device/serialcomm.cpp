/*
 * Rebuilds the registry list of serial ports from the comN links in a machine's dosdevices folder.
 * Hooks registered at load time run it when a machine is made and at each restart.
 */
#include "sys/devices.h"

#include <algorithm>
#include <system_error>
#include <vector>

#include "core/machine.h"
#include "core/text.h"
#include "machine/hooks.h"
#include "registry/internal.h"

namespace fs = std::filesystem;

namespace nt::device {

bool refresh_serial_comm(const fs::path& machine_dir) {
  const fs::path machine = machine_dir.empty() ? machine::root() : machine_dir;
  constexpr std::string_view key = "HARDWARE\\DEVICEMAP\\SERIALCOMM";
  // Old values go first, so a port whose link was removed does not linger.
  for (const registry::Value& v : registry::values(key, machine)) registry::delete_value(key, v.name, machine);
  if (!registry::create_key(key, machine)) return false;
  std::vector<unsigned> ports;
  std::error_code ec;
  for (fs::directory_iterator it(machine::dosdevices(machine), ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = ascii_lower(it->path().filename().string());
    // Accepts "com" and one to four digits, which keeps stoul within range.
    if (name.size() < 4 || name.size() > 7 || name.compare(0, 3, "com") != 0 ||
        name.find_first_not_of("0123456789", 3) != std::string::npos)
      continue;
    unsigned number = static_cast<unsigned>(std::stoul(name.substr(3)));
    // com0 is dropped because n - 1 below would wrap around.
    if (number > 0) ports.push_back(number);
  }
  // Numeric order puts COM2 before COM10.
  std::sort(ports.begin(), ports.end());
  // A failed write is remembered, but the remaining ports are still written.
  bool ok = true;
  for (unsigned n : ports)
    ok = registry::set_string(key, "\\Device\\Serial" + std::to_string(n - 1), "COM" + std::to_string(n), 1, machine) && ok;
  return ok;
}

namespace {

bool fill_serial_comm(const fs::path& machine, std::string& problem) {
  if (refresh_serial_comm(machine)) return true;
  problem = "cannot write HARDWARE\\DEVICEMAP\\SERIALCOMM";
  return false;
}

// The serial driver lists the ports when a machine is made and at every restart.
[[gnu::constructor]] void register_serial_comm() {
  machine::add_init_hook({"SerialComm", fill_serial_comm});
  machine::add_restart_hook({"SerialComm", fill_serial_comm});
}

}  // namespace

}  // namespace nt::device
