/*
 * Resolves an HKEY to a handle object and runs registry work on the key it names. with_key is the
 * full path: it finds the handle, takes the store's lock, opens a transaction, reads the key's row
 * through current_key and commits only on ERROR_SUCCESS. The opened-key variants take the lock but
 * no transaction, and decline for handles whose access is computed per call. SQLite errors and
 * failed allocations leave these frames as Win32 codes. Handles for predefined keys come from one
 * process-wide cache, so state kept in them is shared by their users.
 */
#include "registry/key_handle.h"

#include <map>
#include <mutex>
#include <utility>

#include "core/machine.h"
#include "security/internal.h"

namespace nt::registry {
namespace {

// A key row records only who may read and who may write, so the specific rights are sorted onto
// those two sides. READ_CONTROL counts as reading; DELETE, WRITE_DAC and WRITE_OWNER count as
// writing.
constexpr ACCESS_MASK kReadRights = KEY_QUERY_VALUE | KEY_ENUMERATE_SUB_KEYS | KEY_NOTIFY | READ_CONTROL;
constexpr ACCESS_MASK kWriteRights =
    KEY_SET_VALUE | KEY_CREATE_SUB_KEY | KEY_CREATE_LINK | DELETE | WRITE_DAC | WRITE_OWNER;

// The view flags and SYNCHRONIZE are dropped with the generic bits, so they are neither checked
// nor recorded as granted.
ACCESS_MASK map_generic(ACCESS_MASK m) {
  if (m & GENERIC_READ) m |= KEY_READ;
  if (m & GENERIC_WRITE) m |= KEY_WRITE;
  if (m & GENERIC_EXECUTE) m |= KEY_EXECUTE;
  if (m & GENERIC_ALL) m |= KEY_ALL_ACCESS;
  return m & ~(GENERIC_READ | GENERIC_WRITE | GENERIC_EXECUTE | GENERIC_ALL | SYNCHRONIZE | KEY_WOW64_32KEY |
               KEY_WOW64_64KEY);
}

ACCESS_MASK allowed(const KeyRow& key) {
  return (token_may(key.read) ? kReadRights : 0) | (token_may(key.write) ? kWriteRights : 0);
}

struct Predefined {
  uintptr_t value;
  std::string_view root;
  std::vector<std::string> path;
};

const std::vector<Predefined>& predefined_keys() {
  // HKEY_CLASSES_ROOT is HKLM\SOFTWARE\Classes as on NT; the one user hive,
  // HKEY_CURRENT_USER, is HKEY_USERS\.DEFAULT.
  static const std::vector<Predefined> keys = {
      {reinterpret_cast<uintptr_t>(HKEY_CLASSES_ROOT), kLocalMachine, {"SOFTWARE", "Classes"}},
      {reinterpret_cast<uintptr_t>(HKEY_CURRENT_USER), kUsers, {".DEFAULT"}},
      {reinterpret_cast<uintptr_t>(HKEY_LOCAL_MACHINE), kLocalMachine, {}},
      {reinterpret_cast<uintptr_t>(HKEY_USERS), kUsers, {}},
  };
  return keys;
}

struct PredefinedCache {
  std::mutex lock;
  std::map<std::pair<const Store*, uintptr_t>, std::shared_ptr<KeyHandle>> handles;
};

PredefinedCache& predefined_cache() {
  static PredefinedCache c;
  return c;
}

// A predefined key kept in 32 bits and widened again without its sign
// (0x0000000080000002) is still that key, as on 64-bit Windows.
uintptr_t predefined_value(HKEY hkey) {
  uintptr_t v = reinterpret_cast<uintptr_t>(hkey);
  // 0x80000002 is negative as an int32_t, so widening it through intptr_t gives
  // 0xFFFFFFFF80000002. A value with upper bits set, or with bit 31 clear, passes unchanged.
  if ((v >> 32) == 0 && (v & 0x80000000u)) v = static_cast<uintptr_t>(static_cast<intptr_t>(static_cast<int32_t>(v)));
  return v;
}

}  // namespace

bool token_may(Who who) { return who == Who::everyone || nt::security::token_is_administrator(); }

LONG grant_access(const KeyRow& key, REGSAM desired, ACCESS_MASK* granted) {
  ACCESS_MASK want = map_generic(desired);
  ACCESS_MASK may = allowed(key);
  if (want & MAXIMUM_ALLOWED) {
    // Rights named beside MAXIMUM_ALLOWED stay in the request and are still checked below: with
    // KEY_SET_VALUE added, a token that may only read is refused, not cut down to reading.
    want = (want & ~MAXIMUM_ALLOWED) | may;
    if (want == 0) return ERROR_ACCESS_DENIED;
  }
  if ((want & kReadRights & ~may) || (want & kWriteRights & ~may)) return ERROR_ACCESS_DENIED;
  *granted = want;
  return ERROR_SUCCESS;
}

// An opened key keeps what it was granted at open, while a maximum_allowed handle follows the
// key's present rights on each call.
ACCESS_MASK held_access(const KeyHandle& handle, const KeyRow& key) {
  return handle.maximum_allowed ? allowed(key) : handle.granted;
}

bool is_predefined(HKEY hkey) {
  for (const Predefined& p : predefined_keys()) {
    if (p.value == predefined_value(hkey)) return true;
  }
  return false;
}

std::shared_ptr<KeyHandle> key_handle(HKEY hkey) {
  for (const Predefined& p : predefined_keys()) {
    if (p.value != predefined_value(hkey)) continue;
    std::shared_ptr<Store> store = open_store(nt::machine::root());
    PredefinedCache& c = predefined_cache();
    std::lock_guard guard(c.lock);
    // The slot's handle owns its store, so the address used in the map key cannot be taken by
    // another Store while the entry exists. A reopened store gets a slot of its own.
    auto& slot = c.handles[{store.get(), p.value}];
    if (!slot) {
      slot = std::make_shared<KeyHandle>();
      slot->store = store;
      slot->predefined = true;
      slot->root_name = std::string(p.root);
      slot->path = p.path;
      slot->maximum_allowed = true;
    }
    return slot;
  }
  return nt::lookup_handle_as<KeyHandle>(hkey);
}

// The path stays empty, so read_key's walk ends at the root itself.
std::shared_ptr<KeyHandle> root_handle(std::shared_ptr<Store> store, std::string_view root_name) {
  auto handle = std::make_shared<KeyHandle>();
  handle->store = std::move(store);
  handle->predefined = true;
  handle->root_name = std::string(root_name);
  handle->maximum_allowed = true;
  return handle;
}

HKEY insert_key_handle(std::shared_ptr<Store> store, int64_t id, ACCESS_MASK granted) {
  auto handle = std::make_shared<KeyHandle>();
  handle->store = std::move(store);
  handle->id = id;
  handle->granted = granted;
  return static_cast<HKEY>(nt::insert_handle(std::move(handle)));
}

namespace {

// Finding a predefined key by name means it is still found after being deleted and made again
// under a new id; a key opened by id is then gone for good.
std::optional<KeyRow> read_key(KeyHandle& handle) {
  if (!handle.predefined) return handle.store->key(handle.id);
  auto root = handle.store->root(handle.root_name);
  if (!root) return std::nullopt;
  return handle.store->walk(*root, handle.path);
}

}  // namespace

const KeyRow* current_key(KeyHandle& handle) {
  sql::Database& db = handle.store->db();
  // Asked first, because inside a deferred transaction this query fixes the snapshot that the row
  // is then read from. The returned pointer is good until the handle's row is next read again.
  int64_t version = db.data_version();
  if (handle.row && handle.row_version == version && handle.row_writes == db.writes()) return &*handle.row;
  handle.row = read_key(handle);
  handle.row_version = version;
  handle.row_writes = db.writes();
  return handle.row ? &*handle.row : nullptr;
}

LONG store_error_code(int sqlite_code) {
  // Extended codes carry the primary code in their low byte: SQLITE_BUSY_SNAPSHOT, 517, gives 517
  // & 0xff = 5, which is SQLITE_BUSY.
  switch (sqlite_code & 0xff) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      return ERROR_BUSY;
    case SQLITE_FULL:
      return ERROR_DISK_FULL;
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
      return ERROR_BADDB;
    case SQLITE_CANTOPEN:
      return ERROR_CANTOPEN;
    case SQLITE_READONLY:
    case SQLITE_PERM:
      return ERROR_CANTWRITE;
    case SQLITE_NOMEM:
      return ERROR_OUTOFMEMORY;
    default:
      return ERROR_REGISTRY_IO_FAILED;
  }
}

