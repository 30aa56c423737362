// The machine area's side of a restart that other platform areas use: carrying
// out one pending operation on the drives is the file area's, which registers
// how at start-up. The restart itself and the list of pending operations are
// declared in sys/machine.h.
#pragma once

#include "sys/machine.h"
#include "windef.h"

namespace nt::machine {

// Carries out one operation on the drives of the machine at root(): ERROR_SUCCESS or a Win32 code.
using PendingRunner = DWORD (*)(const PendingOperation& operation);
void set_pending_runner(PendingRunner runner);

}  // namespace nt::machine
