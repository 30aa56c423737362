// Text conversions for tests that hand 16-bit strings to the Win32 API or
// read them back: UTF-8 on the test's side, UTF-16 on the API's.
#pragma once

#include <string>
#include <string_view>

#include "windef.h"

namespace nt::test {

std::u16string utf16(std::string_view utf8);
std::string utf8(std::u16string_view utf16);
// A NUL-terminated 16-bit string; a null pointer reads as "".
std::string utf8(const WCHAR* text);
// The API's view of a 16-bit string (WCHAR is 16 bits wide here).
inline const WCHAR* wide(const std::u16string& text) { return reinterpret_cast<const WCHAR*>(text.c_str()); }

}  // namespace nt::test
