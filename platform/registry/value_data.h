// Value data as the two character widths see it. The store keeps strings as
// Windows does, in UTF-16; the ANSI functions convert REG_SZ, REG_EXPAND_SZ and
// REG_MULTI_SZ data in both directions exactly as far as the caller's bytes go
// (no terminating NUL is added or removed). Other types pass byte for byte.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "windef.h"

namespace nt::registry {

bool is_string_type(DWORD type);
// String data in the ANSI code page -> stored UTF-16 bytes.
std::vector<uint8_t> ansi_to_stored(std::span<const uint8_t> data);
// UTF-16 text -> stored UTF-16LE bytes.
std::vector<uint8_t> stored_from_wide(std::u16string_view wide);
// Stored UTF-16 bytes -> bytes of the ANSI code page, '?' for what it cannot
// write (an odd trailing byte is dropped).
std::vector<uint8_t> stored_to_ansi(std::span<const uint8_t> data);

// A name passed to a W function, as the store keeps names (UTF-8).
std::string name_from_wide(LPCWSTR name);

// Copies `data` out by the RegQueryValueEx rules: lpcbData NULL with lpData
// set is invalid; a short buffer gives ERROR_MORE_DATA with the size needed.
LONG copy_data(std::span<const uint8_t> data, LPBYTE lpData, LPDWORD lpcbData);

// The same for string data through an 8-bit call, with the caller's buffer
// size `given` read before anything was written (lpType may be lpcbData): a
// string stored without its terminator gets one after the copied bytes when
// the buffer has room for it, not counted in *lpcbData.
LONG copy_ansi_string(std::span<const uint8_t> ansi, LPBYTE lpData, DWORD given, LPDWORD lpcbData);

}  // namespace nt::registry
