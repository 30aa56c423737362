// RegConnectRegistry, RegOpenKeyEx, RegCreateKeyEx, RegDeleteKey, RegCloseKey.
#include "core/ansi_args.h"
#include "core/entry.h"
#include "core/machine.h"
#include "core/text.h"
#include "registry/internal.h"
#include "registry/key_class.h"
#include "registry/key_handle.h"
#include "registry/names.h"
#include "registry/value_cache.h"
#include "registry/value_data.h"
#include "sys/registry.h"

// Opens, creates, deletes and closes registry keys, and connects to the registry of this or
// another machine. The exported functions turn their names into UTF-8 and pass them to one worker
// per operation, so that the A and W forms share all rules. A worker splits the path into
// components, finds or makes the key inside reg::with_key, checks the rights and puts a new handle
// in *phkResult. The older functions without Ex go through the same workers, except that an empty
// subkey gives back the caller's handle.
NT_DEBUG_CHANNEL(registry);

namespace reg = nt::registry;

namespace {

constexpr const char* kComputerNameKey = "SYSTEM\\CurrentControlSet\\Control\\ComputerName\\ComputerName";

// A null subkey counts as an empty path. hKey is passed by value, so a caller may name the same
// variable for the parent and the result: clearing *phkResult does not lose the parent.
LONG open_key(HKEY hKey, const char* lpSubKey, REGSAM samDesired, PHKEY phkResult) {
  if (!phkResult) return ERROR_INVALID_PARAMETER;
  *phkResult = nullptr;  // what a failed open leaves, as on Windows
  auto parts = reg::split_path(lpSubKey ? lpSubKey : "");
  if (!parts) return ERROR_BAD_PATHNAME;
  // The snapshot is tried first. If it returns a status, success or error, that is the final
  // answer and the store is not consulted; without one the key is looked up in the store.
  if (auto quick = reg::snapshot_open(hKey, *parts, samDesired, phkResult)) return *quick;
  return reg::with_key(hKey, false, [&](reg::KeyHandle& handle, const reg::KeyRow& parent) -> LONG {
    auto key = handle.store->walk(parent, *parts);
    if (!key) return ERROR_FILE_NOT_FOUND;
    // The handle keeps the mask that grant_access fills in, not samDesired.
    ACCESS_MASK granted = 0;
    if (LONG rc = reg::grant_access(*key, samDesired, &granted); rc != ERROR_SUCCESS) return rc;
    *phkResult = reg::insert_key_handle(handle.store, key->id, granted);
    return ERROR_SUCCESS;
  });
}

// Opens the key or makes it together with the missing components of its path. For A\B\C where only
// A exists, the read pass stops at B with kMustCreate, and the write pass finds A again and makes
// B and C. The second walk matters: if another process has made the keys in between, they are
// found and reported as opened.
LONG create_key(HKEY hKey, const char* lpSubKey, DWORD Reserved, DWORD dwOptions, REGSAM samDesired,
                PHKEY phkResult, LPDWORD lpdwDisposition, const std::string& key_class = {}) {
  if (!phkResult || Reserved) return ERROR_INVALID_PARAMETER;
  if (dwOptions & ~(REG_OPTION_VOLATILE | REG_OPTION_BACKUP_RESTORE)) return ERROR_INVALID_PARAMETER;
  auto parts = reg::split_path(lpSubKey ? lpSubKey : "");
  if (!parts) return ERROR_BAD_PATHNAME;
  for (const std::string& part : *parts) {
    // The limit holds for each component, not the whole path, and counts UTF-16 units, so the same
    // name is judged alike from the A and W functions.
    if (nt::to_utf16(part).size() > reg::kMaxKeyNameChars) return ERROR_INVALID_PARAMETER;
  }
  bool want_volatile = (dwOptions & REG_OPTION_VOLATILE) != 0;
  // A key that exists is opened in a read transaction; only a key to be made
  // takes the store's write lock (the walk is then done again under it).
  constexpr LONG kMustCreate = -1;
  auto attempt = [&](bool write) {
    return reg::with_key(hKey, write, [&](reg::KeyHandle& handle, const reg::KeyRow& start) -> LONG {
      reg::KeyRow current = start;
      DWORD disposition = REG_OPENED_EXISTING_KEY;
      for (const std::string& part : *parts) {
        if (auto next = handle.store->child(current.id, part)) {
          current = std::move(*next);
          continue;
        }
        // Ends the read pass only. With write set this line is passed over, so kMustCreate cannot
        // come back from the second attempt and never reaches the caller.
        if (!write) return kMustCreate;
        // Creating is checked against the parent's rights, not the handle's access.
        if (!reg::token_may(current.write)) return ERROR_ACCESS_DENIED;
        // A lasting key cannot hang below a volatile one, which goes away and would leave it
        // without a parent. When a volatile key is asked for, the missing components above it are
        // made volatile too.
        if (current.is_volatile && !want_volatile) return ERROR_CHILD_MUST_BE_VOLATILE;
        // The new key becomes the parent for the next component, whose rights and volatility are
        // then checked against it.
        current = handle.store->insert_key(current, part, want_volatile);
        disposition = REG_CREATED_NEW_KEY;
      }
      // The class belongs to the key the call made (its last component).
      if (disposition == REG_CREATED_NEW_KEY) reg::set_key_class(*handle.store, current.id, key_class);
      ACCESS_MASK granted = 0;
      if (LONG rc = reg::grant_access(current, samDesired, &granted); rc != ERROR_SUCCESS) return rc;
      *phkResult = reg::insert_key_handle(handle.store, current.id, granted);
      if (lpdwDisposition) *lpdwDisposition = disposition;
      return ERROR_SUCCESS;
    });
  };
  LONG rc = attempt(false);
  return rc == kMustCreate ? attempt(true) : rc;
}

// Deletes a single key without subkeys; a caller that wants a whole tree gone has to delete from
// the leaves up. This always takes the write form of with_key, so the checks and the deletion see
// the same state.
LONG delete_key(HKEY hKey, const char* lpSubKey) {
  if (!lpSubKey) return ERROR_INVALID_PARAMETER;
  auto parts = reg::split_path(lpSubKey);
  if (!parts) return ERROR_BAD_PATHNAME;
  // An empty path means the key of the handle itself, which a predefined root must not lose.
  if (parts->empty() && reg::is_predefined(hKey)) return ERROR_ACCESS_DENIED;
  return reg::with_key(hKey, true, [&](reg::KeyHandle& handle, const reg::KeyRow& parent) -> LONG {
    auto key = handle.store->walk(parent, *parts);
    if (!key) return ERROR_FILE_NOT_FOUND;
    // Checked against the key's own rights, as NT opens it for DELETE.
    if (key->parent == 0 || !reg::token_may(key->write)) return ERROR_ACCESS_DENIED;
    // The root of a hive is not deleted, not even by an administrator.
    if (auto parent = handle.store->key(key->parent); parent && parent->parent == 0) {
      if (nt::registry::is_hive_root(parent->name, key->name)) return ERROR_ACCESS_DENIED;
    }
    if (handle.store->has_subkeys(key->id)) return ERROR_ACCESS_DENIED;
    handle.store->delete_key(*key);
    return ERROR_SUCCESS;
  });
}

std::string local_computer_name(const std::filesystem::path& machine) {
  std::string name = reg::get_string(kComputerNameKey, "ComputerName", machine).value_or(std::string());
  // The stored string may carry its terminating NUL as data, which would spoil the comparison:
  // "PC1" with a NUL has size 4 and is cut to 3.
  if (size_t nul = name.find('\0'); nul != std::string::npos) name.resize(nul);
  return name;
}

// Finds the machine's directory by name, then hands out a handle to a root in that machine's
// store. Null, an empty string and a name of nothing but backslashes all mean this machine;
// "\\PC1" and "PC1" are the same name.
LONG connect_registry(const char* lpMachineName, HKEY hKey, PHKEY phkResult) {
  if (!phkResult) return ERROR_INVALID_PARAMETER;
  std::string_view name = lpMachineName ? lpMachineName : "";
  while (!name.empty() && name.front() == '\\') name.remove_prefix(1);
  // Tells only whether a name was given. This machine's own name leads to the same directory but
  // still counts as remote below, so it accepts just HKEY_LOCAL_MACHINE and HKEY_USERS.
  bool local = name.empty();
  std::filesystem::path machine = nt::machine::root();
  if (!local) {
    if (auto found = nt::machine::find_computer(name)) {
      machine = *found;
    } else if (!nt::ascii_iequals(name, local_computer_name(machine)) || local_computer_name(machine).empty()) {
      return ERROR_BAD_NETPATH;
    }
  }
  std::string_view root;
  if (hKey == HKEY_LOCAL_MACHINE) root = reg::kLocalMachine;
  else if (hKey == HKEY_USERS) root = reg::kUsers;
  else if (!local || !reg::is_predefined(hKey)) return ERROR_INVALID_HANDLE;
  try {
    std::shared_ptr<reg::Store> store = reg::open_store(machine);
    std::shared_ptr<reg::KeyHandle> handle;
    // Another predefined key, possible only without a machine name, is copied from its existing
    // handle. Its cursors are reset so that the new handle does not continue an enumeration begun
    // on the old one.
    if (root.empty()) {
      handle = std::make_shared<reg::KeyHandle>(*reg::key_handle(hKey));
      handle->subkey_generation = handle->value_generation = -1;
    } else {
      handle = reg::root_handle(store, root);
    }
    *phkResult = static_cast<HKEY>(nt::insert_handle(std::move(handle)));
    return ERROR_SUCCESS;
  } catch (const reg::sql::Error& e) {
    // For a named machine, a store that cannot be opened looks like a machine that cannot be
    // reached.
    return local ? reg::store_error_code(e.code()) : ERROR_BAD_NETPATH;
  }
}

}  // namespace

