// Text conversion for the machine tools and the tests (not for deliverables,
// which use MultiByteToWideChar and the lstr* calls): UTF-8 (the ANSI code
// page here) and UTF-16 (WCHAR), and the ASCII case rules Windows uses for
// names.
#pragma once

#include <string>
#include <string_view>

#include "windef.h"

namespace nt {

std::u16string to_utf16(std::string_view utf8);
std::string to_utf8(std::u16string_view utf16);

inline const char16_t* as_u16(LPCWSTR s) { return reinterpret_cast<const char16_t*>(s); }
inline LPCWSTR as_wchar(const char16_t* s) { return reinterpret_cast<LPCWSTR>(s); }

char ascii_upper(char c);
char ascii_lower(char c);
std::string ascii_upper(std::string_view s);
std::string ascii_lower(std::string_view s);
bool ascii_iequals(std::string_view a, std::string_view b);

}  // namespace nt
