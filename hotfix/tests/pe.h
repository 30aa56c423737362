// Small executable images built by the tests themselves: a DOS header whose
// field at 0x3C gives the offset of the "PE\0\0" signature, then a file
// header with a chosen link time stamp. Kernels carry the symbol file path of
// their debug data at a chosen offset.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace hftest {

inline void put_le32(std::string& bytes, size_t offset, uint32_t value) {
  if (bytes.size() < offset + 4) bytes.resize(offset + 4, '\0');
  for (int i = 0; i < 4; ++i) bytes[offset + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

// An image of `size` bytes (at least the headers) linked at `stamp`.
inline std::string pe_image(uint32_t stamp, size_t size = 1024, uint32_t header_offset = 0x80) {
  std::string bytes(size, '\0');
  bytes[0] = 'M';
  bytes[1] = 'Z';
  put_le32(bytes, 0x3C, header_offset);
  if (bytes.size() < header_offset + 24) bytes.resize(header_offset + 24, '\0');
  bytes.replace(header_offset, 4, std::string("PE\0\0", 4));
  bytes[header_offset + 4] = 0x4C;  // machine: i386
  bytes[header_offset + 5] = 0x01;
  bytes[header_offset + 6] = 0x01;  // one section
  put_le32(bytes, header_offset + 8, stamp);
  return bytes;
}

// A kernel image whose debug data names `symbol_path` (written with its NUL
// unless `terminated` is false) at `path_offset`.
inline std::string kernel_image(uint32_t stamp, std::string_view symbol_path, size_t path_offset,
                                size_t size = 4096, bool terminated = true) {
  std::string bytes = pe_image(stamp, size);
  size_t end = path_offset + symbol_path.size() + (terminated ? 1 : 0);
  if (bytes.size() < end) bytes.resize(end, '\0');
  bytes.replace(path_offset, symbol_path.size(), symbol_path);
  if (terminated) bytes[path_offset + symbol_path.size()] = '\0';
  return bytes;
}

inline constexpr std::string_view kMpSymbols = "symbols\\exe\\ntkrnlmp.dbg";
inline constexpr std::string_view kUpSymbols = "symbols\\exe\\ntoskrnl.dbg";

}  // namespace hftest
