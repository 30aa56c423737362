// RegQueryValueEx, RegSetValueEx, RegDeleteValue (ANSI and wide).
#include <cstring>

#include "core/ansi_args.h"
#include "core/entry.h"
#include "registry/key_handle.h"
#include "registry/names.h"
#include "registry/value_cache.h"
#include "registry/value_data.h"

NT_DEBUG_CHANNEL(registry);

namespace reg = nt::registry;

namespace {

LONG query_value(HKEY hKey, const std::string& name, LPDWORD lpReserved, LPDWORD lpType, LPBYTE lpData,
                 LPDWORD lpcbData, bool ansi) {
  if (lpReserved || (lpData && !lpcbData)) return ERROR_INVALID_PARAMETER;
  if (ansi) nt::ansi::code_page();  // known before the registry is locked
  auto hand_out = [&](const reg::ValueRow& value) -> LONG {
    if (lpType) *lpType = value.type;
    if (ansi && reg::is_string_type(value.type)) return reg::copy_data(reg::stored_to_ansi(value.data), lpData, lpcbData);
    return reg::copy_data(value.data, lpData, lpcbData);
  };
  // The common case, a key opened by id, takes one statement: the busiest call
  // of the registry pays for no transaction and no separate key lookup.
  auto quick = reg::with_opened_key(hKey, [&](reg::KeyHandle& handle) -> LONG {
    auto found = reg::snapshot_key_value(handle, name);
    if (!found) return ERROR_KEY_DELETED;
    if (!(handle.granted & KEY_QUERY_VALUE)) return ERROR_ACCESS_DENIED;
    if (!*found) return ERROR_FILE_NOT_FOUND;
    return hand_out(**found);
  });
  if (quick) return *quick;
  return reg::with_key(hKey, false, [&](reg::KeyHandle& handle, const reg::KeyRow& key) -> LONG {
    if (!(reg::held_access(handle, key) & KEY_QUERY_VALUE)) return ERROR_ACCESS_DENIED;
    auto value = handle.store->value(key.id, name);
    if (!value) return ERROR_FILE_NOT_FOUND;
    return hand_out(*value);
  });
}

LONG set_value(HKEY hKey, const std::string& name, DWORD Reserved, DWORD dwType, const BYTE* lpData, DWORD cbData,
               bool ansi) {
  if (Reserved) return ERROR_INVALID_PARAMETER;
  if (!lpData && cbData) return ERROR_NOACCESS;
  if (name.size() > reg::kMaxValueNameChars) return ERROR_INVALID_PARAMETER;
  std::span<const uint8_t> given(lpData, lpData ? cbData : 0);
  std::vector<uint8_t> converted;
  if (ansi && reg::is_string_type(dwType)) {
    converted = reg::ansi_to_stored(given);
    given = converted;
  }
  return reg::with_key(hKey, true, [&](reg::KeyHandle& handle, const reg::KeyRow& key) -> LONG {
    if (!(reg::held_access(handle, key) & KEY_SET_VALUE)) return ERROR_ACCESS_DENIED;
    handle.store->set_value(key.id, name, dwType, given);
    return ERROR_SUCCESS;
  });
}

LONG delete_value(HKEY hKey, const std::string& name) {
  return reg::with_key(hKey, true, [&](reg::KeyHandle& handle, const reg::KeyRow& key) -> LONG {
    if (!(reg::held_access(handle, key) & KEY_SET_VALUE)) return ERROR_ACCESS_DENIED;
    return handle.store->delete_value(key.id, name) ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
  });
}

}  // namespace

LONG WINAPI RegQueryValueExA(HKEY hKey, LPCSTR lpValueName, LPDWORD lpReserved, LPDWORD lpType, LPBYTE lpData,
                             LPDWORD lpcbData) {
  NT_ENTRY_STATUS(hKey, lpValueName, lpReserved, lpType, lpData, lpcbData);
  return NT_RESULT(query_value(hKey, nt::ansi::arg(lpValueName), lpReserved, lpType, lpData, lpcbData, true));
}

LONG WINAPI RegQueryValueExW(HKEY hKey, LPCWSTR lpValueName, LPDWORD lpReserved, LPDWORD lpType, LPBYTE lpData,
                             LPDWORD lpcbData) {
  NT_ENTRY_STATUS(hKey, lpValueName, lpReserved, lpType, lpData, lpcbData);
  return NT_RESULT(query_value(hKey, reg::name_from_wide(lpValueName), lpReserved, lpType, lpData, lpcbData, false));
}

LONG WINAPI RegSetValueExA(HKEY hKey, LPCSTR lpValueName, DWORD Reserved, DWORD dwType, const BYTE* lpData,
                           DWORD cbData) {
  NT_ENTRY_STATUS(hKey, lpValueName, Reserved, dwType, lpData, cbData);
  return NT_RESULT(set_value(hKey, nt::ansi::arg(lpValueName), Reserved, dwType, lpData, cbData, true));
}

LONG WINAPI RegSetValueExW(HKEY hKey, LPCWSTR lpValueName, DWORD Reserved, DWORD dwType, const BYTE* lpData,
                           DWORD cbData) {
  NT_ENTRY_STATUS(hKey, lpValueName, Reserved, dwType, lpData, cbData);
  return NT_RESULT(set_value(hKey, reg::name_from_wide(lpValueName), Reserved, dwType, lpData, cbData, false));
}

LONG WINAPI RegDeleteValueA(HKEY hKey, LPCSTR lpValueName) {
  NT_ENTRY_STATUS(hKey, lpValueName);
  return NT_RESULT(delete_value(hKey, nt::ansi::arg(lpValueName)));
}

LONG WINAPI RegDeleteValueW(HKEY hKey, LPCWSTR lpValueName) {
  NT_ENTRY_STATUS(hKey, lpValueName);
  return NT_RESULT(delete_value(hKey, reg::name_from_wide(lpValueName)));
}
