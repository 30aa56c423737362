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

}  // namespace nt::ansi
