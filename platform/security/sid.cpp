// Security identifiers allocated for callers and the checks on them.
#include <cstdlib>
#include <cstring>

#include "core/entry.h"
#include "nt/error.h"
#include "nt/security.h"
#include "winerror.h"

NT_DEBUG_CHANNEL(security);

namespace {

bool valid(PSID p) {
  const auto* sid = static_cast<const SID*>(p);
  return sid && sid->Revision == SID_REVISION && sid->SubAuthorityCount <= SID_MAX_SUB_AUTHORITIES;
}

DWORD sid_length(PSID p) {
  return static_cast<DWORD>(offsetof(SID, SubAuthority) +
                            static_cast<const SID*>(p)->SubAuthorityCount * sizeof(DWORD));
}

}  // namespace

BOOL WINAPI AllocateAndInitializeSid(PSID_IDENTIFIER_AUTHORITY authority, BYTE count, DWORD s0, DWORD s1, DWORD s2,
                                     DWORD s3, DWORD s4, DWORD s5, DWORD s6, DWORD s7, PSID* out) {
  NT_ENTRY(FALSE, authority, count, s0, s1, s2, s3, s4, s5, s6, s7, out);
  if (!authority || !out) {
    SetLastError(ERROR_NOACCESS);
    return NT_RESULT(FALSE);
  }
  if (count > 8) {
    SetLastError(ERROR_INVALID_SID);
    return NT_RESULT(FALSE);
  }
  const DWORD subs[8] = {s0, s1, s2, s3, s4, s5, s6, s7};
  // Released by FreeSid; a SID always has room for at least one sub-authority.
  auto* sid = static_cast<SID*>(std::calloc(1, offsetof(SID, SubAuthority) + (count ? count : 1) * sizeof(DWORD)));
  if (!sid) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return NT_RESULT(FALSE);
  }
  sid->Revision = SID_REVISION;
  sid->SubAuthorityCount = count;
  sid->IdentifierAuthority = *authority;
  std::memcpy(sid->SubAuthority, subs, count * sizeof(DWORD));
  *out = sid;
  return NT_RESULT(TRUE);
}

PVOID WINAPI FreeSid(PSID sid) {
  NT_ENTRY(sid, sid);  // failure returns the SID itself
  std::free(sid);
  return NT_RESULT(nullptr);
}

BOOL WINAPI IsValidSid(PSID sid) {
  NT_ENTRY(FALSE, sid);
  if (!valid(sid)) {
    SetLastError(ERROR_INVALID_SID);
    return NT_RESULT(FALSE);
  }
  return NT_RESULT(TRUE);
}

BOOL WINAPI EqualSid(PSID a, PSID b) {
  NT_ENTRY(FALSE, a, b);
  if (!valid(a) || !valid(b)) {
    SetLastError(ERROR_INVALID_SID);
    return NT_RESULT(FALSE);
  }
  DWORD length = sid_length(a);
  // Not equal is a FALSE with a last error of 0, as Windows reports it.
  SetLastError(ERROR_SUCCESS);
  return NT_RESULT(length == sid_length(b) && std::memcmp(a, b, length) == 0);
}

// Cannot fail on Windows (an invalid SID is undefined), so no fault point.
DWORD WINAPI GetLengthSid(PSID sid) {
  NT_ENTRY_TRACE(sid);
  return NT_RESULT(valid(sid) ? sid_length(sid) : 0);
}
