// Where the emulated machine lives on the host: NT_ROOT, NT_NETWORK and the
// layout of a machine directory are described in sys/machine.h, with the parts
// the tools use too.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "sys/machine.h"

namespace nt::machine {

// The machine directory of a computer name on the network (case-insensitive), if any.
std::optional<std::filesystem::path> find_computer(std::string_view name);

std::filesystem::path registry_store(const std::filesystem::path& machine);

}  // namespace nt::machine