LONG WINAPI RegConnectRegistryA(LPCSTR lpMachineName, HKEY hKey, PHKEY phkResult) {
  NT_ENTRY_STATUS(lpMachineName, hKey, phkResult);
  // The converted name lives in a temporary that lasts until the end of this statement, so the
  // worker must not keep the pointer.
  return NT_RESULT(connect_registry(nt::ansi::Arg(lpMachineName).get(), hKey, phkResult));
}

LONG WINAPI RegConnectRegistryW(LPCWSTR lpMachineName, HKEY hKey, PHKEY phkResult) {
  NT_ENTRY_STATUS(lpMachineName, hKey, phkResult);
  if (!lpMachineName) return NT_RESULT(connect_registry(nullptr, hKey, phkResult));
  return NT_RESULT(connect_registry(reg::name_from_wide(lpMachineName).c_str(), hKey, phkResult));
}

LONG WINAPI RegCloseKey(HKEY hKey) {
  NT_ENTRY_STATUS(hKey);
  // The predefined keys stay open: closing one succeeds and does nothing.
  if (reg::is_predefined(hKey)) return NT_RESULT(ERROR_SUCCESS);
  // The lookup is by type, so a handle to some other kind of object is refused and not removed.
  if (!nt::lookup_handle_as<reg::KeyHandle>(hKey)) return NT_RESULT(ERROR_INVALID_HANDLE);
  nt::remove_handle(hKey);
  return NT_RESULT(ERROR_SUCCESS);
}

