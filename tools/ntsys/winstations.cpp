// `ntsys init` configures the WinStations of a new machine: the console and
// two network WinStations, as keys under the session facility's key.
#include "ntsys.h"
#include "registry/internal.h"

namespace ntsys {
namespace {

constexpr const char* kWinStationsKey = "System\\CurrentControlSet\\Control\\Veltra\\WinStations";
constexpr const char* kWinStations[] = {"Console", "Tcp#1", "Tcp#2"};

bool make_winstations(const std::filesystem::path& machine, std::string& problem) {
  for (const char* name : kWinStations) {
    std::string key = std::string(kWinStationsKey) + "\\" + name;
    if (!nt::registry::create_key(key, machine)) {
      problem = "cannot create HKLM\\" + key;
      return false;
    }
  }
  return true;
}

Registration<MachineHook> winstations_at_init(init_hooks(), {"WinStations", make_winstations});

}  // namespace
}  // namespace ntsys
