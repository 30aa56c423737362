// Open registry keys: the HKEY handle objects, the predefined keys, access
// checks against a key's rights, and the frame every Reg* call runs in (one
// transaction on the key's store, SQLite failures turned into Win32 codes).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/handles.h"
#include "registry/store.h"
#include "windows.h"
#include "winreg.h"

namespace nt::registry {

struct KeyHandle : KernelObject {
  std::shared_ptr<Store> store;
  // A key opened by id; a predefined key is found by its path on every call
  // (root name, then the components below it).
  int64_t id = 0;
  bool predefined = false;
  std::string root_name;
  std::vector<std::string> path;
  // Predefined keys and connected roots grant whatever the token may do.
  bool maximum_allowed = false;
  ACCESS_MASK granted = 0;

  // Enumeration cursors: the last index handed out and where it was, valid
  // while the key's generation is unchanged, so walking n entries by index
  // costs one index seek each.
  int64_t subkey_generation = -1;
  int64_t subkey_index = -1;
  std::string subkey_folded;
  int64_t value_generation = -1;
  int64_t value_index = -1;
  int64_t value_seq = 0;

  // The key's row as last read, kept while the store reports no write since
  // (data version and write count as when it was read).
  std::optional<KeyRow> row;
  int64_t row_version = -1;
  uint64_t row_writes = 0;

  // The key's values as read at one write generation of the store, served
  // while no write has been committed since (value_cache.h).
  std::optional<uint64_t> values_generation;
  bool values_complete = false;  // false: more values than a snapshot holds
  int values_queries = 0;        // reads since the snapshot was taken
  std::vector<uint32_t> values_order;  // a large snapshot by folded name
  std::vector<ValueRow> cached_values;
  std::vector<std::string> cached_folded;
  // Its subkeys (in folded order) likewise, for opening them by name.
  std::optional<uint64_t> subkeys_generation;
  bool subkeys_complete = false;
  std::vector<KeyRow> cached_subkeys;
};

// Rights a key grants the caller's token.
bool token_may(Who who);
// Checks `desired` (generic rights mapped) against the key's rights; on
// success stores the access the handle holds.
LONG grant_access(const KeyRow& key, REGSAM desired, ACCESS_MASK* granted);
// Access the handle holds for its key (computed for predefined keys).
ACCESS_MASK held_access(const KeyHandle& handle, const KeyRow& key);

// The handle object behind an HKEY (a predefined key on the local machine,
// or an opened one); nullptr for an invalid handle. Throws sql::Error when the
// local machine's store cannot be opened.
std::shared_ptr<KeyHandle> key_handle(HKEY hkey);
bool is_predefined(HKEY hkey);
// A handle to a root of `store` that grants what the token may do (RegConnectRegistry).
std::shared_ptr<KeyHandle> root_handle(std::shared_ptr<Store> store, std::string_view root_name);
// A new handle to an existing key.
HKEY insert_key_handle(std::shared_ptr<Store> store, int64_t id, ACCESS_MASK granted);

// The key the handle names now (the handle's cached row while nothing was
// written); nullptr when it was deleted. Call inside a transaction.
const KeyRow* current_key(KeyHandle& handle);

// Runs `work` for an HKEY inside one transaction; commits when it returns
// ERROR_SUCCESS (write) and maps store failures to Win32 codes.
LONG with_key(HKEY hkey, bool write,
              const std::function<LONG(KeyHandle& handle, const KeyRow& key)>& work);
LONG store_error_code(int sqlite_code);
// Runs `work` under the store's lock but outside any transaction, for a call
// that needs a single statement, on a key opened by id; nullopt (nothing run)
// for predefined keys and connected roots, which take with_key.
std::optional<LONG> with_opened_key(HKEY hkey, const std::function<LONG(KeyHandle& handle)>& work);
// The same for work that may decline (nullopt: nothing done, take with_key).
std::optional<LONG> try_with_opened_key(HKEY hkey, const std::function<std::optional<LONG>(KeyHandle& handle)>& work);

}  // namespace nt::registry
