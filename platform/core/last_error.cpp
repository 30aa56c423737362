/*
 * Keeps one error code per thread, initially 0, so threads do not overwrite each other's.
 */
#include "nt/error.h"

namespace {
thread_local DWORD last_error = 0;
}

DWORD WINAPI GetLastError(void) { return last_error; }
void WINAPI SetLastError(DWORD code) { last_error = code; }
