#include "core/ansi_args.h"

#include "nt/nls.h"

extern "C" {
// Defined in the programs that speak the host's UTF-8 (process/host_text.cpp).
[[gnu::weak]] extern const bool nt_host_text_program;
}

namespace nt::ansi {

// The machine's code page is read from its registry once per process; asking
// for it here, before a call takes the registry's lock, keeps that read out
// of the lock.
UINT code_page() { return &nt_host_text_program != nullptr ? CP_UTF8 : cp::ansi(); }

size_t whole_prefix(std::string_view text, size_t limit) {
  if (limit >= text.size()) return text.size();
  UINT page = code_page();
  if (page == CP_UTF8) {
    while (limit > 0 && (static_cast<unsigned char>(text[limit]) & 0xC0) == 0x80) --limit;
    return limit;
  }
  size_t i = 0;
  while (i < limit) {
    size_t next = i + (cp::is_lead_byte(page, static_cast<BYTE>(text[i])) ? 2 : 1);
    if (next > limit) break;
    i = next;
  }
  return i;
}

}  // namespace nt::ansi
