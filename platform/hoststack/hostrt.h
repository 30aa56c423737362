// The host runtime library (MemoryAllocate, MemoryFree) as the host sees it.
#pragma once

#include <hostpd.h>

namespace nt::hostrt {
// Blocks handed out by MemoryAllocate and not yet given back.
long live_blocks();
}  // namespace nt::hostrt
