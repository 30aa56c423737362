/* Kernel object handles shared by every area (files, finds, tokens, ports, processes, events). */
#pragma once
#include "../windef.h"

#define DUPLICATE_CLOSE_SOURCE 0x00000001
#define DUPLICATE_SAME_ACCESS 0x00000002

NT_BEGIN_DECLS
BOOL WINAPI CloseHandle(HANDLE hObject);
NT_END_DECLS
