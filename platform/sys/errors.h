// Host failures as Win32 codes, for the machine tools: the one map the
// platform's own calls use, so that a tool that opens a host file itself
// names the same reason (through FormatMessage) as a program would.
#pragma once

#include <filesystem>
#include <string>

#include "windef.h"

namespace nt {

// The Win32 code of a failed host call's errno (ERROR_SUCCESS for 0).
DWORD win32_from_errno(int err);

// Reads a whole host file. ERROR_SUCCESS, or why it cannot be opened or read:
// a directory is ERROR_ACCESS_DENIED, as opening one as a file is on Windows.
DWORD read_host_file(const std::filesystem::path& path, std::string& bytes);

}  // namespace nt
