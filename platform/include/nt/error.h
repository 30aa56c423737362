/* Per-thread last-error value. */
#pragma once
#include "../windef.h"

/* Lets a caller read or preset its thread's failure code. */
NT_BEGIN_DECLS
DWORD WINAPI GetLastError(void);
void WINAPI SetLastError(DWORD dwErrCode);
NT_END_DECLS
