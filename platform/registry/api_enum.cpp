// RegEnumKeyEx, RegEnumKey, RegEnumValue, RegQueryInfoKey (ANSI and wide).
#include <algorithm>
#include <type_traits>
#include <cstring>

#include "core/ansi_args.h"
#include "core/entry.h"
#include "core/text.h"
#include "registry/key_class.h"
#include "registry/key_handle.h"
#include "registry/key_security.h"
#include "registry/value_data.h"

// Walks the subkeys and values of an open key by index and sums up a key's counts and longest
// lengths. The exported A and W functions only trace the call and pass it to a template on the
// character type, which checks the parameters and then does its work in a callback under
// reg::with_key, where the handle's access is tested first. Names are stored in UTF-8 and
// converted on the way out. The key handle carries an enumeration cursor, one for subkeys and one
// for values, so that a forward walk continues from the last row instead of counting from the
// start at each index.
NT_DEBUG_CHANNEL(registry);

namespace reg = nt::registry;

namespace {

// The subkey at `index`, continuing from the handle's cursor when the caller
// walks forward (or repeats the last index) and nothing changed since.
std::optional<reg::KeyRow> subkey_at(reg::KeyHandle& handle, const reg::KeyRow& key, DWORD index) {
  std::optional<reg::KeyRow> row;
  // The cursor counts only while the key's generation is the one it was saved under; otherwise the
  // row is looked up by position. Walking 0, 1, 2 looks up index 0 by position, then asks for the
  // subkey after the folded name of the previous one. Repeating index 2, as a caller does after
  // ERROR_MORE_DATA, fetches that same name again.
  bool cursor = handle.subkey_generation == key.generation && handle.subkey_index >= 0;
  if (cursor && index == handle.subkey_index + 1) {
    row = handle.store->subkey_after(key.id, handle.subkey_folded);
  } else if (cursor && index == handle.subkey_index) {
    row = handle.store->child(key.id, handle.subkey_folded);
  } else {
    row = handle.store->subkey_at(key.id, index);
  }
  // A miss leaves the cursor where it was: with three subkeys, asking for index 3 finds nothing
  // and the cursor stays at 2.
  if (row) {
    handle.subkey_generation = key.generation;
    handle.subkey_index = index;
    handle.subkey_folded = row->folded;
  }
  return row;
}

// The same cursor for values, kept by sequence number instead of by name. A repeated index asks
// for the value after seq - 1, which is the remembered row itself: with seq 7 it looks for what
// follows 6.
std::optional<reg::ValueRow> value_at(reg::KeyHandle& handle, const reg::KeyRow& key, DWORD index) {
  std::optional<reg::ValueRow> row;
  bool cursor = handle.value_generation == key.generation && handle.value_index >= 0;
  if (cursor && index == handle.value_index + 1) {
    row = handle.store->value_after(key.id, handle.value_seq);
  } else if (cursor && index == handle.value_index) {
    row = handle.store->value_after(key.id, handle.value_seq - 1);
  } else {
    row = handle.store->value_at(key.id, index);
  }
  if (row) {
    handle.value_generation = key.generation;
    handle.value_index = index;
    handle.value_seq = row->seq;
  }
  return row;
}

// A name in the caller's width, for the name buffers of the Enum functions.
// 16-bit names are held as char16_t: the C++ library's wchar_t code assumes 4 bytes.
template <class Char>
struct Name {
  // Holds UTF-16 code units for the wide functions and code page bytes for the ANSI ones, so
  // text.size() is the length in the unit the caller counts in.
  std::conditional_t<sizeof(Char) == 2, std::u16string, std::string> text;
};

// The second argument is never read; its type alone picks the overload, which lets the templates
// below call name_as(text, Char{}).
Name<char> name_as(const std::string& utf8, char) { return {nt::ansi::out(utf8)}; }
Name<WCHAR> name_as(const std::string& utf8, WCHAR) { return {nt::to_utf16(utf8)}; }

// Copies a name into a buffer of *count characters (with its NUL); on success
// *count becomes the length without the NUL.
template <class Char>
LONG copy_name(const std::string& utf8, Char* buffer, LPDWORD count) {
  // A name of 3 characters needs *count to be at least 4; with 4 it is copied and *count becomes
  // 3. If it is too small, neither the buffer nor *count is touched, so the caller gets no hint of
  // the size needed and has to grow the buffer by its own rule or ask RegQueryInfoKey for the
  // longest name.
  Name<Char> name = name_as(utf8, Char{});
  if (!buffer || !count) return ERROR_INVALID_PARAMETER;
  if (name.text.size() + 1 > *count) return ERROR_MORE_DATA;
  std::copy(name.text.begin(), name.text.end(), buffer);
  buffer[name.text.size()] = Char{};
  *count = static_cast<DWORD>(name.text.size());
  return ERROR_SUCCESS;
}

// Splits the 64-bit time into its two halves: 0x0000000100000002 gives low 2 and high 1. The upper
// half is shifted as unsigned, so no sign bits are drawn in.
void to_filetime(int64_t value, PFILETIME out) {
  if (!out) return;
  out->dwLowDateTime = static_cast<DWORD>(value);
  out->dwHighDateTime = static_cast<DWORD>(static_cast<uint64_t>(value) >> 32);
}

// A key's class into lpClass (*lpcchClass characters with the NUL); on
// success *lpcchClass becomes its length without the NUL.
template <class Char>
LONG hand_out_class(const std::string& utf8, Char* lpClass, LPDWORD lpcchClass) {
  // The class is optional: with neither pointer there is nothing to do, but a buffer without a
  // count has no known size and is refused. A count without a buffer receives just the length.
  if (!lpcchClass) return lpClass ? ERROR_INVALID_PARAMETER : ERROR_SUCCESS;
  Name<Char> cls = name_as(utf8, Char{});
  if (lpClass) {
    // Unlike copy_name, a buffer that is too small does report a length here, without the NUL: for
    // a class of 5 characters the count becomes 5, and the caller has to offer 6.
    if (*lpcchClass < cls.text.size() + 1) {
      *lpcchClass = static_cast<DWORD>(cls.text.size());
      return ERROR_MORE_DATA;
    }
    std::copy(cls.text.begin(), cls.text.end(), lpClass);
    lpClass[cls.text.size()] = Char{};
  }
  *lpcchClass = static_cast<DWORD>(cls.text.size());
  return ERROR_SUCCESS;
}

// Shared body of the RegEnumKey functions. The outputs are written in order, name, class, time, so
// when the class does not fit, the name and its count have already been changed. The caller must
// set *lpcchName to the full buffer size again before it repeats the call.
template <class Char>
LONG enum_key(HKEY hKey, DWORD dwIndex, Char* lpName, LPDWORD lpcchName, LPDWORD lpReserved, Char* lpClass,
              LPDWORD lpcchClass, PFILETIME lpftLastWriteTime) {
  if (lpReserved || !lpName || !lpcchName) return ERROR_INVALID_PARAMETER;
  if constexpr (sizeof(Char) == 1) nt::ansi::code_page();  // known before the registry is locked
  return reg::with_key(hKey, false, [&](reg::KeyHandle& handle, const reg::KeyRow& key) -> LONG {
    if (!(reg::held_access(handle, key) & KEY_ENUMERATE_SUB_KEYS)) return ERROR_ACCESS_DENIED;
    // This moves the cursor even if the name then fails to fit, so a retry with the same index
    // takes the short way.
    auto row = subkey_at(handle, key, dwIndex);
    if (!row) return ERROR_NO_MORE_ITEMS;
    if (LONG rc = copy_name(row->name, lpName, lpcchName); rc != ERROR_SUCCESS) return rc;
    if (lpClass || lpcchClass) {
      if (LONG rc = hand_out_class(reg::key_class(*handle.store, row->id), lpClass, lpcchClass); rc != ERROR_SUCCESS)
        return rc;
    }
    to_filetime(row->written, lpftLastWriteTime);
    return ERROR_SUCCESS;
  });
}

// Shared body of the RegEnumValue functions. Name and type are written before the data is
// measured, so a failure to fit the data leaves them filled in, with *lpcchValueName already
// reduced to the name's length.
template <class Char>
LONG enum_value(HKEY hKey, DWORD dwIndex, Char* lpValueName, LPDWORD lpcchValueName, LPDWORD lpReserved,
                LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData) {
  if (lpReserved || !lpValueName || !lpcchValueName || (lpData && !lpcbData)) return ERROR_INVALID_PARAMETER;
  constexpr bool ansi = sizeof(Char) == 1;
  if constexpr (ansi) nt::ansi::code_page();  // known before the registry is locked
  const DWORD given = lpcbData ? *lpcbData : 0;  // before lpType, which may be the same variable
  return reg::with_key(hKey, false, [&](reg::KeyHandle& handle, const reg::KeyRow& key) -> LONG {
    if (!(reg::held_access(handle, key) & KEY_QUERY_VALUE)) return ERROR_ACCESS_DENIED;
    auto row = value_at(handle, key, dwIndex);
    if (!row) return ERROR_NO_MORE_ITEMS;
    if (LONG rc = copy_name(row->name, lpValueName, lpcchValueName); rc != ERROR_SUCCESS) return rc;
    if (lpType) *lpType = row->type;
    // String data is stored in UTF-16, so the ANSI form converts it first and measures the
    // converted bytes against the caller's size. Other types go out as they are stored, in both
    // widths.
    if (ansi && reg::is_string_type(row->type))
      return reg::copy_ansi_string(reg::stored_to_ansi(row->data), lpData, given, lpcbData);
    // If lpType and lpcbData are the same variable, the type has just overwritten the buffer size.
    // Putting the size back keeps copy_data from taking, say, type 4 for a buffer of 4 bytes.
    if (lpcbData) *lpcbData = given;
    return reg::copy_data(row->data, lpData, lpcbData);
  });
}

// Length in the caller's unit, without the NUL, so a caller sizing a buffer from it has to add
// one.
size_t name_length(const std::string& utf8, bool ansi) {
  return ansi ? nt::ansi::out(utf8).size() : nt::to_utf16(utf8).size();
}

// Shared body of RegQueryInfoKey. Each output pointer may be null and is then skipped. The class
// goes first because it is the one output that can fail for lack of room; on that failure the
// counts and lengths have not been written.
template <class Char>
LONG query_info(HKEY hKey, Char* lpClass, LPDWORD lpcchClass, LPDWORD lpReserved, LPDWORD lpcSubKeys,
                LPDWORD lpcbMaxSubKeyLen, LPDWORD lpcbMaxClassLen, LPDWORD lpcValues, LPDWORD lpcbMaxValueNameLen,
                LPDWORD lpcbMaxValueLen, LPDWORD lpcbSecurityDescriptor, PFILETIME lpftLastWriteTime) {
  if (lpReserved) return ERROR_INVALID_PARAMETER;
  constexpr bool ansi = sizeof(Char) == 1;
  if constexpr (ansi) nt::ansi::code_page();  // known before the registry is locked
  return reg::with_key(hKey, false, [&](reg::KeyHandle& handle, const reg::KeyRow& key) -> LONG {
    if (!(reg::held_access(handle, key) & KEY_QUERY_VALUE)) return ERROR_ACCESS_DENIED;
    if (lpClass || lpcchClass) {
      if (LONG rc = hand_out_class(reg::key_class(*handle.store, key.id), lpClass, lpcchClass); rc != ERROR_SUCCESS)
        return rc;
    }
    reg::KeyStats stats = handle.store->stats(key.id);
    size_t max_name = 0, max_data = 0;
    std::vector<reg::ValueRow> values = handle.store->values(key.id);
    for (const reg::ValueRow& v : values) {
      max_name = std::max(max_name, name_length(v.name, ansi));
      max_data = std::max(max_data, v.data.size());  // as stored (strings in UTF-16), in both widths
    }
    if (lpcSubKeys) *lpcSubKeys = static_cast<DWORD>(stats.subkeys);
    if (lpcbMaxSubKeyLen) {
      // An ASCII name is as long in every code page; others are measured in the ANSI code page.
      size_t longest = static_cast<size_t>(stats.max_subkey_chars);
      // Equal maxima mean that the longest name is plain ASCII, and no other name can be longer in
      // the code page, since its UTF-8 form is at least as long. If they differ, as for a lone "é"
      // with 2 bytes and 1 character, each subkey's name is converted and measured.
      if (ansi && stats.max_subkey_bytes != stats.max_subkey_chars) {
        longest = 0;
        for (const reg::KeyRow& sub : handle.store->subkeys(key.id)) longest = std::max(longest, name_length(sub.name, true));
      }
      *lpcbMaxSubKeyLen = static_cast<DWORD>(longest);
    }
    if (lpcbMaxClassLen) *lpcbMaxClassLen = static_cast<DWORD>(reg::max_subkey_class(*handle.store, key.id));
    if (lpcValues) *lpcValues = static_cast<DWORD>(values.size());
    if (lpcbMaxValueNameLen) *lpcbMaxValueNameLen = static_cast<DWORD>(max_name);
    if (lpcbMaxValueLen) *lpcbMaxValueLen = static_cast<DWORD>(max_data);
    if (lpcbSecurityDescriptor) *lpcbSecurityDescriptor = reg::security_descriptor_size(key);
    to_filetime(key.written, lpftLastWriteTime);
    return ERROR_SUCCESS;
  });
}

}  // namespace

