// ntsys init --windows DIR (init_windows.cpp).
#pragma once

#include <filesystem>

#include "ntsys.h"
#include "sys/machine.h"

namespace ntsys {

// Makes the machine at `root` (empty, checked by the caller) from the Windows
// installation whose %SystemRoot% is a directory of `dir`; the exit status.
int init_from_windows(const std::filesystem::path& root, const std::filesystem::path& dir,
                      const nt::machine::InitOptions& options);

}  // namespace ntsys