namespace {

// Runs `call`, turning store failures into the Win32 codes Reg* calls return.
template <class Result, class Call>
Result mapping_store_errors(const Call& call) {
  try {
    return call();
  } catch (const sql::Error& e) {
    return store_error_code(e.code());
  } catch (const std::bad_alloc&) {
    return ERROR_OUTOFMEMORY;
  }
}

}  // namespace

LONG with_key(HKEY hkey, bool write, const std::function<LONG(KeyHandle& handle, const KeyRow& key)>& work) {
  return mapping_store_errors<LONG>([&]() -> LONG {
    // Declared before the guard and the transaction, so it is released last: a rollback runs under
    // the lock, and the store outlives both.
    std::shared_ptr<KeyHandle> handle = key_handle(hkey);
    if (!handle) return ERROR_INVALID_HANDLE;
    std::lock_guard guard(handle->store->lock());
    sql::Transaction tx(handle->store->db(), write);
    const KeyRow* key = current_key(*handle);
    if (!key) return handle->predefined ? ERROR_FILE_NOT_FOUND : ERROR_KEY_DELETED;
    LONG rc = work(*handle, *key);
    // A failing commit throws, so the caller gets its error code and not the success in rc.
    if (rc == ERROR_SUCCESS) tx.commit();
    return rc;
  });
}


// A nullopt means nothing was done and with_key must take over; an invalid handle is a final
// answer.
std::optional<LONG> try_with_opened_key(HKEY hkey, const std::function<std::optional<LONG>(KeyHandle& handle)>& work) {
  if (is_predefined(hkey)) return std::nullopt;
  return mapping_store_errors<std::optional<LONG>>([&]() -> std::optional<LONG> {
    std::shared_ptr<KeyHandle> handle = nt::lookup_handle_as<KeyHandle>(hkey);
    if (!handle) return ERROR_INVALID_HANDLE;
    // Connected roots are not caught by the test on the HKEY value above, only by these flags.
    if (handle->predefined || handle->maximum_allowed) return std::nullopt;
    std::lock_guard guard(handle->store->lock());
    return work(*handle);
  });
}

std::optional<LONG> with_opened_key(HKEY hkey, const std::function<LONG(KeyHandle& handle)>& work) {
  return try_with_opened_key(hkey, [&](KeyHandle& handle) -> std::optional<LONG> { return work(handle); });
}

}  // namespace nt::registry