LONG WINAPI RegEnumKeyExA(HKEY hKey, DWORD dwIndex, LPSTR lpName, LPDWORD lpcchName, LPDWORD lpReserved,
                          LPSTR lpClass, LPDWORD lpcchClass, PFILETIME lpftLastWriteTime) {
  NT_ENTRY_STATUS(hKey, dwIndex, lpName, lpcchName, lpReserved, lpClass, lpcchClass, lpftLastWriteTime);
  return NT_RESULT(enum_key(hKey, dwIndex, lpName, lpcchName, lpReserved, lpClass, lpcchClass, lpftLastWriteTime));
}

LONG WINAPI RegEnumKeyExW(HKEY hKey, DWORD dwIndex, LPWSTR lpName, LPDWORD lpcchName, LPDWORD lpReserved,
                          LPWSTR lpClass, LPDWORD lpcchClass, PFILETIME lpftLastWriteTime) {
  NT_ENTRY_STATUS(hKey, dwIndex, lpName, lpcchName, lpReserved, lpClass, lpcchClass, lpftLastWriteTime);
  return NT_RESULT(enum_key(hKey, dwIndex, lpName, lpcchName, lpReserved, lpClass, lpcchClass, lpftLastWriteTime));
}

LONG WINAPI RegEnumKeyA(HKEY hKey, DWORD dwIndex, LPSTR lpName, DWORD cchName) {
  NT_ENTRY_STATUS(hKey, dwIndex, lpName, cchName);
  // cchName is this function's own copy, so the length that enum_key writes back never reaches the
  // caller. The character type is spelled out because it cannot be deduced from the nullptr passed
  // for the class.
  return NT_RESULT(enum_key<char>(hKey, dwIndex, lpName, &cchName, nullptr, nullptr, nullptr, nullptr));
}

