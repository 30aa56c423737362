/*
 * Turns registry string data from ANSI code page bytes into stored UTF-16LE and back, and copies
 * results into caller buffers. Data on its way in is widened and then split into bytes; on its way
 * out the byte pairs are joined and narrowed. The copying functions take data already in the
 * caller's form and report its size through lpcbData.
 */
#include "registry/value_data.h"

#include <cstring>

#include "core/ansi_args.h"
#include "core/text.h"
#include "winerror.h"
#include "winreg.h"

namespace nt::registry {

bool is_string_type(DWORD type) { return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ; }

std::vector<uint8_t> ansi_to_stored(std::span<const uint8_t> data) {
  return stored_from_wide(ansi::to_wide(std::string_view(reinterpret_cast<const char*>(data.data()), data.size())));
}

std::vector<uint8_t> stored_from_wide(std::u16string_view wide) {
  std::vector<uint8_t> out(wide.size() * 2);
  for (size_t i = 0; i < wide.size(); ++i) {
    // The low byte goes first whatever the host's byte order: 0x20AC is stored as AC 20.
    out[2 * i] = static_cast<uint8_t>(wide[i]);
    out[2 * i + 1] = static_cast<uint8_t>(wide[i] >> 8);
  }
  return out;
}

std::vector<uint8_t> stored_to_ansi(std::span<const uint8_t> data) {
  std::u16string wide(data.size() / 2, u'\0');
  for (size_t i = 0; i < wide.size(); ++i) {
    wide[i] = static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8));
  }
  std::string ansi = ansi::from_wide(wide);
  return std::vector<uint8_t>(ansi.begin(), ansi.end());
}

std::string name_from_wide(LPCWSTR name) { return to_utf8(wide_view(name)); }

LONG copy_data(std::span<const uint8_t> data, LPBYTE lpData, LPDWORD lpcbData) {
  if (!lpcbData) return ERROR_SUCCESS;
  DWORD size = static_cast<DWORD>(data.size());
  if (lpData) {
    if (size > *lpcbData) {
      *lpcbData = size;
      return ERROR_MORE_DATA;
    }
    if (size) std::memcpy(lpData, data.data(), size);
  }
  *lpcbData = size;
  return ERROR_SUCCESS;
}

LONG copy_ansi_string(std::span<const uint8_t> ansi, LPBYTE lpData, DWORD given, LPDWORD lpcbData) {
  if (!lpcbData) return ERROR_SUCCESS;
  DWORD size = static_cast<DWORD>(ansi.size());
  *lpcbData = size;
  if (!lpData) return ERROR_SUCCESS;
  // Compared with `given`, since *lpcbData already holds the needed size.
  if (size > given) return ERROR_MORE_DATA;
  if (size) std::memcpy(lpData, ansi.data(), size);
  // Three bytes "abc" in a buffer of 4 get a NUL at index 3; in a buffer of 3 they are returned
  // without one, still successfully.
  if (size < given && (size == 0 || ansi[size - 1] != 0)) lpData[size] = 0;
  return ERROR_SUCCESS;
}

}  // namespace nt::registry
