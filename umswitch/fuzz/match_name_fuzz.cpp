// match_name over arbitrary patterns and names (16-bit code units).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "parse_args.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  size_t split = data[0];
  ++data;
  --size;
  std::vector<WCHAR> units;
  for (size_t i = 0; i + 1 < size; i += 2) units.push_back(static_cast<WCHAR>(data[i] | data[i + 1] << 8));
  // The first byte gives the pattern's length in units, cut to what there is: 01 2A 00 61 00 makes
  // the pattern "*" and the name "a".
  if (split > units.size()) split = units.size();
  std::vector<WCHAR> pattern(units.begin(), units.begin() + static_cast<std::ptrdiff_t>(split));
  std::vector<WCHAR> name(units.begin() + static_cast<std::ptrdiff_t>(split), units.end());
  pattern.push_back(0);
  name.push_back(0);
  // The units may contain zeros, so the length that counts runs to the first one. It is taken
  // before match_name rewrites the buffer.
  size_t length = 0;
  while (name[length]) ++length;
  match_name(pattern.data(), name.data());
  // Normalising only ever shortens the name in place.
  size_t after = 0;
  while (name[after]) ++after;
  if (after > length) __builtin_trap();
  return 0;
}
