#include "registry/key_class.h"

#include <algorithm>

#include "core/text.h"
#include "registry/hive_store.h"
#include "registry/value_data.h"

namespace nt::registry {

// Classes live with the rest of what a key row does not carry (hive_store.h),
// as UTF-16LE, so that a saved hive carries them and a loaded one gives them.

void set_key_class(Store& store, int64_t key, const std::string& cls) {
  if (cls.empty()) return;
  hive::set_class(store, key, stored_from_wide(to_utf16(cls)));
}

std::string key_class(Store& store, int64_t key) {
  std::vector<uint8_t> stored = hive::key_class(store, key);
  return utf8_from_utf16le(stored);
}

size_t max_subkey_class(Store& store, int64_t parent) {
  size_t longest = 0;
  for (int64_t child : hive::subkeys_with_class(store, parent))
    longest = std::max(longest, hive::key_class(store, child).size() / 2);
  return longest;
}

}  // namespace nt::registry
