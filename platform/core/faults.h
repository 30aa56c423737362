// Fault injection: NT_FAULTS="Name[#n]=code[,...]" makes the n-th call (1-based;
// without #n every call) of the named Win32 function fail with that error code.
// NT_FAULTS_TRACE=FILE appends one line "Name#n" per counted call, so a test can
// list every fault point of a run and then fail each one in turn.
//
// Every exported Win32 function checks once, at its entry, before it does any
// work (the entry macro of core/entry.h); platform code never calls exported
// functions internally, so the call numbers a test sees are the calls the
// program made.
#pragma once

#include <optional>
#include <string_view>

#include "windef.h"

namespace nt {

// Counts this call of `function`; returns the code to fail with when NT_FAULTS asks for it.
std::optional<DWORD> injected_fault(std::string_view function);

// For functions that report through SetLastError: on an injected fault sets the
// last error and returns true, and the caller returns its failure value.
bool fail_injected(std::string_view function);

// Re-reads NT_FAULTS (and NT_DEBUG) and resets every counter (tests inside one process).
void reset_faults();

}  // namespace nt
