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

}  // namespace nt::registry