LONG WINAPI RegOpenKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD ulOptions, REGSAM samDesired, PHKEY phkResult) {
  NT_ENTRY_STATUS(hKey, lpSubKey, ulOptions, samDesired, phkResult);
  return NT_RESULT(open_key(hKey, nt::ansi::Arg(lpSubKey).get(), samDesired, phkResult));
}

LONG WINAPI RegOpenKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD ulOptions, REGSAM samDesired, PHKEY phkResult) {
  NT_ENTRY_STATUS(hKey, lpSubKey, ulOptions, samDesired, phkResult);
  return NT_RESULT(open_key(hKey, reg::name_from_wide(lpSubKey).c_str(), samDesired, phkResult));
}

// The older RegOpenKey and RegCreateKey give back the caller's own handle for
// an empty or missing subkey, where the Ex forms open a new one.
LONG same_key(HKEY hKey, PHKEY phkResult) {
  if (!phkResult) return ERROR_INVALID_PARAMETER;
  // The empty callback only makes with_key check the handle. No new handle is made, so closing the
  // result closes the caller's own key.
  LONG rc = reg::with_key(hKey, false, [](reg::KeyHandle&, const reg::KeyRow&) -> LONG { return ERROR_SUCCESS; });
  *phkResult = rc == ERROR_SUCCESS ? hKey : nullptr;
  return rc;
}

