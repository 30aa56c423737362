/*
 * Finds one of a block's 16 strings by stepping over the length-prefixed ones before it, returning
 * its offset and length in UTF-16 units without copying.
 */
#include "resource/tables.h"

namespace nt::resource {

std::optional<StringRef> string_in_block(Bytes block, unsigned index) {
  if (index > 15) return std::nullopt;
  size_t at = 0;
  for (unsigned i = 0;; ++i) {
    auto length = block.u16(at);
    if (!length || !block.has(at + 2, static_cast<size_t>(*length) * 2)) return std::nullopt;
    if (i == index) return StringRef{at + 2, *length};
    at += 2 + static_cast<size_t>(*length) * 2;
  }
}

}  // namespace nt::resource
