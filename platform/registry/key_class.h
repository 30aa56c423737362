// Key classes: the text a key may be given when RegCreateKeyEx makes it,
// which RegQueryInfoKey and RegEnumKeyEx hand back, and hive files carry.
// Kept with the key's other extras (hive_store.h), keyed by the key's id;
// ids are never reused (AUTOINCREMENT), so a deleted key's class is never
// seen again.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "registry/store.h"

namespace nt::registry {

// Inside a write transaction: gives a newly made key its class (UTF-8).
void set_key_class(Store& store, int64_t key, const std::string& cls);
// The class of a key, "" when it has none.
std::string key_class(Store& store, int64_t key);
// The longest class of the subkeys of `parent`, in characters.
size_t max_subkey_class(Store& store, int64_t parent);

}  // namespace nt::registry