LONG WINAPI RegEnumKeyW(HKEY hKey, DWORD dwIndex, LPWSTR lpName, DWORD cchName) {
  NT_ENTRY_STATUS(hKey, dwIndex, lpName, cchName);
  return NT_RESULT(enum_key<WCHAR>(hKey, dwIndex, lpName, &cchName, nullptr, nullptr, nullptr, nullptr));
}

LONG WINAPI RegEnumValueA(HKEY hKey, DWORD dwIndex, LPSTR lpValueName, LPDWORD lpcchValueName, LPDWORD lpReserved,
                          LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData) {
  NT_ENTRY_STATUS(hKey, dwIndex, lpValueName, lpcchValueName, lpReserved, lpType, lpData, lpcbData);
  return NT_RESULT(enum_value(hKey, dwIndex, lpValueName, lpcchValueName, lpReserved, lpType, lpData, lpcbData));
}

LONG WINAPI RegEnumValueW(HKEY hKey, DWORD dwIndex, LPWSTR lpValueName, LPDWORD lpcchValueName, LPDWORD lpReserved,
                          LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData) {
  NT_ENTRY_STATUS(hKey, dwIndex, lpValueName, lpcchValueName, lpReserved, lpType, lpData, lpcbData);
  return NT_RESULT(enum_value(hKey, dwIndex, lpValueName, lpcchValueName, lpReserved, lpType, lpData, lpcbData));
}

