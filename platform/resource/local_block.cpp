#include "resource/local_block.h"

#include <cstdlib>

#include "windef.h"

namespace nt::resource {

// The layout of core/memory.cpp's blocks (a 16-byte header holding the size),
// so LocalFree and LocalSize work on them. LocalAlloc itself is not called:
// fault injection counts only the program's own LocalAlloc calls.
namespace {
struct alignas(16) BlockHeader {
  SIZE_T size;
};
}  // namespace

void* local_block(size_t bytes) {
  void* raw = std::calloc(1, sizeof(BlockHeader) + bytes);
  if (!raw) return nullptr;
  static_cast<BlockHeader*>(raw)->size = bytes;
  return static_cast<BlockHeader*>(raw) + 1;
}

}  // namespace nt::resource
