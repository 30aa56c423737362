// The platform's own registry access: no access checks, no fault injection.
#include "registry/internal.h"

#include <functional>

#include "core/machine.h"
#include "core/text.h"
#include "registry/key_handle.h"
#include "registry/names.h"
#include "registry/store.h"
#include "winerror.h"

namespace fs = std::filesystem;

namespace nt::registry {
namespace {

// Result of the latest store operation on this thread, read through store_error(). Being per
// thread, it is not overwritten by calls made on other threads.
thread_local LONG last_error = ERROR_SUCCESS;

fs::path machine_or_root(const fs::path& machine) { return machine.empty() ? nt::machine::root() : machine; }

// Runs `work` in one transaction on the machine's store; false when the store
// cannot be used or `work` returns false (nothing is then committed). Records
// why in last_error: a store failure's code, ERROR_FILE_NOT_FOUND otherwise.
bool transact(const fs::path& machine, bool write, const std::function<bool(Store&)>& work) {
  // Cleared first, so a success does not leave the code of an earlier failure behind.
  last_error = ERROR_SUCCESS;
  try {
    std::shared_ptr<Store> store = open_store(machine_or_root(machine));
    // The lock is taken before the transaction and released after it ends, because locals are
    // destroyed in reverse order.
    std::lock_guard guard(store->lock());
    sql::Transaction tx(store->db(), write);
    if (!work(*store)) {
      last_error = ERROR_FILE_NOT_FOUND;
      return false;
    }
    tx.commit();
    return true;
  } catch (const sql::Error& e) {
    last_error = store_error_code(e.code());
    return false;
  } catch (const std::bad_alloc&) {
    last_error = ERROR_OUTOFMEMORY;
    return false;
  }
}

// Finds a key below HKLM without creating anything. A malformed path, a missing root and a missing
// key all give nullopt, which callers cannot tell apart.
std::optional<KeyRow> find_key(Store& store, std::string_view key_path) {
  auto parts = split_path(key_path);
  auto machine = store.root(kLocalMachine);
  if (!parts || !machine) return std::nullopt;
  return store.walk(*machine, *parts);
}

// Like find_key, but makes the missing keys on the way. Needs a write transaction.
std::optional<KeyRow> make_key(Store& store, std::string_view key_path) {
  auto parts = split_path(key_path);
  auto current = store.root(kLocalMachine);
  if (!parts || !current) return std::nullopt;
  for (const std::string& part : *parts) {
    auto next = store.child(current->id, part);
    // A new key is volatile if its parent is, so a stored key never hangs below a volatile one.
    current = next ? std::move(next) : store.insert_key(*current, part, current->is_volatile);
  }
  return current;
}

}  // namespace

LONG store_error() { return last_error; }

bool create_store(const fs::path& machine) {
  fs::path root = machine_or_root(machine);
  forget_store(root);
  last_error = ERROR_SUCCESS;
  try {
    // Opens the store directly instead of through open_store, so this function handles its errors
    // itself and does not use transact.
    Store store(nt::machine::registry_store(root), true);
    store.initialize();
    return true;
  } catch (const sql::Error& e) {
    last_error = store_error_code(e.code());
    return false;
  }
}

bool check_store(const fs::path& machine) {
  // Set only when the check finds damage, which keeps that case apart from a store that could not
  // be read at all.
  std::optional<LONG> damage;
  bool read = transact(machine, false, [&](Store& store) {
    damage = store.check();
    // Returns true even for a damaged store: false would make transact record
    // ERROR_FILE_NOT_FOUND. The damage code is stored after transact has returned.
    return true;
  });
  if (read && damage) last_error = *damage;
  return read && !damage;
}

// Gives nullopt for a missing key, a missing value or a store failure; store_error() separates the
// last from the other two.
std::optional<Value> get_value(std::string_view key_path, std::string_view name, const fs::path& machine) {
  std::optional<Value> result;
  transact(machine, false, [&](Store& store) {
    auto key = find_key(store, key_path);
    if (!key) return false;
    auto value = store.value(key->id, name);
    if (!value) return false;
    // The name comes from the stored row, so its case may differ from that of the argument.
    result = Value{value->name, value->type, std::move(value->data)};
    return true;
  });
  return result;
}

bool set_value(std::string_view key_path, std::string_view name, DWORD type, const void* data, size_t size,
               const fs::path& machine) {
  return transact(machine, true, [&](Store& store) {
    auto key = make_key(store, key_path);
    if (!key) return false;
    // Null data stores an empty value, whatever `size` says.
    store.set_value(key->id, name, type, {static_cast<const uint8_t*>(data), data ? size : 0});
    return true;
  });
}

bool set_string(std::string_view key_path, std::string_view name, std::string_view text, DWORD type,
                const fs::path& machine) {
  // Strings are kept as Windows keeps them: UTF-16 with the terminating NUL.
  std::u16string wide = to_utf16(text);
  // The NUL counts towards the stored size: "ab" takes 6 bytes and an empty string 2.
  wide.push_back(u'\0');
  return set_value(key_path, name, type, wide.data(), wide.size() * sizeof(char16_t), machine);
}

bool set_dword(std::string_view key_path, std::string_view name, DWORD value, const fs::path& machine) {
  // Written out byte by byte, low byte first, so the stored form does not depend on the host:
  // 0x12345678 becomes 78 56 34 12.
  uint8_t bytes[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value >> 16),
                      static_cast<uint8_t>(value >> 24)};
  return set_value(key_path, name, 4 /*REG_DWORD*/, bytes, sizeof bytes, machine);
}