LONG WINAPI RegQueryInfoKeyA(HKEY hKey, LPSTR lpClass, LPDWORD lpcchClass, LPDWORD lpReserved, LPDWORD lpcSubKeys,
                             LPDWORD lpcbMaxSubKeyLen, LPDWORD lpcbMaxClassLen, LPDWORD lpcValues,
                             LPDWORD lpcbMaxValueNameLen, LPDWORD lpcbMaxValueLen, LPDWORD lpcbSecurityDescriptor,
                             PFILETIME lpftLastWriteTime) {
  NT_ENTRY_STATUS(hKey, lpClass, lpcchClass, lpReserved, lpcSubKeys, lpcbMaxSubKeyLen, lpcbMaxClassLen, lpcValues,
                  lpcbMaxValueNameLen, lpcbMaxValueLen, lpcbSecurityDescriptor, lpftLastWriteTime);
  return NT_RESULT(query_info(hKey, lpClass, lpcchClass, lpReserved, lpcSubKeys, lpcbMaxSubKeyLen, lpcbMaxClassLen,
                   lpcValues,
                    lpcbMaxValueNameLen, lpcbMaxValueLen, lpcbSecurityDescriptor, lpftLastWriteTime));
}

LONG WINAPI RegQueryInfoKeyW(HKEY hKey, LPWSTR lpClass, LPDWORD lpcchClass, LPDWORD lpReserved, LPDWORD lpcSubKeys,
                             LPDWORD lpcbMaxSubKeyLen, LPDWORD lpcbMaxClassLen, LPDWORD lpcValues,
                             LPDWORD lpcbMaxValueNameLen, LPDWORD lpcbMaxValueLen, LPDWORD lpcbSecurityDescriptor,
                             PFILETIME lpftLastWriteTime) {
  NT_ENTRY_STATUS(hKey, lpClass, lpcchClass, lpReserved, lpcSubKeys, lpcbMaxSubKeyLen, lpcbMaxClassLen, lpcValues,
                  lpcbMaxValueNameLen, lpcbMaxValueLen, lpcbSecurityDescriptor, lpftLastWriteTime);
  return NT_RESULT(query_info(hKey, lpClass, lpcchClass, lpReserved, lpcSubKeys, lpcbMaxSubKeyLen, lpcbMaxClassLen,
                   lpcValues,
                    lpcbMaxValueNameLen, lpcbMaxValueLen, lpcbSecurityDescriptor, lpftLastWriteTime));
}
