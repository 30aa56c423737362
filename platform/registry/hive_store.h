// Hives in the registry store. A hive file's keys live in the store like any
// other key while it is loaded: RegLoadKey imports it whole under its mount
// key and records the file in the table hive_mounts; RegFlushKey, RegUnLoadKey
// and a restart write the mounted tree back to its file (the whole file, in
// one piece), and unloading or restarting removes the tree from the store.
// Keeping one store makes every Reg* call, cursor and access check work on a
// loaded hive unchanged; the price is that a change reaches the file at a
// flush, an unload or a restart, not at once, and that a mounted hive is
// copied once into the store and once back.
//
// Classes and security descriptors, which the store's key rows do not carry,
// are kept per key in the table hive_keys and written back with the key.
#pragma once

#include <optional>
#include <string>

#include "registry/hive_file.h"
#include "registry/store.h"

namespace nt::registry::hive {

// The tables above, when missing (inside a write transaction).
void ensure_tables(Store& store);

// The non-volatile tree at `key` (its name is the key's own).
Key tree_of(Store& store, const KeyRow& key);
// Replaces the values and subkeys of `key` with the tree's, and its class and
// descriptor. New keys take `key`'s rights; `make_volatile` makes them volatile.
void replace_tree(Store& store, const KeyRow& key, const Key& tree, bool make_volatile = false);

// The host file mounted at `key`, if it is a loaded hive's root.
std::optional<std::string> mount_file(Store& store, int64_t key);
// The loaded hive root at or above `key`.
std::optional<KeyRow> mount_above(Store& store, const KeyRow& key);
// Whether `file` is loaded somewhere already.
bool file_mounted(Store& store, const std::string& file);
// `current_set`: the control set (ControlSet002) that the store keeps as
// CurrentControlSet, written back under its own name. `system`: a hive of
// the machine's own installation, which a restart writes back and keeps.
void add_mount(Store& store, int64_t key, const std::string& file, const std::string& current_set = {},
               bool system = false);
struct Mount {
  int64_t key = 0;
  std::string file;
  std::string current_set;
  bool system = false;
};
std::optional<Mount> mount(Store& store, int64_t key);

// A SYSTEM hive names its control set in use in Select\Current (n for
// ControlSet00n): that set's name, or empty. show_as_current renames it to
// CurrentControlSet in the tree (as Windows links it at start) unless the
// hive has a CurrentControlSet of its own.
inline constexpr std::string_view kCurrentControlSet = "CurrentControlSet";
std::string current_set_name(const Key& system_hive);
bool show_as_current(Key& system_hive, const std::string& set_name);
void remove_mount(Store& store, int64_t key);
// The keys of every loaded hive's root.
std::vector<int64_t> mounts(Store& store);

// Writes the hive mounted at `root` back to its file.
LONG write_back(Store& store, const KeyRow& root, std::string& why);

// The class name of a key (UTF-16LE bytes), for keys created with one.
void set_class(Store& store, int64_t key, const std::vector<uint8_t>& klass);
std::vector<uint8_t> key_class(Store& store, int64_t key);
// The subkeys of `parent` that have a class.
std::vector<int64_t> subkeys_with_class(Store& store, int64_t parent);

}  // namespace nt::registry::hive