bool delete_value(std::string_view key_path, std::string_view name, const fs::path& machine) {
  return transact(machine, true, [&](Store& store) {
    auto key = find_key(store, key_path);
    // Unlike a batch delete, a value that is already missing counts as a failure here.
    return key && store.delete_value(key->id, name);
  });
}

// An empty result can mean a missing key, a key without values or a store failure; store_error()
// is ERROR_SUCCESS only for the second.
std::vector<Value> values(std::string_view key_path, const fs::path& machine) {
  std::vector<Value> out;
  transact(machine, false, [&](Store& store) {
    auto key = find_key(store, key_path);
    if (!key) return false;
    for (ValueRow& v : store.values(key->id)) out.push_back(Value{std::move(v.name), v.type, std::move(v.data)});
    return true;
  });
  return out;
}

// Names of the direct children only; an empty result is as ambiguous as in values().
std::vector<std::string> subkeys(std::string_view key_path, const fs::path& machine) {
  std::vector<std::string> out;
  transact(machine, false, [&](Store& store) {
    auto key = find_key(store, key_path);
    if (!key) return false;
    for (KeyRow& k : store.subkeys(key->id)) out.push_back(std::move(k.name));
    return true;
  });
  return out;
}

bool key_exists(std::string_view key_path, const fs::path& machine) {
  return transact(machine, false, [&](Store& store) { return find_key(store, key_path).has_value(); });
}

bool create_key(std::string_view key_path, const fs::path& machine) {
  return transact(machine, true, [&](Store& store) { return make_key(store, key_path).has_value(); });
}

bool delete_tree(std::string_view key_path, const fs::path& machine) {
  return transact(machine, true, [&](Store& store) {
    auto key = find_key(store, key_path);
    // Parent 0 marks a root key. Refusing it here makes transact report ERROR_FILE_NOT_FOUND, as
    // for a missing key.
    if (!key || key->parent == 0) return false;  // the root stays
    store.delete_tree(*key);
    return true;
  });
}

std::optional<Rights> key_rights(std::string_view key_path, const fs::path& machine) {
  std::optional<Rights> result;
  transact(machine, false, [&](Store& store) {
    auto key = find_key(store, key_path);
    if (key) result = Rights{key->read, key->write};
    return key.has_value();
  });
  return result;
}

bool set_key_rights(std::string_view key_path, Rights rights, const fs::path& machine) {
  return transact(machine, true, [&](Store& store) {
    auto key = find_key(store, key_path);
    // Unlike set_value, this does not create a missing key.
    if (!key) return false;
    store.set_rights(key->id, rights.read, rights.write);
    return true;
  });
}

bool drop_volatile(const fs::path& machine) {
  return transact(machine, true, [&](Store& store) {
    store.drop_volatile();
    return true;
  });
}

}  // namespace nt::registry
