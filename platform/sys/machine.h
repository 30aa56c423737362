// The emulated machine for the machine tools and the tests (not for
// deliverables, which see only the Win32 calls): where it lives, its settings
// outside the registry, making and removing one.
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
#include <string>
#include <string_view>
#include <vector>

#include "windef.h"

namespace nt::machine {

// ---- Where it lives ----------------------------------------------------------

// The machine directory named by NT_ROOT, or the default one.
std::filesystem::path root();
// True when NT_ROOT is unset and the default machine is used.
bool root_is_default();
// The network directory: NT_NETWORK, or the parent of root().
std::filesystem::path network();

std::filesystem::path dosdevices(const std::filesystem::path& machine);
// A directory is a machine when it holds a registry store and a dosdevices folder.
bool is_machine(const std::filesystem::path& machine);

// ---- Settings outside the registry -------------------------------------------
// Settings Windows keeps outside the registry (drive mappings' free-space caps
// and types, the administrators groups, ARC names): the file machine.ini in the
// machine directory, "[section]" and "key=value" lines. Writes replace the file
// atomically. `machine` defaults to root().

std::optional<std::string> setting(std::string_view section, std::string_view key,
                                   const std::filesystem::path& machine = {});
// An empty value removes the key.
bool set_setting(std::string_view section, std::string_view key, std::string_view value,
                 const std::filesystem::path& machine = {});

// ---- Making, checking and restarting one -------------------------------------
// What a machine consists of is defined once, in the machine area: `ntsys init`
// and the first use of the default machine both come here.

struct InitOptions {
  std::string computer;         // empty: the machine directory's name in upper case
  std::string version = "4.0";  // CurrentVersion
  std::string build = "1381";   // CurrentBuildNumber
  std::optional<std::string> csd;  // CSDVersion as REG_SZ; none: no service pack
  std::optional<DWORD> csd_dword;  // CSDVersion as REG_DWORD
  UINT ansi_code_page = 1252;      // ACP and OEMCP of HKLM\SYSTEM\CurrentControlSet\Control\Nls\CodePage
  UINT oem_code_page = 437;
};

// The OEM code page Windows pairs with an ANSI code page (852 for 1250, 866
// for 1251, 437 for 1252, ... 932 for 932); 0 for one a machine cannot have.
UINT oem_partner(UINT ansi_code_page);
// The ANSI code pages a machine can have, in increasing order.
const std::vector<UINT>& ansi_code_pages();

// A machine's code pages as its registry names them; 1252 and 437 for a
// machine made before machines had them.
struct CodePages {
  UINT ansi = 1252;
  UINT oem = 437;
};
CodePages code_pages(const std::filesystem::path& machine = {});

// The computer name a new machine in `dir` gets when none is given.
std::string default_computer_name(const std::filesystem::path& dir);
// The computer name of a machine that `options` make in `dir`.
std::string computer_name_for(const std::filesystem::path& dir, const InitOptions& options);

// Makes a machine in `dir`: drive_c with C:\WINNT\system32 and TEMP, the
// registry store and its defaults, what the other areas' init hooks add (the
// serial ports' SERIALCOMM map), and last dosdevices (c:, z:), so that the
// directory is a machine only once everything else is in place. `dir` must not
// hold a machine. On failure `error` says what could not be made ("SerialComm:
// ..." for a hook).
bool create(const std::filesystem::path& dir, const InitOptions& options, std::string& error);
// Removes what a machine consists of (for a forced re-creation).
bool remove(const std::filesystem::path& dir, std::string& error);

// 0 when the machine at root() exists; without NT_ROOT the default machine is
// created here on first use. ERROR_PATH_NOT_FOUND after a one-time message on
// standard error when there is no machine and none could be made.
DWORD check();

// The file operations pending until the next restart (MoveFileExA with
// MOVEFILE_DELAY_UNTIL_REBOOT): a registry key the Session Manager keeps.
inline constexpr std::string_view kPendingKey =
    "SYSTEM\\CurrentControlSet\\Control\\Session Manager\\FileRenameOperations";

struct PendingOperation {
  std::string source;       // Windows path
  std::string destination;  // empty: delete
  bool replace = false;     // MOVEFILE_REPLACE_EXISTING was given
};
// In the order they were registered. `machine` defaults to root().
std::vector<PendingOperation> pending_operations(const std::filesystem::path& machine = {});

struct PendingResult {
  PendingOperation operation;
  DWORD error = 0;        // carrying it out
  DWORD clear_error = 0;  // removing it from the list: it would run again at the next restart
};

struct HookFailure {
  std::string hook;
  std::string problem;
};

struct RestartReport {
  std::vector<PendingResult> operations;  // in the order they ran
  DWORD volatile_error = 0;               // dropping the volatile keys
  std::vector<HookFailure> hook_failures;
  int carried_out() const;  // operations that worked
  int failures() const;     // every error above counted once
};

// A restart: the pending operations run in the order they were registered and
// are cleared, the volatile registry keys vanish, and the restart hooks run
// (devices are listed again). `machine` must be root(), whose drives the
// operations name. Every step runs even when an earlier one failed.
RestartReport restart(const std::filesystem::path& machine);

}  // namespace nt::machine
