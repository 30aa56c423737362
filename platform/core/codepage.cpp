// Placeholder until the code page tables land: every code page is UTF-8.
#include "core/codepage.h"

#include "core/text.h"
#include "nt/nls.h"

namespace nt::cp {

UINT ansi() { return 1252; }
UINT oem() { return 437; }
UINT resolve(UINT code_page) {
  if (code_page == CP_ACP) return ansi();
  if (code_page == CP_OEMCP) return oem();
  return code_page;
}

std::string to_inner(std::string_view bytes, UINT) { return std::string(bytes); }
std::string from_inner(std::string_view utf8, UINT, bool* lossy) {
  if (lossy) *lossy = false;
  return std::string(utf8);
}
std::u16string to_wide(std::string_view bytes, UINT) { return to_utf16(bytes); }
std::string from_wide(std::u16string_view wide, UINT, bool* lossy) {
  if (lossy) *lossy = false;
  return to_utf8(wide);
}

}  // namespace nt::cp
