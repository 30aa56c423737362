#include "machine/restart.h"

#include "core/machine.h"
#include "core/text.h"
#include "machine/hooks.h"
#include "registry/internal.h"
#include "winerror.h"

namespace fs = std::filesystem;

namespace nt::machine {
namespace {

PendingRunner pending_runner = nullptr;

}  // namespace

std::vector<PendingOperation> pending_operations(const fs::path& machine) {
  std::vector<PendingOperation> out;
  for (const nt::registry::Value& v : nt::registry::values(kPendingKey, machine)) {
    PendingOperation op;
    op.source = v.name;
    // "!" before the destination: MOVEFILE_REPLACE_EXISTING was given.
    op.destination = utf8_from_utf16le(v.data);
    if (!op.destination.empty() && op.destination[0] == '!') {
      op.replace = true;
      op.destination.erase(0, 1);
    }
    out.push_back(std::move(op));
  }
  return out;
}

void set_pending_runner(PendingRunner runner) { pending_runner = runner; }

int RestartReport::carried_out() const {
  int done = 0;
  for (const PendingResult& r : operations) done += r.error == ERROR_SUCCESS;
  return done;
}

int RestartReport::failures() const {
  int failed = volatile_error != ERROR_SUCCESS ? 1 : 0;
  for (const PendingResult& r : operations) failed += (r.error != ERROR_SUCCESS) + (r.clear_error != ERROR_SUCCESS);
  return failed + static_cast<int>(hook_failures.size());
}

RestartReport restart(const fs::path& machine) {
  RestartReport report;
  for (PendingOperation& op : pending_operations(machine)) {
    PendingResult result;
    result.operation = std::move(op);
    if (!pending_runner) {
      // Nothing here knows how to carry it out: it stays for a restart that does.
      result.error = ERROR_NOT_SUPPORTED;
      report.operations.push_back(std::move(result));
      continue;
    }
    result.error = pending_runner(result.operation);
    // The operation is gone after a restart whether it worked or not. One
    // that stays registered would run again at the next restart.
    if (!nt::registry::delete_value(kPendingKey, result.operation.source, machine) &&
        nt::registry::store_error() != ERROR_FILE_NOT_FOUND)
      result.clear_error = static_cast<DWORD>(nt::registry::store_error());
    report.operations.push_back(std::move(result));
  }
  if (!nt::registry::drop_volatile(machine)) report.volatile_error = static_cast<DWORD>(nt::registry::store_error());
  for (const Hook& hook : restart_hooks()) {
    std::string problem;
    if (!hook.run(machine, problem)) report.hook_failures.push_back({hook.name, problem});
  }
  return report;
}

}  // namespace nt::machine
