// Local, global and heap memory all come from the C heap. Each block keeps its
// size in a header so LocalSize/HeapSize and LocalReAlloc work.
#include <cstdlib>
#include <cstring>

#include "core/faults.h"
#include "core/memory.h"
#include "nt/error.h"
#include "nt/memory.h"
#include "winerror.h"

namespace {

struct alignas(16) BlockHeader {
  SIZE_T size;
};

void* allocate(SIZE_T bytes, bool zero) {
  void* raw = zero ? std::calloc(1, sizeof(BlockHeader) + bytes) : std::malloc(sizeof(BlockHeader) + bytes);
  if (!raw) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  static_cast<BlockHeader*>(raw)->size = bytes;
  return static_cast<BlockHeader*>(raw) + 1;
}

BlockHeader* header_of(void* block) { return static_cast<BlockHeader*>(block) - 1; }

void* reallocate(void* block, SIZE_T bytes, bool zero) {
  if (!block) return allocate(bytes, zero);
  BlockHeader* old = header_of(block);
  SIZE_T old_size = old->size;
  void* raw = std::realloc(old, sizeof(BlockHeader) + bytes);
  if (!raw) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  BlockHeader* h = static_cast<BlockHeader*>(raw);
  h->size = bytes;
  if (zero && bytes > old_size) std::memset(reinterpret_cast<char*>(h + 1) + old_size, 0, bytes - old_size);
  return h + 1;
}

void release(void* block) {
  if (block) std::free(header_of(block));
}

// A fixed, non-null value: this platform has one heap.
HANDLE const process_heap = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(0x00150000));

}  // namespace

void* nt::local_alloc(size_t bytes) { return allocate(bytes, true); }

HLOCAL WINAPI LocalAlloc(UINT flags, SIZE_T bytes) {
  if (nt::fail_injected("LocalAlloc")) return nullptr;
  return allocate(bytes, (flags & LMEM_ZEROINIT) != 0);
}

HLOCAL WINAPI LocalReAlloc(HLOCAL mem, SIZE_T bytes, UINT flags) {
  if (nt::fail_injected("LocalReAlloc")) return nullptr;
  return reallocate(mem, bytes, (flags & LMEM_ZEROINIT) != 0);
}

HLOCAL WINAPI LocalFree(HLOCAL mem) {
  release(mem);
  return nullptr;
}

SIZE_T WINAPI LocalSize(HLOCAL mem) { return mem ? header_of(mem)->size : 0; }

HGLOBAL WINAPI GlobalAlloc(UINT flags, SIZE_T bytes) {
  if (nt::fail_injected("GlobalAlloc")) return nullptr;
  return allocate(bytes, (flags & GMEM_ZEROINIT) != 0);
}

HGLOBAL WINAPI GlobalFree(HGLOBAL mem) {
  release(mem);
  return nullptr;
}

HANDLE WINAPI GetProcessHeap(void) { return process_heap; }

LPVOID WINAPI HeapAlloc(HANDLE, DWORD flags, SIZE_T bytes) {
  if (nt::fail_injected("HeapAlloc")) return nullptr;
  return allocate(bytes, (flags & HEAP_ZERO_MEMORY) != 0);
}

LPVOID WINAPI HeapReAlloc(HANDLE, DWORD flags, LPVOID mem, SIZE_T bytes) {
  if (nt::fail_injected("HeapReAlloc")) return nullptr;
  return reallocate(mem, bytes, (flags & HEAP_ZERO_MEMORY) != 0);
}

BOOL WINAPI HeapFree(HANDLE, DWORD, LPVOID mem) {
  release(mem);
  return TRUE;
}

SIZE_T WINAPI HeapSize(HANDLE, DWORD, LPCVOID mem) {
  return mem ? header_of(const_cast<void*>(mem))->size : static_cast<SIZE_T>(-1);
}
