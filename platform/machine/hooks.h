// What other areas add to a machine: a hook runs on the machine directory when
// a machine is made (before it is published, so it must work on the given
// directory only) or when it restarts. The device area registers its own at
// start-up (the serial ports' SERIALCOMM map), so the machine area needs no
// knowledge of devices and every program makes the same machine.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace nt::machine {

struct Hook {
  const char* name;  // shown before the problem when the hook fails
  bool (*run)(const std::filesystem::path& machine, std::string& error);
};

void add_init_hook(Hook hook);
void add_restart_hook(Hook hook);
// In the order they were added.
const std::vector<Hook>& init_hooks();
const std::vector<Hook>& restart_hooks();

}  // namespace nt::machine
