// libFuzzer: PE headers, the section table and the resource directory tree.
#include <cstddef>
#include <cstdint>

#include "resource/pe_image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace nt::resource;
  Bytes file(data, size);
  PeImage image;
  if (parse_pe(file, image) != 0) return 0;
  for (const ResourceEntry& e : image.resources) {
    volatile uint8_t sink = e.data.empty() ? 0 : e.data.front() ^ e.data.back();
    (void)sink;
  }
  for (const PeDirectory& d : image.directories) rva_to_offset(image, file, d.rva, d.size);
  return 0;
}
