// Text helpers for the platform: UTF-8 (the ANSI code page here) and UTF-16
// (WCHAR) conversions, and the ASCII case rules Windows uses for names. The
// conversions and case rules the tools use too are in sys/text.h.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "sys/text.h"
#include "windef.h"

namespace nt {

// UTF-16LE bytes (a registry string's data) up to the first NUL, as UTF-8.
std::string utf8_from_utf16le(const std::vector<BYTE>& bytes);

// A view of a NUL-terminated WCHAR string (empty for NULL).
std::u16string_view wide_view(LPCWSTR s);

char16_t upper16(char16_t c);  // simple case mapping of the Basic Multilingual Plane
// Case-insensitive ordering as Windows compares names (upper-case fold).
int ascii_icompare(std::string_view a, std::string_view b);

// The next item of a list such as "a,b,c": everything up to `separator`;
// `rest` moves past it (empty after the last item).
std::string_view take_item(std::string_view& rest, char separator);

}  // namespace nt
