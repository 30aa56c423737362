/*
 * Turns the bytes of a PE file into a PeImage with headers, sections and a flat resource list.
 * parse_pe reads the headers in file order, since each one gives the place or size of the next,
 * and fills the section table before rva_to_offset can map addresses with it. TreeWalk then
 * descends type, name and language and adds one entry per leaf. The bytes are not copied, so the
 * file buffer must outlive the resource list.
 */
#include "resource/pe_image.h"

#include <algorithm>

#include "winerror.h"

namespace nt::resource {
namespace {

constexpr uint32_t kHighBit = 0x80000000u;
// Bounds the work a crafted tree can cause (entries shared between directories).
constexpr size_t kMaxTreeEntries = 1u << 16;

struct TreeWalk {
  const PeImage& image;
  Bytes file;
  Bytes tree;  // the resource section from the root directory on
  ResourceList& out;
  size_t visited = 0;
  // Offsets of the directories on the current path, one for each of the levels 0 to 2.
  uint32_t parents[3] = {};

  bool read_id(uint32_t field, ResourceId& id) {
    // With the high bit set, the rest is an offset from the tree root to a length in UTF-16 units
    // followed by the characters. Otherwise the field is the number itself and must fit 16 bits.
    if (field & kHighBit) {
      size_t at = field & ~kHighBit;
      auto length = tree.u16(at);
      if (!length) return false;
      auto name = tree.utf16(at + 2, *length);
      if (!name) return false;
      id = ResourceId::of(std::move(*name));
      return true;
    }
    if (field > 0xFFFF) return false;
    id = ResourceId::of(static_cast<uint16_t>(field));
    return true;
  }

