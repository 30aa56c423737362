// The caller's user name: the Linux user the process runs as.
#include <string>

#include "core/ansi_args.h"
#include "core/entry.h"
#include "core/text.h"
#include "nt/error.h"
#include "nt/security.h"
#include "security/identity.h"
#include "winerror.h"

NT_DEBUG_CHANNEL(security);

namespace {

// The Win32 size protocol: *size counts characters with the terminator, in
// and out; too small a buffer fails with the size needed.
template <class Char, class Text>
BOOL copy_out(const Text& name, Char* buffer, LPDWORD size) {
  if (!size) {
    SetLastError(ERROR_NOACCESS);
    return FALSE;
  }
  DWORD needed = static_cast<DWORD>(name.size() + 1);
  if (!buffer || *size < needed) {
    *size = needed;
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  for (size_t i = 0; i < name.size(); ++i) buffer[i] = static_cast<Char>(name[i]);
  buffer[name.size()] = 0;
  *size = needed;
  return TRUE;
}

}  // namespace

BOOL WINAPI GetUserNameA(LPSTR buffer, LPDWORD size) {
  NT_ENTRY(FALSE, buffer, size);
  return NT_RESULT(copy_out(nt::ansi::out(nt::security::host_user_name()), buffer, size));
}

BOOL WINAPI GetUserNameW(LPWSTR buffer, LPDWORD size) {
  NT_ENTRY(FALSE, buffer, size);
  return NT_RESULT(copy_out(nt::to_utf16(nt::security::host_user_name()), buffer, size));
}
