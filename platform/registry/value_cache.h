// Reading values and opening subkeys of a key opened by id from a snapshot of
// its values or subkeys: the
// first query after a write fetches the key's values in one statement, later
// queries through the same handle are answered from them for as long as no
// write transaction has been committed to the store by any process (the
// store's write generation). A key with more values than a first snapshot
// holds is fetched whole at its second read with no write in between, and
// read one value per query beyond kLargeSnapshotValues, as is every key while
// the generation is unavailable;
// subkeys likewise.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "registry/key_handle.h"

namespace nt::registry {

// Values or subkeys a snapshot holds at most.
inline constexpr size_t kSnapshotValues = 64;
// A key with more values is fetched whole (up to this many) when it is read
// twice with no write in between.
inline constexpr size_t kLargeSnapshotValues = 4096;
inline constexpr size_t kSnapshotSubkeys = 64;

// As Store::key_value: nullopt when the key is gone, an empty row when only
// the value is missing. Call under the store's lock, outside a transaction.
std::optional<std::optional<ValueRow>> snapshot_key_value(KeyHandle& handle, std::string_view name);

// RegOpenKeyEx of one direct subkey of an opened key from the key's subkey
// snapshot; nullopt (nothing done) for a predefined key, a path of several
// components, or a key whose subkeys are not kept.
std::optional<LONG> snapshot_open(HKEY parent, const std::vector<std::string>& parts, REGSAM desired, PHKEY result);

}  // namespace nt::registry
