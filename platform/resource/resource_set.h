// The resources of one module as the parsers deliver them: a flat list of
// (type, name, language, data) whatever file format they came from.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "resource/bytes.h"
#include "windef.h"

namespace nt::resource {

// A resource type or name: a 16-bit number or a string (kept upper-case,
// since names compare without regard to case).
struct ResourceId {
  bool is_number = true;
  uint16_t number = 0;
  std::u16string name;

  static ResourceId of(uint16_t n) { return ResourceId{true, n, {}}; }
  static ResourceId of(std::u16string s);
  bool operator==(const ResourceId& other) const;
};

struct ResourceEntry {
  ResourceId type;
  ResourceId name;
  uint16_t language = 0;
  ByteSpan data;
};

using ResourceList = std::vector<ResourceEntry>;

// Standard resource types.
inline constexpr uint16_t kTypeIcon = 3;
inline constexpr uint16_t kTypeDialog = 5;
inline constexpr uint16_t kTypeString = 6;
inline constexpr uint16_t kTypeRcData = 10;
inline constexpr uint16_t kTypeMessageTable = 11;
inline constexpr uint16_t kTypeGroupIcon = 14;
inline constexpr uint16_t kTypeVersion = 16;

// The language the platform's user interface runs in: English (United States).
inline constexpr uint16_t kUserLanguage = 0x0409;

// Parses a binary .res file (a sequence of DWORD-aligned resource headers
// each followed by its data). Returns 0 or a Win32 error code.
DWORD parse_res(Bytes file, ResourceList& out);

// Picks the entry of `type`/`name` in `language`. Language 0 and the neutral
// languages search neutral, the user language, English, then any; a specific
// language must be present. Returns 0 or ERROR_RESOURCE_{TYPE,NAME,LANG}_NOT_FOUND.
DWORD find_resource(const ResourceList& list, const ResourceId& type, const ResourceId& name, uint16_t language,
                    const ResourceEntry** found);

}  // namespace nt::resource
