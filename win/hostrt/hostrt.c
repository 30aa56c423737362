/* HOSTRT.dll for Windows: the host runtime that protocol drivers import,
   MemoryAllocate and MemoryFree over the process heap. */
#include <windows.h>

#include "hostpd.h"

NTSTATUS MemoryAllocate(ULONG Size, PVOID *Block) {
  PVOID block = HeapAlloc(GetProcessHeap(), 0, Size == 0 ? 1 : Size);
  if (block == NULL) return STATUS_NO_MEMORY;
  *Block = block;
  return STATUS_SUCCESS;
}

NTSTATUS MemoryFree(PVOID Block) {
  if (Block != NULL && !HeapFree(GetProcessHeap(), 0, Block)) return STATUS_INVALID_PARAMETER;
  return STATUS_SUCCESS;
}
