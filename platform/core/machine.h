// Where the emulated machine lives on the host.
//   NT_ROOT     the machine's directory (default: $XDG_DATA_HOME/veltra-nt/default,
//               or ~/.local/share/veltra-nt/default)
//   NT_NETWORK  a directory whose subdirectories are other machines, one per
//               computer name (default: the parent of NT_ROOT)
// Layout of a machine directory:
//   drive_c/          drive C:
//   dosdevices/       one symbolic link per DOS device (c: -> ../drive_c, z: -> /, com1 -> a tty)
//   registry.db       the registry store (SQLite)
//   machine.ini       machine settings kept outside the registry
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace nt::machine {

// The machine directory named by NT_ROOT, or the default one.
std::filesystem::path root();
// True when NT_ROOT is unset and the default machine is used.
bool root_is_default();
// The network directory: NT_NETWORK, or the parent of root().
std::filesystem::path network();
// The machine directory of a computer name on the network (case-insensitive), if any.
std::optional<std::filesystem::path> find_computer(std::string_view name);

std::filesystem::path registry_store(const std::filesystem::path& machine);
std::filesystem::path dosdevices(const std::filesystem::path& machine);
// A directory is a machine when it holds a registry store and a dosdevices folder.
bool is_machine(const std::filesystem::path& machine);

}  // namespace nt::machine
