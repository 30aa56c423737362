// The contents of three resource types: string tables (RT_STRING blocks of
// 16 counted UTF-16 strings), message tables (RT_MESSAGETABLE) and version
// resources (RT_VERSION, VS_VERSIONINFO).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "resource/bytes.h"
#include "windef.h"

namespace nt::resource {

// String `id` lives in block id / 16 + 1 at index id % 16.
inline uint16_t string_block_of(UINT id) { return static_cast<uint16_t>((id >> 4) + 1); }

struct StringRef {
  size_t offset = 0;  // of the first UTF-16 unit, inside the block
  size_t length = 0;  // in UTF-16 units; 0 for an empty slot
};
// The string at `index` (0..15) of a block; empty optional for a malformed block.
std::optional<StringRef> string_in_block(Bytes block, unsigned index);

// Looks `id` up in a MESSAGE_RESOURCE_DATA table. 8-bit entries are read in
// the ANSI code page (UTF-8). Returns 0, ERROR_MR_MID_NOT_FOUND, or
// ERROR_INVALID_DATA when the table is malformed.
DWORD find_message(Bytes table, DWORD id, std::u16string& text);

struct Message {
  DWORD id = 0;
  std::u16string text;
};
// Builds a message table: blocks for runs of consecutive ids in ascending
// order, entries NUL-terminated and padded to a multiple of 4 bytes.
std::vector<uint8_t> build_message_table(std::vector<Message> messages, bool unicode);

// One node of a version resource (VS_VERSIONINFO, StringFileInfo, StringTable,
// String, VarFileInfo, Var). Offsets are relative to the resource's start.
struct VersionNode {
  std::u16string key;
  size_t value_offset = 0;
  size_t value_bytes = 0;
  bool text = false;
  std::vector<VersionNode> children;
};
// Returns 0 or ERROR_INVALID_DATA.
DWORD parse_version(Bytes block, VersionNode& root);
// The node named by a query such as "\\StringFileInfo\\040904B0\\FileDescription"
// ("\\" is the root); keys compare without regard to case.
const VersionNode* find_version_node(const VersionNode& root, std::u16string_view query);

}  // namespace nt::resource
