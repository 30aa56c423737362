/* Kernel object handles shared by every area (files, finds, tokens, ports,
   processes, events), and waiting on them. */
#pragma once
#include "../windef.h"

#define DUPLICATE_CLOSE_SOURCE 0x00000001
#define DUPLICATE_SAME_ACCESS 0x00000002

#define WAIT_OBJECT_0 0x00000000L
#define WAIT_ABANDONED 0x00000080L
#ifndef WAIT_TIMEOUT
#define WAIT_TIMEOUT 258L
#endif
#define WAIT_FAILED ((DWORD)0xFFFFFFFF)

#define STATUS_PENDING ((DWORD)0x00000103L)

NT_BEGIN_DECLS
BOOL WINAPI CloseHandle(HANDLE hObject);
/* Every handle can be waited on; what "signalled" means is the object's own
   (a process has ended, a device has no write pending, ...). */
DWORD WINAPI WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds);
NT_END_DECLS
