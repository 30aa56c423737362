/* Synchronisation objects (kernel32): mutexes. A named mutex is shared by every
   process of the machine that opens the same name, as on Windows; waiting on
   it is WaitForSingleObject (nt/handle.h). */
#pragma once
#include "../windef.h"

NT_BEGIN_DECLS
HANDLE WINAPI CreateMutexA(LPSECURITY_ATTRIBUTES lpMutexAttributes, BOOL bInitialOwner, LPCSTR lpName);
BOOL WINAPI ReleaseMutex(HANDLE hMutex);
NT_END_DECLS
