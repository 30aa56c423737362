// libFuzzer: string table blocks (16 counted UTF-16 strings).
#include <cstddef>
#include <cstdint>

#include "resource/tables.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace nt::resource;
  Bytes block(data, size);
  // Index 16 is one past the sixteen strings of a block, so an out-of-range index is tried as
  // well.
  for (unsigned i = 0; i < 17; ++i) {
    auto ref = string_in_block(block, i);
    if (ref) block.utf16(ref->offset, ref->length);
  }
  return 0;
}
