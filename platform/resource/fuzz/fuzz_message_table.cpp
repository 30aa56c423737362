// libFuzzer: message table lookups (MESSAGE_RESOURCE_DATA, 8- and 16-bit entries).
#include <cstddef>
#include <cstdint>
#include <string>

#include "resource/tables.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace nt::resource;
  Bytes table(data, size);
  std::u16string text;
  // Every id a block names at its ends, and a few around them.
  auto blocks = table.u32(0);
  uint32_t count = blocks ? *blocks : 0;
  for (uint32_t b = 0; b < count && b < 64; ++b) {
    auto low = table.u32(4 + b * 12), high = table.u32(8 + b * 12);
    if (!low || !high) break;
    for (uint32_t id : {*low, *high, *low + 1, *high - 1, (*low + *high) / 2}) find_message(table, id, text);
  }
  find_message(table, 0, text);
  find_message(table, 0xFFFFFFFFu, text);
  return 0;
}
