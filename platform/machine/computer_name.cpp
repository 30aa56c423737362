// The computer name: the machine's registry value, or the name a new machine
// in this directory would get.
#include <cstring>
#include <string>

#include "core/ansi_args.h"
#include "core/entry.h"
#include "core/machine.h"
#include "core/text.h"
#include "sys/machine.h"
#include "nt/env.h"
#include "nt/error.h"
#include "registry/internal.h"
#include "winerror.h"

namespace {

BOOL fail(DWORD code) {
  SetLastError(code);
  return FALSE;
}

// The name the registry gives the machine, else the one its directory gives.
std::string computer_name() {
  std::string name;
  if (auto v = nt::registry::get_value("SYSTEM\\CurrentControlSet\\Control\\ComputerName\\ComputerName",
                                       "ComputerName"))
    name = nt::utf8_from_utf16le(v->data);
  if (name.empty()) name = nt::machine::default_computer_name(nt::machine::root());
  return name;
}

}  // namespace

NT_DEBUG_CHANNEL(machine);

BOOL WINAPI GetComputerNameA(LPSTR buffer, LPDWORD size) {
  NT_ENTRY(FALSE, buffer, size);
  if (!size) return NT_RESULT(fail(ERROR_INVALID_PARAMETER));
  if (DWORD e = nt::machine::check()) return NT_RESULT(fail(e));
  std::string name = nt::ansi::out(computer_name());
  if (!buffer || *size <= name.size()) {
    *size = static_cast<DWORD>(name.size() + 1);
    return NT_RESULT(fail(ERROR_BUFFER_OVERFLOW));
  }
  std::memcpy(buffer, name.c_str(), name.size() + 1);
  *size = static_cast<DWORD>(name.size());
  return NT_RESULT(TRUE);
}

BOOL WINAPI GetComputerNameW(LPWSTR buffer, LPDWORD size) {
  NT_ENTRY(FALSE, buffer, size);
  if (!size) return NT_RESULT(fail(ERROR_INVALID_PARAMETER));
  if (DWORD e = nt::machine::check()) return NT_RESULT(fail(e));
  std::u16string wide = nt::to_utf16(computer_name());
  if (!buffer || *size <= wide.size()) {
    *size = static_cast<DWORD>(wide.size() + 1);
    return NT_RESULT(fail(ERROR_BUFFER_OVERFLOW));
  }
  std::memcpy(buffer, wide.c_str(), (wide.size() + 1) * sizeof(WCHAR));
  *size = static_cast<DWORD>(wide.size());
  return NT_RESULT(TRUE);
}
