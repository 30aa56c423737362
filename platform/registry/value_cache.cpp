#include "registry/value_cache.h"

#include "registry/names.h"

namespace nt::registry {

std::optional<std::optional<ValueRow>> snapshot_key_value(KeyHandle& handle, std::string_view name) {
  Store& store = *handle.store;
  // Read before the statement: a commit after this point moves it on, so a
  // snapshot is never kept past a write it did not see.
  std::optional<uint64_t> generation = store.write_generation();
  if (!generation) return store.key_value(handle.id, name);
  if (handle.values_generation != generation) {
    handle.values_generation.reset();
    if (!store.key_values(handle.id, kSnapshotValues, handle.cached_values, handle.cached_folded)) {
      handle.cached_values.clear();
      handle.cached_folded.clear();
      return std::nullopt;
    }
    handle.values_generation = generation;
    handle.values_complete = handle.cached_values.size() <= kSnapshotValues;
    if (!handle.values_complete) {
      handle.cached_values.clear();
      handle.cached_folded.clear();
    }
  }
  // Too many to keep: this key is read a value at a time until it changes.
  if (!handle.values_complete) return store.key_value(handle.id, name);
  std::string folded = fold(name);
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
