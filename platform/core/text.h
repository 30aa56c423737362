// Text helpers for the platform: UTF-8 (the ANSI code page here) and UTF-16
// (WCHAR) conversions, and the ASCII case rules Windows uses for names.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "windef.h"

namespace nt {

std::u16string to_utf16(std::string_view utf8);
std::string to_utf8(std::u16string_view utf16);
// UTF-16LE bytes (a registry string's data) up to the first NUL, as UTF-8.
std::string utf8_from_utf16le(const std::vector<BYTE>& bytes);

// A view of a NUL-terminated WCHAR string (empty for NULL).
std::u16string_view wide_view(LPCWSTR s);
inline const char16_t* as_u16(LPCWSTR s) { return reinterpret_cast<const char16_t*>(s); }
inline LPCWSTR as_wchar(const char16_t* s) { return reinterpret_cast<LPCWSTR>(s); }

char ascii_upper(char c);
char ascii_lower(char c);
char16_t upper16(char16_t c);  // simple case mapping of the Basic Multilingual Plane
std::string ascii_upper(std::string_view s);
std::string ascii_lower(std::string_view s);
bool ascii_iequals(std::string_view a, std::string_view b);
// Case-insensitive ordering as Windows compares names (upper-case fold).
int ascii_icompare(std::string_view a, std::string_view b);

}  // namespace nt
