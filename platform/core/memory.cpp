// Local, global and heap memory all come from the C heap. Each block keeps its
// size in a header so LocalSize/HeapSize and LocalReAlloc work.
#include <cstdlib>
#include <cstring>

#include "core/entry.h"
#include "core/memory.h"
#include "nt/error.h"
#include "nt/memory.h"
#include "winerror.h"

NT_DEBUG_CHANNEL(core);

namespace {

// The alignment pads the header to 16 bytes, so the caller's pointer behind it is as aligned as
// the raw block from malloc.
struct alignas(16) BlockHeader {
  SIZE_T size;
};

// Returns the address just after the header. A request for 0 bytes still yields a non-null block,
// with size 0.
void* allocate(SIZE_T bytes, bool zero) {
  void* raw = zero ? std::calloc(1, sizeof(BlockHeader) + bytes) : std::malloc(sizeof(BlockHeader) + bytes);
  if (!raw) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  static_cast<BlockHeader*>(raw)->size = bytes;
  return static_cast<BlockHeader*>(raw) + 1;
}

// Valid only for pointers that allocate or reallocate returned; callers test for null first.
BlockHeader* header_of(void* block) { return static_cast<BlockHeader*>(block) - 1; }

// A null block makes this a plain allocation. On failure the old block stays valid with its old
// size and still belongs to the caller.
void* reallocate(void* block, SIZE_T bytes, bool zero) {
  if (!block) return allocate(bytes, zero);
  BlockHeader* old = header_of(block);
  // Read before realloc, which may move the block and free the old header.
  SIZE_T old_size = old->size;
  void* raw = std::realloc(old, sizeof(BlockHeader) + bytes);
  if (!raw) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  BlockHeader* h = static_cast<BlockHeader*>(raw);
  h->size = bytes;
  // Growing from 100 to 160 bytes clears the 60 bytes from offset 100; shrinking clears nothing.
  if (zero && bytes > old_size) std::memset(reinterpret_cast<char*>(h + 1) + old_size, 0, bytes - old_size);
  return h + 1;
}

void release(void* block) {
  if (block) std::free(header_of(block));
}

// A fixed, non-null value: this platform has one heap.
HANDLE const process_heap = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(0x00150000));

}  // namespace

// Bypasses the entry macros, so platform code can allocate without being counted as a program
// call. The block is zeroed and has the usual header, so LocalFree accepts it.
void* nt::local_alloc(size_t bytes) { return allocate(bytes, true); }

HLOCAL WINAPI LocalAlloc(UINT flags, SIZE_T bytes) {
  NT_ENTRY(nullptr, flags, bytes);
  return NT_RESULT(allocate(bytes, (flags & LMEM_ZEROINIT) != 0));
}

HLOCAL WINAPI LocalReAlloc(HLOCAL mem, SIZE_T bytes, UINT flags) {
  NT_ENTRY(nullptr, mem, bytes, flags);
  return NT_RESULT(reallocate(mem, bytes, (flags & LMEM_ZEROINIT) != 0));
}

HLOCAL WINAPI LocalFree(HLOCAL mem) {
  // Trace only: no fault is injected into a release, and the null result reports success. Null is
  // accepted and does nothing.
  NT_ENTRY_TRACE(mem);
  release(mem);
  return NT_RESULT(nullptr);
}

SIZE_T WINAPI LocalSize(HLOCAL mem) {
  NT_ENTRY(0, mem);
  return NT_RESULT(mem ? header_of(mem)->size : 0);
}

HGLOBAL WINAPI GlobalAlloc(UINT flags, SIZE_T bytes) {
  NT_ENTRY(nullptr, flags, bytes);
  return NT_RESULT(allocate(bytes, (flags & GMEM_ZEROINIT) != 0));
}

HGLOBAL WINAPI GlobalFree(HGLOBAL mem) {
  NT_ENTRY_TRACE(mem);
  release(mem);
  return NT_RESULT(nullptr);
}

HANDLE WINAPI GetProcessHeap(void) {
  NT_ENTRY_TRACE();
  return NT_RESULT(process_heap);
}

LPVOID WINAPI HeapAlloc(HANDLE heap, DWORD flags, SIZE_T bytes) {
  NT_ENTRY(nullptr, heap, flags, bytes);
  // The heap handle is used for the trace only; the memory comes from the same allocator as local
  // and global blocks.
  return NT_RESULT(allocate(bytes, (flags & HEAP_ZERO_MEMORY) != 0));
}

LPVOID WINAPI HeapReAlloc(HANDLE heap, DWORD flags, LPVOID mem, SIZE_T bytes) {
  NT_ENTRY(nullptr, heap, flags, mem, bytes);
  return NT_RESULT(reallocate(mem, bytes, (flags & HEAP_ZERO_MEMORY) != 0));
}

BOOL WINAPI HeapFree(HANDLE heap, DWORD flags, LPVOID mem) {
  NT_ENTRY_TRACE(heap, flags, mem);
  release(mem);
  return NT_RESULT(TRUE);
}

SIZE_T WINAPI HeapSize(HANDLE heap, DWORD flags, LPCVOID mem) {
  NT_ENTRY(static_cast<SIZE_T>(-1), heap, flags, mem);
  // Failure is -1 rather than 0, because 0 is the true size of an empty block.
  return NT_RESULT(mem ? header_of(const_cast<void*>(mem))->size : static_cast<SIZE_T>(-1));
}
