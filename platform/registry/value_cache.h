// Reading values of a key opened by id from a snapshot of its values: the
// first query after a write fetches the key's values in one statement, later
// queries through the same handle are answered from them for as long as no
// write transaction has been committed to the store by any process (the
// store's write generation). A key with more values than a snapshot holds is
// read one value per query, as is every key while the generation is unavailable.
#pragma once

#include <optional>
#include <string_view>

#include "registry/key_handle.h"

namespace nt::registry {

// Values a snapshot holds at most.
inline constexpr size_t kSnapshotValues = 64;

// As Store::key_value: nullopt when the key is gone, an empty row when only
// the value is missing. Call under the store's lock, outside a transaction.
std::optional<std::optional<ValueRow>> snapshot_key_value(KeyHandle& handle, std::string_view name);

}  // namespace nt::registry