  bool walk(uint32_t dir, int level, const ResourceId* ids) {
    for (int i = 0; i < level; ++i)
      if (parents[i] == dir) return false;  // a loop back to an enclosing directory
    // Only enclosing directories count as a loop. Siblings may share a subdirectory, and the
    // visited limit bounds what that sharing can cost.
    parents[level] = dir;
    auto named = tree.u16(dir + 12), numbered = tree.u16(dir + 14);
    if (!named || !numbered) return false;
    size_t count = static_cast<size_t>(*named) + *numbered;
    // The entries start after the 16-byte directory header and take 8 bytes each. This check is
    // what allows the unchecked reads in the loop.
    if (!tree.has(dir + 16, count * 8)) return false;
    for (size_t i = 0; i < count; ++i) {
      if (++visited > kMaxTreeEntries) return false;
      size_t entry = dir + 16 + i * 8;
      uint32_t name_field = *tree.u32(entry), target = *tree.u32(entry + 4);
      ResourceId path[3];
      for (int k = 0; k < level; ++k) path[k] = ids[k];
      if (!read_id(name_field, path[level])) return false;
      if (level < 2) {
        if (!(target & kHighBit)) return false;
        if (!walk(target & ~kHighBit, level + 1, path)) return false;
        continue;
      }
      // A leaf must sit at exactly the third level, and its id is a language, so a string is
      // refused.
      if ((target & kHighBit) || !path[2].is_number) return false;
      auto rva = tree.u32(target), size = tree.u32(target + 4);
      if (!rva || !size) return false;
      // The data address is relative to the image, not to the tree, so the data may lie in a
      // different section.
      auto offset = rva_to_offset(image, file, *rva, *size);
      if (!offset) return false;
      out.push_back(ResourceEntry{path[0], path[1], path[2].number, file.span().subspan(*offset, *size)});
    }
    return true;
  }
};

}  // namespace

std::optional<size_t> rva_to_offset(const PeImage& image, Bytes file, uint32_t rva, uint32_t size) {
  for (const PeSection& s : image.sections) {
    // Either size may be the larger one, so an address counts as inside the section if either
    // covers it; the raw size alone decides below whether the file holds the bytes.
    uint64_t extent = std::max(s.virtual_size, s.raw_size);
    if (rva < s.virtual_address || rva - s.virtual_address >= extent) continue;
    uint64_t within = rva - s.virtual_address;
    // For a section at 0x1000 with raw size 0x400 and raw offset 0x600, address 0x1100 gives 0x100
    // within and file offset 0x700. Asking for 0x20 bytes at 0x13F0 ends at 0x410 and fails. The
    // 64-bit sums cannot wrap.
    if (within + size > s.raw_size) return std::nullopt;
    uint64_t offset = s.raw_offset + within;
    if (!file.has(offset, size)) return std::nullopt;
    return static_cast<size_t>(offset);
  }
  return std::nullopt;
}

DWORD parse_pe(Bytes file, PeImage& out) {
  out = PeImage{};
  if (file.u16(0) != 0x5A4D) return ERROR_BAD_EXE_FORMAT;  // "MZ"
  auto lfanew = file.u32(0x3C);
  if (!lfanew || file.u32(*lfanew) != 0x00004550u) return ERROR_BAD_EXE_FORMAT;  // "PE\0\0"
  size_t fh = *lfanew + 4;
  if (!file.has(fh, 20)) return ERROR_BAD_EXE_FORMAT;
  out.machine = *file.u16(fh);
  uint16_t sections = *file.u16(fh + 2);
  out.timestamp = *file.u32(fh + 4);
  uint16_t optional_size = *file.u16(fh + 16);
  out.characteristics = *file.u16(fh + 18);
  size_t oh = fh + 20;
  auto optional = file.sub(oh, optional_size);
  if (!optional) return ERROR_BAD_EXE_FORMAT;
  auto magic = optional->u16(0);
  if (magic == 0x10B) {
    out.pe32plus = false;
  } else if (magic == 0x20B) {
    out.pe32plus = true;
  } else {
    return ERROR_BAD_EXE_FORMAT;
  }
  // The 64-bit header has wider fields before the directory count, which moves it from 92 to 108;
  // the directories follow 4 bytes later.
  size_t count_at = out.pe32plus ? 108 : 92;
  auto entry = optional->u32(16);
  auto subsystem = optional->u16(68);
  auto directory_count = optional->u32(count_at);
  if (!entry || !subsystem || !directory_count) return ERROR_BAD_EXE_FORMAT;
  out.entry_point = *entry;
  out.subsystem = *subsystem;
  // Needs no check of its own: the subsystem read at 68 succeeded, so the header reaches past both
  // positions.
  out.image_base = out.pe32plus ? *optional->u64(24) : *optional->u32(28);
  uint32_t dirs = std::min<uint32_t>(*directory_count, 16);
  for (uint32_t i = 0; i < dirs; ++i) {
    auto rva = optional->u32(count_at + 4 + i * 8), size = optional->u32(count_at + 8 + i * 8);
    if (!rva || !size) return ERROR_BAD_EXE_FORMAT;
    out.directories.push_back(PeDirectory{*rva, *size});
  }
  size_t table = oh + optional_size;
  if (!file.has(table, static_cast<size_t>(sections) * 40)) return ERROR_BAD_EXE_FORMAT;
  for (uint16_t i = 0; i < sections; ++i) {
    size_t s = table + i * 40u;
    PeSection section;
    // A name of the full 8 bytes has no terminator, so the length bound has to stop the loop.
    for (size_t k = 0; k < 8 && file.data()[s + k]; ++k) section.name.push_back(static_cast<char>(file.data()[s + k]));
    section.virtual_size = *file.u32(s + 8);
    section.virtual_address = *file.u32(s + 12);
    section.raw_size = *file.u32(s + 16);
    section.raw_offset = *file.u32(s + 20);
    section.characteristics = *file.u32(s + 36);
    // Raw data the file does not hold makes the image unusable, as for the loader.
    if (section.raw_size && !file.has(section.raw_offset, section.raw_size)) return ERROR_BAD_EXE_FORMAT;
    out.sections.push_back(std::move(section));
  }
  // An image without resources is still valid and returns success with an empty list.
  if (out.directories.size() <= kDirectoryResource || out.directories[kDirectoryResource].rva == 0) return 0;
  uint32_t root_rva = out.directories[kDirectoryResource].rva;
  auto root = rva_to_offset(out, file, root_rva, 16);
  if (!root) return ERROR_BAD_EXE_FORMAT;
  // Offsets inside the tree are relative to its root and stay inside the root's section.
  size_t tree_end = *root;
  for (const PeSection& s : out.sections) {
    uint64_t extent = std::max(s.virtual_size, s.raw_size);
    if (root_rva < s.virtual_address || root_rva - s.virtual_address >= extent) continue;
    tree_end = std::min<size_t>(static_cast<size_t>(s.raw_offset) + s.raw_size, file.size());
    break;  // the section rva_to_offset mapped the root with
  }
  if (tree_end < *root) return ERROR_BAD_EXE_FORMAT;
  Bytes tree = *file.sub(*root, tree_end - *root);
  TreeWalk walk{out, file, tree, out.resources};
  if (!walk.walk(0, 0, nullptr)) {
    // Entries added before the bad one are dropped, so a failed parse leaves no partial list.
    out.resources.clear();
    return ERROR_BAD_EXE_FORMAT;
  }
  return 0;
}

}  // namespace nt::resource
