// ntsys restart: what a restart of the machine does to it: the pending file
// operations run in order, volatile registry keys vanish, devices are listed
// again.
#include <cstdio>

#include <windows.h>

#include "ntsys.h"
#include "sys/files.h"
#include "sys/registry.h"

namespace ntsys {

int run_restart(const Args& args) {
  if (wants_help(args)) {
    std::fputs(
        "Usage: ntsys restart\n"
        "Restarts the machine: carries out the file operations pending until the next\n"
        "restart (renames and deletions, in the order they were registered) and clears\n"
        "them, and drops the volatile registry keys. A failing operation is reported and\n"
        "the others still run; the exit code is then 1. Administrators only.\n",
        stdout);
    return 0;
  }
  if (!args.empty()) return usage_error("restart", "unknown argument \"" + args[0] + "\"");
  std::filesystem::path machine;
  if (!require_machine("restart", machine)) return 1;
  if (!require_administrator("restart")) return 1;
  int failed = 0, done = 0;
  for (const nt::file::PendingOperation& op : nt::file::pending_operations(machine)) {
    DWORD e = nt::file::run_pending_operation(op);
    // The operation is gone after a restart whether it worked or not. One
    // that stays registered would run again at the next restart: say so.
    if (!nt::registry::delete_value(nt::file::kPendingKey, op.source, machine) &&
        nt::registry::store_error() != ERROR_FILE_NOT_FOUND) {
      ++failed;
      std::fprintf(stderr, "ntsys restart: cannot clear the pending operation on %s: %s\n", op.source.c_str(),
                   system_message(nt::registry::store_error()).c_str());
    }
    if (e) {
      ++failed;
      std::fprintf(stderr, "ntsys restart: cannot %s %s%s%s: %s\n", op.destination.empty() ? "delete" : "rename",
                   op.source.c_str(), op.destination.empty() ? "" : " to ", op.destination.c_str(),
                   error_text(e).c_str());
      continue;
    }
    ++done;
    if (op.destination.empty()) std::printf("Deleted %s\n", op.source.c_str());
    else std::printf("Renamed %s to %s\n", op.source.c_str(), op.destination.c_str());
  }
  if (!nt::registry::drop_volatile(machine)) {
    ++failed;
    std::fprintf(stderr, "ntsys restart: cannot drop the volatile registry keys: %s\n",
                 system_message(nt::registry::store_error()).c_str());
  }
  std::string problem;
  for (const MachineHook& hook : restart_hooks())
    if (!hook.run(machine, problem)) {
      ++failed;
      std::fprintf(stderr, "ntsys restart: %s: %s\n", hook.name, problem.c_str());
    }
  std::printf("Restarted; %d pending file operation%s carried out%s.\n", done, done == 1 ? "" : "s",
              failed ? (", " + std::to_string(failed) + " failed").c_str() : "");
  return failed ? 1 : 0;
}

}  // namespace ntsys
