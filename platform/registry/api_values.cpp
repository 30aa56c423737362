// RegQueryValueEx, RegSetValueEx, RegDeleteValue (ANSI and wide).
#include <cstring>

#include "core/ansi_args.h"
#include "core/codepage.h"
#include "core/entry.h"
#include "core/text.h"
#include "registry/key_handle.h"
#include "registry/names.h"
#include "registry/value_cache.h"
#include "registry/value_data.h"

NT_DEBUG_CHANNEL(registry);

namespace reg = nt::registry;

namespace {

// Shared by both Ex queries and RegQueryValueA. The handle is first tried as an opened key;
// with_key handles what that route leaves unanswered. Both routes finish through hand_out and
// missing, so type, size and error codes come out alike whichever one ran.
LONG query_value(HKEY hKey, const std::string& name, LPDWORD lpReserved, LPDWORD lpType, LPBYTE lpData,
                 LPDWORD lpcbData, bool ansi) {
  // A size without a buffer is allowed and asks for the length alone; a buffer without a size is
  // refused because its capacity would be unknown.
  if (lpReserved || (lpData && !lpcbData)) return ERROR_INVALID_PARAMETER;
  if (ansi) nt::ansi::code_page();  // known before the registry is locked
  // Read before lpType is written: a caller may pass one variable for both.
  const DWORD given = lpcbData ? *lpcbData : 0;
  auto hand_out = [&](const reg::ValueRow& value) -> LONG {
    if (lpType) *lpType = value.type;
    // Strings are converted before any size is reported, even with no buffer, because the length
    // in the code page can differ from the stored UTF-16 length. The capacity goes in as given,
    // since *lpcbData may have been overwritten by the type just above.
    if (ansi && reg::is_string_type(value.type))
      return reg::copy_ansi_string(reg::stored_to_ansi(value.data), lpData, given, lpcbData);
    // Undoes the type write when both pointers name one variable: with 64 passed in and a
    // REG_DWORD value, the variable holds 4 after the type is written and must be 64 again before
    // copy_data reads it as the capacity.
    if (lpcbData) *lpcbData = given;
    return reg::copy_data(value.data, lpData, lpcbData);
  };
  // A missing value has no size: Windows sets *lpcbData to 0 when no buffer was given.
  auto missing = [&]() -> LONG {
    if (lpcbData && !lpData) *lpcbData = 0;
    return ERROR_FILE_NOT_FOUND;
  };
  // The common case, a key opened by id, takes one statement: the busiest call
  // of the registry pays for no transaction and no separate key lookup.
  auto quick = reg::with_opened_key(hKey, [&](reg::KeyHandle& handle) -> LONG {
    // The result has two layers: the outer one is empty when the key is gone, the inner one when
    // the key exists without this value. The order of the tests decides the error: a deleted key
    // is reported before missing rights, and missing rights before a missing value.
    auto found = reg::snapshot_key_value(handle, name);
    if (!found) return ERROR_KEY_DELETED;
    if (!(handle.granted & KEY_QUERY_VALUE)) return ERROR_ACCESS_DENIED;
    if (!*found) return missing();
    return hand_out(**found);
  });
  // An empty quick means the handle was not answered as an opened key, not that the lookup failed;
  // errors found inside the lambda are returned here too.
  if (quick) return *quick;
  return reg::with_key(hKey, false, [&](reg::KeyHandle& handle, const reg::KeyRow& key) -> LONG {
    if (!(reg::held_access(handle, key) & KEY_QUERY_VALUE)) return ERROR_ACCESS_DENIED;
    auto value = handle.store->value(key.id, name);
    if (!value) return missing();
    return hand_out(*value);
  });
}

// Expects string data in the caller's code page when ansi is true and in UTF-16 when it is false.
// Arguments are checked and data converted before with_key is entered, so a bad call fails without
// reaching the key.
LONG set_value(HKEY hKey, const std::string& name, DWORD Reserved, DWORD dwType, const BYTE* lpData, DWORD cbData,
               bool ansi) {
  if (Reserved) return ERROR_INVALID_PARAMETER;
  // Null data with a zero count passes and stores an empty value.
  if (!lpData && cbData) return ERROR_NOACCESS;
  if (name.size() > reg::kMaxValueNameChars) return ERROR_INVALID_PARAMETER;
  std::span<const uint8_t> given(lpData, lpData ? cbData : 0);
  // Declared outside the if because given may point into it until the store has taken the bytes in
  // the lambda below.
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

// Needs KEY_SET_VALUE, the same right as writing. Unlike a delete in a batch, a value that does
// not exist is reported as ERROR_FILE_NOT_FOUND.
LONG delete_value(HKEY hKey, const std::string& name) {
  return reg::with_key(hKey, true, [&](reg::KeyHandle& handle, const reg::KeyRow& key) -> LONG {
    if (!(reg::held_access(handle, key) & KEY_SET_VALUE)) return ERROR_ACCESS_DENIED;
    return handle.store->delete_value(key.id, name) ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
  });
}

}  // namespace

// The final flag covers the data only; the name is converted separately in the call. So the A and
// W forms reach the same stored value and differ in how its strings are handed out.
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

LONG WINAPI RegSetValueA(HKEY hKey, LPCSTR lpSubKey, DWORD dwType, LPCSTR lpData, DWORD cbData) {
  NT_ENTRY_STATUS(hKey, lpSubKey, dwType, lpData, cbData);
  // Only strings; cbData is ignored: the string with its NUL is stored.
  if (dwType != REG_SZ || !lpData) return NT_RESULT(ERROR_INVALID_PARAMETER);
  std::u16string wide = nt::ansi::to_wide(lpData);
  // The NUL is part of the stored data: "AB" becomes three UTF-16 units, and 6 bytes are passed
  // on.
  wide.push_back(u'\0');
  HKEY key = hKey;
  if (lpSubKey && *lpSubKey) {
    // A missing subkey is created. KEY_SET_VALUE is the one right requested because set_value
    // checks for it on the new handle.
    if (LONG rc = RegCreateKeyExA(hKey, lpSubKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr);
        rc != ERROR_SUCCESS)
      return NT_RESULT(rc);
  }
  // The text is already UTF-16, so ansi is false; true would convert it a second time. The empty
  // name selects the unnamed value.
  LONG rc = set_value(key, "", 0, REG_SZ, reinterpret_cast<const BYTE*>(wide.data()),
                      static_cast<DWORD>(wide.size() * 2), false);
  // Closes just the handle opened here; without a subkey, key is still the caller's own.
  if (key != hKey) RegCloseKey(key);
  return NT_RESULT(rc);
}

LONG WINAPI RegQueryValueA(HKEY hKey, LPCSTR lpSubKey, LPSTR lpData, PLONG lpcbData) {
  NT_ENTRY_STATUS(hKey, lpSubKey, lpData, lpcbData);
  if (lpData && !lpcbData) return NT_RESULT(ERROR_INVALID_PARAMETER);
  HKEY key = hKey;
  if (lpSubKey && *lpSubKey) {
    if (LONG rc = RegOpenKeyExA(hKey, lpSubKey, 0, KEY_QUERY_VALUE, &key); rc != ERROR_SUCCESS) return NT_RESULT(rc);
  }
  // The stored UTF-16 string, in the caller's code page with its NUL; a key
  // without a default value reads as the empty string.
  DWORD type = 0, size = 0;
  // The first call obtains the size, the second the bytes. If the value disappears in between, the
  // second call gives ERROR_FILE_NOT_FOUND and the result is the empty string, as if it had never
  // been there.
  LONG rc = query_value(key, "", nullptr, &type, nullptr, &size, false);
  std::vector<uint8_t> stored(size);
  if (rc == ERROR_SUCCESS) rc = query_value(key, "", nullptr, &type, stored.data(), &size, false);
  if (key != hKey) RegCloseKey(key);
  if (rc == ERROR_FILE_NOT_FOUND) {
    rc = ERROR_SUCCESS;
    stored.clear();
  } else if (rc != ERROR_SUCCESS) {
    return NT_RESULT(rc);
  }
  // Whole UTF-16 units are taken, so an odd last byte is dropped: 5 stored bytes give 2 units. The
  // bytes are copied rather than cast, which avoids reading a byte buffer as char16_t.
  std::u16string wide(stored.size() / 2, u'\0');
  if (!wide.empty()) std::memcpy(wide.data(), stored.data(), wide.size() * 2);
  // Stored data may lack a NUL or go on after one. The text ends at the first NUL if there is one,
  // and the count below adds its own.
  if (size_t nul = wide.find(u'\0'); nul != std::u16string::npos) wide.resize(nul);
  std::string text = nt::ansi::from_wide(wide);
  LONG needed = static_cast<LONG>(text.size() + 1);
  if (lpData) {
    // A short buffer is left untouched and the required size, NUL included, is returned. For "AB"
    // in a single-byte code page that is 3.
    if (*lpcbData < needed) {
      *lpcbData = needed;
      return NT_RESULT(ERROR_MORE_DATA);
    }
    std::memcpy(lpData, text.c_str(), text.size() + 1);
  }
  if (lpcbData) *lpcbData = needed;
  return NT_RESULT(ERROR_SUCCESS);
}
