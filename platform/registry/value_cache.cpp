#include "registry/value_cache.h"

#include <algorithm>
#include <cstdint>

#include "registry/names.h"

namespace nt::registry {

namespace {

void forget_values(KeyHandle& handle) {
  handle.cached_values.clear();
  handle.cached_folded.clear();
  handle.values_order.clear();
}

// Fetches up to `limit` values; false when the key is gone.
bool fetch_values(KeyHandle& handle, size_t limit) {
  if (!handle.store->key_values(handle.id, limit, handle.cached_values, handle.cached_folded)) {
    forget_values(handle);
    return false;
  }
  handle.values_order.clear();
  handle.values_complete = handle.cached_values.size() <= limit;
  if (!handle.values_complete) {
    forget_values(handle);
  } else if (handle.cached_values.size() > kSnapshotValues) {
    // A large snapshot is searched through an order of its folded names.
    handle.values_order.resize(handle.cached_folded.size());
    for (uint32_t i = 0; i < handle.values_order.size(); ++i) handle.values_order[i] = i;
    std::sort(handle.values_order.begin(), handle.values_order.end(),
              [&](uint32_t a, uint32_t b) { return handle.cached_folded[a] < handle.cached_folded[b]; });
  }
  return true;
}

}  // namespace

std::optional<std::optional<ValueRow>> snapshot_key_value(KeyHandle& handle, std::string_view name) {
  Store& store = *handle.store;
  // Read before the statement: a commit after this point moves it on, so a
  // snapshot is never kept past a write it did not see.
  std::optional<uint64_t> generation = store.write_generation();
  if (!generation) return store.key_value(handle.id, name);
  if (handle.values_generation != generation) {
    handle.values_generation.reset();
    handle.values_queries = 0;
    if (!fetch_values(handle, kSnapshotValues)) return std::nullopt;
    handle.values_generation = generation;
  }
  ++handle.values_queries;
  if (!handle.values_complete) {
    // A key with many values is fetched whole only when it is read again
    // before the next write: a key written between reads is read a value at
    // a time instead of fetched over and over.
    if (handle.values_queries == 2) {
      if (!fetch_values(handle, kLargeSnapshotValues)) return std::nullopt;
    }
    if (!handle.values_complete) return store.key_value(handle.id, name);
  }
  std::string folded = fold(name);
  if (!handle.values_order.empty()) {
    auto at = std::lower_bound(handle.values_order.begin(), handle.values_order.end(), folded,
                               [&](uint32_t i, const std::string& f) { return handle.cached_folded[i] < f; });
    if (at != handle.values_order.end() && handle.cached_folded[*at] == folded)
      return std::optional<ValueRow>(handle.cached_values[*at]);
    return std::optional<ValueRow>();
  }
  for (size_t i = 0; i < handle.cached_folded.size(); ++i)
    if (handle.cached_folded[i] == folded) return std::optional<ValueRow>(handle.cached_values[i]);
  return std::optional<ValueRow>();
}

namespace {

// The subkey named `name` from the snapshot: nullopt when the snapshot cannot
// answer, a null pointer when the key is gone, else the row or an empty row.
std::optional<std::optional<const KeyRow*>> snapshot_child(KeyHandle& handle, std::string_view name) {
  Store& store = *handle.store;
  std::optional<uint64_t> generation = store.write_generation();
  if (!generation) return std::nullopt;
  if (handle.subkeys_generation != generation) {
    handle.subkeys_generation.reset();
    if (!store.key_subkeys(handle.id, kSnapshotSubkeys, handle.cached_subkeys)) {
      handle.cached_subkeys.clear();
      return std::optional<const KeyRow*>(nullptr);
    }
    handle.subkeys_generation = generation;
    handle.subkeys_complete = handle.cached_subkeys.size() <= kSnapshotSubkeys;
    if (!handle.subkeys_complete) handle.cached_subkeys.clear();
  }
  if (!handle.subkeys_complete) return std::nullopt;
  std::string folded = fold(name);
  for (const KeyRow& row : handle.cached_subkeys)
    if (row.folded == folded) return std::optional<const KeyRow*>(&row);
  return std::optional<const KeyRow*>();
}

}  // namespace

std::optional<LONG> snapshot_open(HKEY parent, const std::vector<std::string>& parts, REGSAM desired, PHKEY result) {
  if (parts.size() != 1) return std::nullopt;
  return try_with_opened_key(parent, [&](KeyHandle& handle) -> std::optional<LONG> {
    auto found = snapshot_child(handle, parts[0]);
    if (!found) return std::nullopt;
    if (!*found) return ERROR_FILE_NOT_FOUND;
    if (**found == nullptr) return ERROR_KEY_DELETED;
    const KeyRow& key = ***found;
    ACCESS_MASK granted = 0;
    if (LONG rc = grant_access(key, desired, &granted); rc != ERROR_SUCCESS) return rc;
    *result = insert_key_handle(handle.store, key.id, granted);
    return ERROR_SUCCESS;
  });
}

}  // namespace nt::registry
