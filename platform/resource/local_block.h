// Blocks that LocalFree releases, for FORMAT_MESSAGE_ALLOCATE_BUFFER.
#pragma once

#include <cstddef>

namespace nt::resource {

// Zero-filled; nullptr when memory is short.
void* local_block(size_t bytes);

}  // namespace nt::resource
