// The host runtime library that protocol drivers import: MemoryAllocate and
// MemoryFree over the C heap. Allocation failures are injectable by name
// (NT_FAULTS="MemoryAllocate#n=0xC0000017") and the count of live blocks lets
// tests see that a driver gives back everything it took.
#include <atomic>
#include <cstdlib>

#include "core/entry.h"
#include "sys/hoststack.h"

NT_DEBUG_CHANNEL(hoststack);

namespace {
std::atomic<long> live_blocks{0};
}

extern "C" NTSTATUS MemoryAllocate(ULONG Size, PVOID* Block) {
  NT_ENTRY_STATUS(Size, Block);
  void* block = std::malloc(Size == 0 ? 1 : Size);
  if (!block) return NT_RESULT(STATUS_NO_MEMORY);
  live_blocks.fetch_add(1, std::memory_order_relaxed);
  *Block = block;
  return NT_RESULT(STATUS_SUCCESS);
}

extern "C" NTSTATUS MemoryFree(PVOID Block) {
  NT_ENTRY_STATUS(Block);
  if (Block) {
    live_blocks.fetch_sub(1, std::memory_order_relaxed);
    std::free(Block);
  }
  return NT_RESULT(STATUS_SUCCESS);
}

namespace nt::hostrt {
long live_blocks() { return ::live_blocks.load(std::memory_order_relaxed); }
}  // namespace nt::hostrt
