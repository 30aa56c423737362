// RegSaveKey, RegRestoreKey, RegLoadKey, RegUnLoadKey, RegFlushKey: hive
// files (hive_file.h) and the store (hive_store.h). Saving and restoring
// need the backup and restore privileges, loading and unloading both: here
// an administrator's token holds them and no other does.
#include <filesystem>
#include <string>

#include "core/entry.h"
#include "file/internal.h"
#include "registry/hive_store.h"
#include "registry/key_handle.h"
#include "registry/names.h"
#include "security/internal.h"

NT_DEBUG_CHANNEL(registry);

namespace reg = nt::registry;
namespace hive = nt::registry::hive;
namespace fs = std::filesystem;

namespace {

bool privileged() { return nt::security::token_is_administrator(); }

// A Windows path of the caller's to a host path.
LONG host_file(const char* lpFile, std::string& host, bool& exists) {
  if (!lpFile || !*lpFile) return ERROR_INVALID_PARAMETER;
  std::string full;
  if (DWORD rc = nt::file::full_path(lpFile, full); rc != ERROR_SUCCESS) return static_cast<LONG>(rc);
  nt::file::Resolved resolved;
  if (DWORD rc = nt::file::resolve(full, resolved); rc != ERROR_SUCCESS) return static_cast<LONG>(rc);
  host = resolved.host;
  exists = resolved.exists;
  return ERROR_SUCCESS;
}

// Whether a key of this process other than `except` is open at or below `top`
// (Windows refuses to unload or overwrite keys that are in use).
bool open_below(reg::Store& store, const reg::KeyRow& top, const reg::KeyHandle* except) {
  for (const auto& handle : nt::all_handles_as<reg::KeyHandle>()) {
    if (handle.get() == except || handle->predefined || handle->store.get() != &store) continue;
    for (auto key = store.key(handle->id); key; key = store.key(key->parent)) {
      if (key->id == top.id) return true;
      if (key->parent == 0) break;
    }
  }
  return false;
}

bool is_top(const reg::KeyRow& key) {
  return key.parent == 0 && (key.name == reg::kLocalMachine || key.name == reg::kUsers);
}

LONG save_key(HKEY hKey, const char* lpFile) {
  if (!privileged()) return ERROR_PRIVILEGE_NOT_HELD;
  std::string host;
  bool exists = false;
  if (LONG rc = host_file(lpFile, host, exists); rc != ERROR_SUCCESS) return rc;
  if (exists) return ERROR_ALREADY_EXISTS;
  return reg::with_key(hKey, false, [&](reg::KeyHandle& handle, const reg::KeyRow& key) -> LONG {
    hive::Key tree = hive::tree_of(*handle.store, key);
    std::string why;
    return hive::write_file(host, tree, false, why);
  });
}

LONG restore_key(HKEY hKey, const char* lpFile, DWORD dwFlags) {
  if (dwFlags & ~DWORD{REG_WHOLE_HIVE_VOLATILE | REG_REFRESH_HIVE | REG_NO_LAZY_FLUSH | REG_FORCE_RESTORE})
    return ERROR_INVALID_PARAMETER;
  if (!privileged()) return ERROR_PRIVILEGE_NOT_HELD;
  std::string host;
  bool exists = false;
  if (LONG rc = host_file(lpFile, host, exists); rc != ERROR_SUCCESS) return rc;
  if (!exists) return ERROR_FILE_NOT_FOUND;
  // The file is read whole and checked before the key is touched.
  hive::Key tree;
  std::string why;
  if (LONG rc = hive::read_file(host, tree, why); rc != ERROR_SUCCESS) return rc;
  return reg::with_key(hKey, true, [&](reg::KeyHandle& handle, const reg::KeyRow& key) -> LONG {
    // A whole volatile hive goes under HKEY_LOCAL_MACHINE or HKEY_USERS only.
    if ((dwFlags & REG_WHOLE_HIVE_VOLATILE) && !is_top(key)) return ERROR_INVALID_PARAMETER;
    if (key.parent == 0) return ERROR_ACCESS_DENIED;  // a root is no hive of its own
    if (!(dwFlags & REG_FORCE_RESTORE) && open_below(*handle.store, key, &handle)) return ERROR_ACCESS_DENIED;
    hive::replace_tree(*handle.store, key, tree, (dwFlags & REG_WHOLE_HIVE_VOLATILE) != 0);
    handle.store->touch(key.id);
    return ERROR_SUCCESS;
  });
}

LONG load_key(HKEY hKey, const char* lpSubKey, const char* lpFile) {
  if (!privileged()) return ERROR_PRIVILEGE_NOT_HELD;
  if (!lpSubKey || !lpFile) return ERROR_INVALID_PARAMETER;
  auto parts = reg::split_path(lpSubKey);
  if (!parts || parts->size() != 1) return ERROR_INVALID_PARAMETER;
  std::string host;
  bool exists = false;
  if (LONG rc = host_file(lpFile, host, exists); rc != ERROR_SUCCESS) return rc;
  hive::Key tree;
  std::string why;
  bool made = false;
  if (exists) {
    if (LONG rc = hive::read_file(host, tree, why); rc != ERROR_SUCCESS) return rc;
  } else {
    // A file that is not there is made: a new empty hive.
    tree.name = (*parts)[0];
    if (LONG rc = hive::write_file(host, tree, false, why); rc != ERROR_SUCCESS) return rc;
    made = true;
  }
  host = fs::weakly_canonical(host).string();
  LONG rc = reg::with_key(hKey, true, [&](reg::KeyHandle& handle, const reg::KeyRow& top) -> LONG {
    if (!is_top(top)) return ERROR_INVALID_PARAMETER;
    reg::Store& store = *handle.store;
    if (store.child(top.id, (*parts)[0])) return ERROR_ALREADY_EXISTS;
    if (hive::file_mounted(store, host)) return ERROR_SHARING_VIOLATION;
    reg::KeyRow root = store.insert_key(top, (*parts)[0], false);
    hive::replace_tree(store, root, tree);
    hive::add_mount(store, root.id, host);
    return ERROR_SUCCESS;
  });
  if (rc != ERROR_SUCCESS && made) {
    std::error_code ec;
    fs::remove(host, ec);
  }
  return rc;
}

LONG unload_key(HKEY hKey, const char* lpSubKey) {
  if (!privileged()) return ERROR_PRIVILEGE_NOT_HELD;
  if (!lpSubKey) return ERROR_INVALID_PARAMETER;
  auto parts = reg::split_path(lpSubKey);
  if (!parts || parts->empty()) return ERROR_INVALID_PARAMETER;
  return reg::with_key(hKey, true, [&](reg::KeyHandle& handle, const reg::KeyRow& top) -> LONG {
    reg::Store& store = *handle.store;
    auto key = store.walk(top, *parts);
    if (!key) return ERROR_FILE_NOT_FOUND;
    if (!hive::mount_file(store, key->id)) return ERROR_INVALID_PARAMETER;  // not a loaded hive's root
    if (open_below(store, *key, nullptr)) return ERROR_ACCESS_DENIED;
    std::string why;
    // The file is written first: when that fails the hive stays loaded.
    if (LONG rc = hive::write_back(store, *key, why); rc != ERROR_SUCCESS) return rc;
    store.delete_tree(*key);
    hive::remove_mount(store, key->id);
    return ERROR_SUCCESS;
  });
}

LONG flush_key(HKEY hKey) {
  return reg::with_key(hKey, false, [&](reg::KeyHandle& handle, const reg::KeyRow& key) -> LONG {
    auto root = hive::mount_above(*handle.store, key);
    if (!root) return ERROR_SUCCESS;  // the store itself is written at every call
    std::string why;
    return hive::write_back(*handle.store, *root, why);
  });
}

}  // namespace

