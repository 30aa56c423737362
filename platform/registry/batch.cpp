/*
 * Applies a list of registry changes to one store under a single lock and transaction. Each change
 * has its root name turned into a store root plus a path prefix, is walked to its key, and is
 * checked against the token before it writes. The first change that fails ends the run before the
 * commit, so the earlier ones are dropped with it.
 */
#include "sys/registry.h"

#include "core/machine.h"
#include "registry/key_handle.h"
#include "registry/names.h"

namespace fs = std::filesystem;

namespace nt::registry {
namespace {

// Maps a root name to the store root and the path of its key below it.
bool root_of(const std::string& root, std::string_view& store_root, std::vector<std::string>& prefix) {
  if (root == "HKEY_LOCAL_MACHINE") {
    store_root = kLocalMachine;
  } else if (root == "HKEY_USERS") {
    store_root = kUsers;
  } else if (root == "HKEY_CLASSES_ROOT") {
    store_root = kLocalMachine;
    prefix = {"SOFTWARE", "Classes"};
  } else if (root == "HKEY_CURRENT_USER") {
    store_root = kUsers;
    prefix = {".DEFAULT"};
  } else {
    return false;
  }
  return true;
}

// Must run inside the caller's transaction: it may already have inserted parent keys when a later
// level is refused, and leaves undoing them to the rollback.
LONG apply(Store& store, const Change& change) {
  std::string_view root_name;
  std::vector<std::string> parts;
  if (!root_of(change.root, root_name, parts)) return ERROR_INVALID_HANDLE;
  auto below = split_path(change.path);
  if (!below) return ERROR_BAD_PATHNAME;
  // The prefix comes first: HKEY_CURRENT_USER with path "Software\X" walks .DEFAULT, Software, X
  // below the users root.
  parts.insert(parts.end(), below->begin(), below->end());
  auto current = store.root(root_name);
  if (!current) return ERROR_BADDB;

  if (change.kind == Change::Kind::create_key || change.kind == Change::Kind::set_value) {
    for (const std::string& part : parts) {
      if (auto next = store.child(current->id, part)) {
        current = std::move(next);
        continue;
      }
      // Rights are tested on the parent, and just where a level must be created; existing levels
      // are passed through without a check. A new key takes over its parent's volatility.
      if (!token_may(current->write)) return ERROR_ACCESS_DENIED;
      current = store.insert_key(*current, part, current->is_volatile);
    }
    if (change.kind == Change::Kind::create_key) return ERROR_SUCCESS;
    if (!token_may(current->write)) return ERROR_ACCESS_DENIED;
    store.set_value(current->id, change.name, change.type, change.data);
    return ERROR_SUCCESS;
  }
  auto key = store.walk(*current, parts);
  // Deleting a tree that is not there already has the wanted outcome, but deleting a value needs
  // its key to exist.
  if (!key) return change.kind == Change::Kind::delete_tree ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
  if (!token_may(key->write)) return ERROR_ACCESS_DENIED;
  if (change.kind == Change::Kind::delete_value) {
    store.delete_value(key->id, change.name);  // a missing value is fine, as in regedit
    return ERROR_SUCCESS;
  }
  // Tests the path as given, not parts, so HKEY_CLASSES_ROOT with an empty path is refused
  // although it resolves to SOFTWARE\Classes.
  if (below->empty()) return ERROR_ACCESS_DENIED;  // a root or a predefined key stays
  if (is_hive_root(change.root, change.path)) return ERROR_ACCESS_DENIED;
  store.delete_tree(*key);
  return ERROR_SUCCESS;
}

}  // namespace

BatchResult apply_changes(const std::vector<Change>& changes, const fs::path& machine) {
  BatchResult result;
  try {
    std::shared_ptr<Store> store = open_store(machine.empty() ? nt::machine::root() : machine);
    // Taken before the transaction and so released after it: locals are destroyed in reverse
    // order, and a rollback still happens under the lock.
    std::lock_guard guard(store->lock());
    sql::Transaction tx(store->db(), true);
    for (size_t i = 0; i < changes.size(); ++i) {
      if (LONG rc = apply(*store, changes[i]); rc != ERROR_SUCCESS) {
        result.code = rc;
        result.failed = i;
        return result;
      }
    }
    tx.commit();
  } catch (const sql::Error& e) {
    result.code = store_error_code(e.code());
  } catch (const std::bad_alloc&) {
    result.code = ERROR_OUTOFMEMORY;
  }
  return result;
}

}  // namespace nt::registry
