/*
 * Suspends the registered display while another program uses the terminal and resumes it
 * afterwards. The lent flag pairs the calls: a second lend returns false, and a reclaim without a
 * lend does nothing.
 */
#include "user/terminal_owner.h"

#include "user/dialog_internal.h"

namespace nt::user {
namespace {
Display* owner = nullptr;
bool lent = false;
}  // namespace

void set_terminal_owner(Display* display) { owner = display; }

bool lend_terminal() {
  if (!owner || lent) return false;
  owner->suspend();
  lent = true;
  return true;
}

void reclaim_terminal() {
  if (!owner || !lent) return;
  lent = false;
  owner->resume();
}

}  // namespace nt::user
