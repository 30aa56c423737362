/*
 * Forwards each conversion to the core text functions, turning a null wide pointer into an empty
 * string first.
 */
#include "wide.h"

#include "core/text.h"

namespace nt::test {

std::u16string utf16(std::string_view utf8) { return nt::to_utf16(utf8); }

std::string utf8(std::u16string_view utf16) { return nt::to_utf8(utf16); }

std::string utf8(const WCHAR* text) { return text ? nt::to_utf8(nt::wide_view(text)) : std::string(); }

}  // namespace nt::test
