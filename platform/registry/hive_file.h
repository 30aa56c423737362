// Hive files as trees: reading a whole hive into memory and writing a tree as
// a new hive, through the hive library (libhivex) for keys and values and
// hive_format for what the library lacks (the empty hive a write starts from,
// class names, security descriptors, the base block's checks). A read checks
// the whole file before anything uses it, so a damaged or hostile file is
// refused whole.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "sys/registry.h"
#include "windef.h"

namespace nt::registry::hive {

struct Key {
  std::string name;             // UTF-8, case as in the file
  std::vector<uint8_t> klass;   // class name, UTF-16LE bytes; empty for none
  std::vector<uint8_t> sd;      // self-relative security descriptor; empty for none
  std::vector<Value> values;    // in the file's order; data bytes as stored
  std::vector<Key> subkeys;
};

// Deepest key nesting accepted (below the root), as Windows limits it.
inline constexpr size_t kMaxDepth = 512;

// Reads `file` whole: ERROR_SUCCESS, ERROR_FILE_NOT_FOUND / ERROR_ACCESS_DENIED
// when it cannot be opened, ERROR_NOT_REGISTRY_FILE when it is not a sound
// hive (`why` says what is wrong).
LONG read_file(const std::filesystem::path& file, Key& root, std::string& why);
// The same on an image in memory (kept in a private temporary file while read).
LONG read_image(const std::vector<uint8_t>& image, Key& root, std::string& why);

// Writes `root` as a hive of version 1.3. With `replace` false the call
// fails with ERROR_ALREADY_EXISTS when `file` exists; else it replaces it
// (written beside and renamed, so a failed write leaves the old file).
LONG write_file(const std::filesystem::path& file, const Key& root, bool replace, std::string& why);

}  // namespace nt::registry::hive
