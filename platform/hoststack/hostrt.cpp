// The host runtime library that protocol drivers import: MemoryAllocate and
// MemoryFree over the C heap. Allocation failures are injectable by name
// (NT_FAULTS="MemoryAllocate#n=0xC0000017") and the count of live blocks lets
// tests see that a driver gives back everything it took.
#include <atomic>
#include <cstdlib>

#include "core/faults.h"
#include "sys/hoststack.h"

namespace {
std::atomic<long> live_blocks{0};
}

extern "C" NTSTATUS MemoryAllocate(ULONG Size, PVOID* Block) {
  if (auto code = nt::injected_fault("MemoryAllocate")) return static_cast<NTSTATUS>(*code);
  void* block = std::malloc(Size == 0 ? 1 : Size);
  if (!block) return STATUS_NO_MEMORY;
  live_blocks.fetch_add(1, std::memory_order_relaxed);
  *Block = block;
  return STATUS_SUCCESS;
}

extern "C" NTSTATUS MemoryFree(PVOID Block) {
  if (auto code = nt::injected_fault("MemoryFree")) return static_cast<NTSTATUS>(*code);
  if (Block) {
    live_blocks.fetch_sub(1, std::memory_order_relaxed);
    std::free(Block);
  }
  return STATUS_SUCCESS;
}

namespace nt::hostrt {
long live_blocks() { return ::live_blocks.load(std::memory_order_relaxed); }
}  // namespace nt::hostrt
