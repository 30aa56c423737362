// Whether the machine a program works on exists: NT_ROOT must name a machine;
// without NT_ROOT the default machine is made on first use, as `ntsys init`
// makes it.
#include <cstdio>
#include <mutex>
#include <set>

#include "core/host_output.h"
#include "core/machine.h"
#include "sys/machine.h"
#include "winerror.h"

namespace fs = std::filesystem;

namespace nt::machine {

DWORD check() {
  static std::mutex lock;
  static std::string known_good;
  static std::set<std::string> reported;
  fs::path dir = root();
  std::string key = dir.string();
  std::lock_guard guard(lock);
  if (key == known_good) return ERROR_SUCCESS;
  if (is_machine(dir)) {
    known_good = key;
    return ERROR_SUCCESS;
  }
  if (root_is_default()) {
    std::string error;
    create(dir, InitOptions{}, error);
    if (is_machine(dir)) {
      known_good = key;
      return ERROR_SUCCESS;
    }
    if (reported.insert(key).second)
      write_host_error("The default machine " + key + " could not be created; run \"ntsys init\" to create it.\n");
    return ERROR_PATH_NOT_FOUND;
  }
  if (reported.insert(key).second)
    write_host_error("NT_ROOT names " + key + ", which holds no machine. Create one there with \"ntsys init\" "
                     "(or unset NT_ROOT to use the default machine).\n");
  return ERROR_PATH_NOT_FOUND;
}

}  // namespace nt::machine