LONG WINAPI RegOpenKeyA(HKEY hKey, LPCSTR lpSubKey, PHKEY phkResult) {
  NT_ENTRY_STATUS(hKey, lpSubKey, phkResult);
  if (!lpSubKey || !*lpSubKey) return NT_RESULT(same_key(hKey, phkResult));
  // This form has no access parameter, so it asks for MAXIMUM_ALLOWED.
  return NT_RESULT(open_key(hKey, nt::ansi::Arg(lpSubKey).get(), MAXIMUM_ALLOWED, phkResult));
}

LONG WINAPI RegOpenKeyW(HKEY hKey, LPCWSTR lpSubKey, PHKEY phkResult) {
  NT_ENTRY_STATUS(hKey, lpSubKey, phkResult);
  if (!lpSubKey || !*lpSubKey) return NT_RESULT(same_key(hKey, phkResult));
  return NT_RESULT(open_key(hKey, reg::name_from_wide(lpSubKey).c_str(), MAXIMUM_ALLOWED, phkResult));
}

LONG WINAPI RegCreateKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD Reserved, LPSTR lpClass, DWORD dwOptions,
                            REGSAM samDesired, LPSECURITY_ATTRIBUTES lpSecurityAttributes, PHKEY phkResult,
                            LPDWORD lpdwDisposition) {
  NT_ENTRY_STATUS(hKey, lpSubKey, Reserved, lpClass, dwOptions, samDesired, lpSecurityAttributes, phkResult,
                  lpdwDisposition);
  // lpClass takes effect only if the call makes the key; an existing key keeps its class.
  return NT_RESULT(create_key(hKey, nt::ansi::Arg(lpSubKey).get(), Reserved, dwOptions, samDesired, phkResult,
                              lpdwDisposition, nt::ansi::arg(lpClass)));
}

LONG WINAPI RegCreateKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD Reserved, LPWSTR lpClass, DWORD dwOptions,
                            REGSAM samDesired, LPSECURITY_ATTRIBUTES lpSecurityAttributes, PHKEY phkResult,
                            LPDWORD lpdwDisposition) {
  NT_ENTRY_STATUS(hKey, lpSubKey, Reserved, lpClass, dwOptions, samDesired, lpSecurityAttributes, phkResult,
                  lpdwDisposition);
  return NT_RESULT(create_key(hKey, reg::name_from_wide(lpSubKey).c_str(), Reserved, dwOptions, samDesired, phkResult,
                              lpdwDisposition, lpClass ? reg::name_from_wide(lpClass) : std::string()));
}

LONG WINAPI RegCreateKeyA(HKEY hKey, LPCSTR lpSubKey, PHKEY phkResult) {
  NT_ENTRY_STATUS(hKey, lpSubKey, phkResult);
  if (!lpSubKey || !*lpSubKey) return NT_RESULT(same_key(hKey, phkResult));
  // The key is always a lasting one, so making it below a volatile key fails with
  // ERROR_CHILD_MUST_BE_VOLATILE. With no disposition pointer, the caller cannot tell a new key
  // from an opened one.
  return NT_RESULT(create_key(hKey, nt::ansi::Arg(lpSubKey).get(), 0, REG_OPTION_NON_VOLATILE, MAXIMUM_ALLOWED,
                              phkResult, nullptr));
}

LONG WINAPI RegCreateKeyW(HKEY hKey, LPCWSTR lpSubKey, PHKEY phkResult) {
  NT_ENTRY_STATUS(hKey, lpSubKey, phkResult);
  if (!lpSubKey || !*lpSubKey) return NT_RESULT(same_key(hKey, phkResult));
  return NT_RESULT(create_key(hKey, reg::name_from_wide(lpSubKey).c_str(), 0, REG_OPTION_NON_VOLATILE, MAXIMUM_ALLOWED,
                              phkResult, nullptr));
}

LONG WINAPI RegDeleteKeyA(HKEY hKey, LPCSTR lpSubKey) {
  NT_ENTRY_STATUS(hKey, lpSubKey);
  return NT_RESULT(delete_key(hKey, nt::ansi::Arg(lpSubKey).get()));
}

LONG WINAPI RegDeleteKeyW(HKEY hKey, LPCWSTR lpSubKey) {
  NT_ENTRY_STATUS(hKey, lpSubKey);
  // Tested here because c_str() is never null, so the worker's own null test could not catch it.
  if (!lpSubKey) return NT_RESULT(ERROR_INVALID_PARAMETER);
  return NT_RESULT(delete_key(hKey, reg::name_from_wide(lpSubKey).c_str()));
}