LONG WINAPI RegSaveKeyA(HKEY hKey, LPCSTR lpFile, const LPSECURITY_ATTRIBUTES lpSecurityAttributes) {
  NT_ENTRY_STATUS(hKey, lpFile, lpSecurityAttributes);
  return NT_RESULT(save_key(hKey, lpFile));
}

LONG WINAPI RegRestoreKeyA(HKEY hKey, LPCSTR lpFile, DWORD dwFlags) {
  NT_ENTRY_STATUS(hKey, lpFile, dwFlags);
  return NT_RESULT(restore_key(hKey, lpFile, dwFlags));
}

LONG WINAPI RegLoadKeyA(HKEY hKey, LPCSTR lpSubKey, LPCSTR lpFile) {
  NT_ENTRY_STATUS(hKey, lpSubKey, lpFile);
  return NT_RESULT(load_key(hKey, lpSubKey, lpFile));
}

LONG WINAPI RegUnLoadKeyA(HKEY hKey, LPCSTR lpSubKey) {
  NT_ENTRY_STATUS(hKey, lpSubKey);
  return NT_RESULT(unload_key(hKey, lpSubKey));
}

LONG WINAPI RegFlushKey(HKEY hKey) {
  NT_ENTRY_STATUS(hKey);
  return NT_RESULT(flush_key(hKey));
}
