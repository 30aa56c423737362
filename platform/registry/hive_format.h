// The bytes of a regf hive file that the hive library does not handle: the
// base block's checksum, a new empty hive (the library opens existing hives
// only), the class name and security cell of a key node, and an extra bin
// appended after a save that carries the classes and security descriptors.
//
// Layout (all little-endian): a 4096-byte base block ("regf", sequence
// numbers, version 1.x, the root cell's offset and the bins' length, a
// checksum at 0x1FC over the 508 bytes before it), then bins ("hbin", each a
// multiple of 4096 bytes) of cells. A cell starts with its size as a signed
// 32-bit number, negative when in use; offsets between cells count from the
// first bin. A key node ("nk") holds at cell offset 0x30 its security cell,
// at 0x34 its class cell and at 0x4E the class length in bytes.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace nt::registry::hive {

inline constexpr size_t kBaseBlock = 4096;
inline constexpr uint32_t kNoCell = 0xFFFFFFFF;

uint32_t base_checksum(std::span<const uint8_t> base);

// A hive with one root key named `root_name` (UTF-8) and the security
// descriptor `sd` (self-relative), version 1.3.
std::vector<uint8_t> empty_hive(const std::string& root_name, std::span<const uint8_t> sd);

// The default descriptor of a saved key: owner Administrators, Administrators
// and SYSTEM full control, Everyone read (or full control when `everyone_writes`).
std::vector<uint8_t> default_security(bool everyone_writes);

// Checks the base block of a hive image: signature, version 1.x, checksum,
// the bins' length within the file. nullopt when sound, else why not.
std::optional<std::string> check_base(std::span<const uint8_t> file);

// A key node's class name and security descriptor read from the image
// (file offset of the nk cell, as the hive library's node handles are);
// empty when absent or out of bounds.
std::vector<uint8_t> node_class(std::span<const uint8_t> file, size_t node);
std::vector<uint8_t> node_security(std::span<const uint8_t> file, size_t node);

// Turns the subkey lists the library writes (hash leaves, "lh", of version
// 1.5) into the fast leaves ("lf") of version 1.3, whose entries carry the
// first four characters of the name instead of a hash. False when a list
// is not where its key points.
bool use_fast_leaves(std::vector<uint8_t>& file);

// What a save adds after the library wrote the keys and values.
struct NodeExtra {
  size_t node = 0;              // file offset of the nk cell
  std::vector<uint8_t> klass;   // class name bytes (UTF-16LE), empty for none
  std::vector<uint8_t> sd;      // descriptor, empty to keep the inherited one
};
// Appends one bin with the class cells and the security cells the nodes
// need, points the nodes at them (security cells shared by equal
// descriptors, reference counts kept), and rewrites the base block's length
// and checksum. False when a node offset is not an nk cell.
bool append_extras(std::vector<uint8_t>& file, const std::vector<NodeExtra>& extras);

}  // namespace nt::registry::hive
