// PE (portable executable) files: the DOS header, the PE file header, the
// 32- or 64-bit optional header with its data directories, the section table
// and the resource directory tree (type / name / language).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "resource/resource_set.h"

namespace nt::resource {

struct PeSection {
  std::string name;
  uint32_t virtual_size = 0;
  uint32_t virtual_address = 0;
  uint32_t raw_size = 0;
  uint32_t raw_offset = 0;
  uint32_t characteristics = 0;
};

struct PeDirectory {
  uint32_t rva = 0;
  uint32_t size = 0;
};

struct PeImage {
  uint16_t machine = 0;
  uint16_t characteristics = 0;
  uint32_t timestamp = 0;
  bool pe32plus = false;
  uint32_t entry_point = 0;
  uint64_t image_base = 0;
  uint16_t subsystem = 0;
  std::vector<PeSection> sections;
  std::vector<PeDirectory> directories;
  ResourceList resources;
};

inline constexpr int kDirectoryExport = 0;
inline constexpr int kDirectoryImport = 1;
inline constexpr int kDirectoryResource = 2;

// Parses the headers and the resource tree of a PE file. Resource data spans
// point into `file`. Returns 0, or ERROR_BAD_EXE_FORMAT for anything that is
// not a well-formed image (bad signatures, tables outside the file, a
// resource tree with loops, wrong depth or entries outside its section).
DWORD parse_pe(Bytes file, PeImage& out);

// The file offset of `size` bytes at `rva`, when they lie in one section's raw data.
std::optional<size_t> rva_to_offset(const PeImage& image, Bytes file, uint32_t rva, uint32_t size);

}  // namespace nt::resource
