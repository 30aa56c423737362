// ntsys restart: what a restart of the machine does to it: the pending file
// operations run in order, volatile registry keys vanish, devices are listed
// again.
#include <cstdio>

#include "ntsys.h"
#include "sys/machine.h"
#include "winerror.h"

namespace ntsys {

// Runs the machine's restart and turns the report it returns into output lines and an exit code.
// The checks go from cheap to costly: arguments, then a machine to work on, then Administrators,
// and nt::machine::restart is reached only when all three pass. Completed operations are printed
// on standard output and failures on standard error, so the two streams together tell what became
// of each operation.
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
  nt::machine::RestartReport report = nt::machine::restart(machine);
  // Clearing an operation and carrying it out fail independently, so one entry can print two
  // lines. An empty destination marks a deletion, which picks both the verb and whether " to "
  // appears.
  for (const nt::machine::PendingResult& r : report.operations) {
    const nt::machine::PendingOperation& op = r.operation;
    if (r.clear_error)
      std::fprintf(stderr, "ntsys restart: cannot clear the pending operation on %s: %s\n", op.source.c_str(),
                   system_message(r.clear_error).c_str());
    if (r.error)
      std::fprintf(stderr, "ntsys restart: cannot %s %s%s%s: %s\n", op.destination.empty() ? "delete" : "rename",
                   op.source.c_str(), op.destination.empty() ? "" : " to ", op.destination.c_str(),
                   error_text(r.error).c_str());
    else if (op.destination.empty())
      std::printf("Deleted %s\n", op.source.c_str());
    else
      std::printf("Renamed %s to %s\n", op.source.c_str(), op.destination.c_str());
  }
  if (report.volatile_error)
    std::fprintf(stderr, "ntsys restart: cannot drop the volatile registry keys: %s\n",
                 system_message(report.volatile_error).c_str());
  for (const nt::machine::HookFailure& f : report.hook_failures)
    std::fprintf(stderr, "ntsys restart: %s: %s\n", f.hook.c_str(), f.problem.c_str());
  // Three successes and one failure give "3 pending file operations carried out, 1 failed" and
  // exit code 1; a single success drops the plural s.
  int done = report.carried_out(), failed = report.failures();
  std::printf("Restarted; %d pending file operation%s carried out%s.\n", done, done == 1 ? "" : "s",
              failed ? (", " + std::to_string(failed) + " failed").c_str() : "");
  return failed ? 1 : 0;
}

}  // namespace ntsys
