// The machine as a whole: making one, checking that the one a program works
// on exists (the default machine is made on first use), and removing one.
// What a machine consists of is defined here once: `ntsys init` and the first
// use of the default machine both come here. Where a machine lives and its
// settings file are core's (core/machine.h, core/settings.h).
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "windef.h"

namespace nt::machine {

struct InitOptions {
  std::string computer;         // empty: the machine directory's name in upper case
  std::string version = "4.0";  // CurrentVersion
  std::string build = "1381";   // CurrentBuildNumber
  std::optional<std::string> csd;  // CSDVersion as REG_SZ; none: no service pack
  std::optional<DWORD> csd_dword;  // CSDVersion as REG_DWORD
};

// The computer name a new machine in `dir` gets when none is given.
std::string default_computer_name(const std::filesystem::path& dir);
// The computer name of a machine that `options` make in `dir`.
std::string computer_name_for(const std::filesystem::path& dir, const InitOptions& options);

// Makes a machine in `dir`: drive_c with C:\WINNT\system32 and TEMP, the
// registry store and its defaults, what the init hooks add (machine/hooks.h),
// and last dosdevices (c:, z:), so that the directory is a machine only once
// everything else is in place. `dir` must not hold a machine. On failure
// `error` says what could not be made ("SerialComm: ..." for a hook).
bool create(const std::filesystem::path& dir, const InitOptions& options, std::string& error);
// Removes what a machine consists of (for a forced re-creation).
bool remove(const std::filesystem::path& dir, std::string& error);

// 0 when the machine at root() exists; without NT_ROOT the default machine is
// created here on first use. ERROR_PATH_NOT_FOUND after a one-time message on
// standard error when there is no machine and none could be made.
DWORD check();

}  // namespace nt::machine
