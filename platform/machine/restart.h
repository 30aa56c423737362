// A restart of the machine: the file operations pending until the next restart
// run in the order they were registered and are cleared, the volatile registry
// keys vanish, and the restart hooks run (devices are listed again). The list
// of pending operations is the machine's (a registry key the Session Manager
// keeps); carrying one out on the drives is the file area's, which registers
// how at start-up.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "windef.h"

namespace nt::machine {

inline constexpr std::string_view kPendingKey =
    "SYSTEM\\CurrentControlSet\\Control\\Session Manager\\FileRenameOperations";

struct PendingOperation {
  std::string source;       // Windows path
  std::string destination;  // empty: delete
  bool replace = false;     // MOVEFILE_REPLACE_EXISTING was given
};
// In the order they were registered.
std::vector<PendingOperation> pending_operations(const std::filesystem::path& machine = {});

// Carries out one operation on the drives of the machine at root(): ERROR_SUCCESS or a Win32 code.
using PendingRunner = DWORD (*)(const PendingOperation& operation);
void set_pending_runner(PendingRunner runner);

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

// Restarts the machine in `machine` (which must be root(), whose drives the
// operations name). Every step runs even when an earlier one failed.
RestartReport restart(const std::filesystem::path& machine);

}  // namespace nt::machine
