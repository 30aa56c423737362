// libFuzzer: the .res parser and the resource lookup over what it found.
#include <cstddef>
#include <cstdint>

#include "resource/resource_set.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace nt::resource;
  ResourceList list;
  if (parse_res(Bytes(data, size), list) != 0) return 0;
  for (const ResourceEntry& e : list) {
    const ResourceEntry* found = nullptr;
    find_resource(list, e.type, e.name, e.language, &found);
    find_resource(list, e.type, e.name, 0, &found);
    volatile uint8_t sink = e.data.empty() ? 0 : e.data.back();
    (void)sink;
  }
  return 0;
}
