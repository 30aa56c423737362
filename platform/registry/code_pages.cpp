// The machine's code pages live in its registry, which the core (where the
// conversions are) cannot reach: this hands the core its way of reading them.
#include <optional>
#include <string>

#include "core/codepage.h"
#include "core/machine.h"
#include "registry/internal.h"

namespace {

constexpr const char* kCodePageKey = "SYSTEM\\CurrentControlSet\\Control\\Nls\\CodePage";

std::optional<std::string> read_code_page(const char* name) {
  // A machine that is not there yet has no code pages to read (and reading
  // must not make one).
  if (!nt::machine::is_machine(nt::machine::root())) return std::nullopt;
  return nt::registry::get_string(kCodePageKey, name);
}

// Early (priority 101, before the constructors of default priority): main()'s
// arguments are converted to the ANSI code page in such a constructor
// (process/self.cpp), which must find the machine's code page, not the default.
[[gnu::constructor(101)]] void register_code_page_reader() { nt::cp::set_value_reader(read_code_page); }

}  // namespace

// Named in the link options of nt_registry, so that every program linking the
// registry links this file too.
extern "C" void nt_registry_code_pages() {}
