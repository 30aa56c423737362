// Local memory for the platform's own use: blocks that LocalFree and
// LocalSize accept (FormatMessage's allocated buffers), made without the
// fault injection that counts a program's own LocalAlloc calls.
#pragma once

#include <cstddef>

namespace nt {

// A zero-filled local block, or nullptr without memory.
void* local_alloc(size_t bytes);

}  // namespace nt
