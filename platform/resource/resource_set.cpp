/*
 * Reads .res files into a flat resource list and looks entries up in such a list, including one
 * built from a PE file. Entries hold spans into the source bytes, and find_resource returns a
 * pointer into the list, so both must outlive the result.
 */
#include "resource/resource_set.h"

#include "core/text.h"
#include "winerror.h"

namespace nt::resource {

ResourceId ResourceId::of(std::u16string s) {
  // Upper-casing once here lets operator== compare names directly; a name set without this
  // function would miss that step.
  for (char16_t& c : s) c = upper16(c);
  return ResourceId{false, 0, std::move(s)};
}

bool ResourceId::operator==(const ResourceId& other) const {
  if (is_number != other.is_number) return false;
  return is_number ? number == other.number : name == other.name;
}

DWORD parse_res(Bytes file, ResourceList& out) {
  out.clear();
  size_t off = 0;
  while (off < file.size()) {
    // Tolerate zero padding after the last resource.
    if (!file.has(off, 8)) return ERROR_INVALID_DATA;
    uint32_t data_size = *file.u32(off);
    uint32_t header_size = *file.u32(off + 4);
    // 32 is the smallest header: 8 bytes of sizes, two numeric ids of 4 bytes each and 16 bytes of
    // fixed fields.
    if (header_size < 32 || !file.has(off, header_size)) return ERROR_INVALID_DATA;
    Bytes header = *file.sub(off, header_size);
    size_t at = 8;
    ResourceId ids[2];
    for (ResourceId& id : ids) {
      auto first = header.u16(at);
      if (!first) return ERROR_INVALID_DATA;
      if (*first == 0xFFFF) {
        auto number = header.u16(at + 2);
        if (!number) return ERROR_INVALID_DATA;
        id = ResourceId::of(*number);
        at += 4;
      } else {
        size_t end = 0;
        auto name = header.utf16z(at, &end);
        if (!name) return ERROR_INVALID_DATA;
        id = ResourceId::of(std::move(*name));
        at = end;
      }
    }
    // A string id can end off a DWORD boundary. With two numeric ids the position is already 16,
    // which puts the language at 22.
    at = align4(at);
    // DataVersion, MemoryFlags, LanguageId, Version, Characteristics.
    auto language = header.u16(at + 6);
    if (!language || !header.has(at, 16)) return ERROR_INVALID_DATA;
    size_t data_at = off + header_size;
    auto data = file.sub(data_at, data_size);
    if (!data) return ERROR_INVALID_DATA;
    // The empty entry with type 0 that opens a 32-bit .res file is only a marker, so it is not
    // listed.
    bool null_entry = data_size == 0 && ids[0].is_number && ids[0].number == 0;
    if (!null_entry) out.push_back(ResourceEntry{ids[0], ids[1], *language, data->span()});
    // Padding missing after the last resource does no harm: the position passes the end and the
    // loop stops.
    off = align4(data_at + data_size);
  }
  return 0;
}

namespace {

bool neutral(uint16_t language) { return PRIMARYLANGID(language) == LANG_NEUTRAL; }

}  // namespace

DWORD find_resource(const ResourceList& list, const ResourceId& type, const ResourceId& name, uint16_t language,
                    const ResourceEntry** found) {
  *found = nullptr;
  bool type_seen = false;
  std::vector<const ResourceEntry*> candidates;
  for (const ResourceEntry& e : list) {
    if (!(e.type == type)) continue;
    type_seen = true;
    if (e.name == name) candidates.push_back(&e);
  }
  if (!type_seen) return ERROR_RESOURCE_TYPE_NOT_FOUND;
  if (candidates.empty()) return ERROR_RESOURCE_NAME_NOT_FOUND;
  auto with = [&](uint16_t lang) -> const ResourceEntry* {
    for (const ResourceEntry* e : candidates)
      if (e->language == lang) return e;
    return nullptr;
  };
  if (!neutral(language)) {
    *found = with(language);
    return *found ? 0 : ERROR_RESOURCE_LANG_NOT_FOUND;
  }
  // For language 0 the search tries 0x0000, 0x0400, 0x0409 and then 0x0009. The requested value
  // comes first, so another neutral sublanguage is honoured when present.
  const uint16_t order[] = {language, 0x0000, 0x0400, kUserLanguage, MAKELANGID(LANG_ENGLISH, SUBLANG_NEUTRAL)};
  for (uint16_t lang : order) {
    if ((*found = with(lang))) return 0;
  }
  // Any language: the lowest id, so the choice does not depend on file order.
  const ResourceEntry* best = candidates.front();
  // With only 0x0407 and 0x040C present, a neutral request gets 0x0407.
  for (const ResourceEntry* e : candidates)
    if (e->language < best->language) best = e;
  *found = best;
  return 0;
}

}  // namespace nt::resource
