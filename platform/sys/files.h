// The file area for the machine tools and the tests (not for deliverables,
// which use the Win32 file calls): the machine's drives with their free-space
// caps. (The file operations pending until the next restart are the
// machine's: sys/machine.h.)
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "windef.h"

namespace nt::file {

// ---- Drives ----------------------------------------------------------------

struct Drive {
  char letter = 0;       // upper case
  std::string link;      // the link's target as written in dosdevices/
  std::string host;      // absolute host directory
  std::string real;      // the same with every symbolic link resolved
};
// `machine` defaults to nt::machine::root().
std::vector<Drive> drives(const std::filesystem::path& machine = {});
// The drive's free-space cap (machine setting "drive.x" free_bytes), if any.
std::optional<uint64_t> free_bytes_cap(char letter, const std::filesystem::path& machine = {});
bool set_free_bytes_cap(char letter, std::optional<uint64_t> cap, const std::filesystem::path& machine = {});

// The Windows path of an absolute host path on the machine at root(): below
// the drive whose target holds it (the longest match), else "Z:\..." for the
// host's "/".
std::string windows_path_of(const std::string& host_path);

}  // namespace nt::file
