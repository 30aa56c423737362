// Access tokens: the process token (a snapshot of the caller's identity) and
// the pseudo handles of the current process and thread. Threads never carry
// a token of their own here, as no code impersonates.
#include <cstring>
#include <memory>

#include "core/entry.h"
#include "core/handles.h"
#include "nt/error.h"
#include "nt/security.h"
#include "security/identity.h"
#include "winerror.h"

// Hands out the pseudo handles for the calling process and thread, and lets the process read its
// own user and group SIDs through a token. Opening the process token copies the current identity
// and the mapped access rights into a new kernel object, and the caller gets a handle to it. A
// later query looks that object up, checks the rights stored at opening time, and packs the SIDs
// into the caller's buffer. Opening a thread token ends in ERROR_NO_TOKEN once its arguments pass.
NT_DEBUG_CHANNEL(security);

namespace {

const HANDLE kCurrentProcess = reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-1));
const HANDLE kCurrentThread = reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-2));

class Token : public nt::KernelObject {
 public:
  Token(nt::security::Identity identity, DWORD access) : identity_(std::move(identity)), access_(access) {}
  const nt::security::Identity& identity() const { return identity_; }
  DWORD access() const { return access_; }

 private:
  nt::security::Identity identity_;
  DWORD access_;
};

// Adds the token rights behind each generic bit, then masks with TOKEN_ALL_ACCESS so the generic
// bits themselves are dropped. GENERIC_READ thus ends up as TOKEN_READ, which includes the
// TOKEN_QUERY that GetTokenInformation demands.
DWORD map_token_access(DWORD desired) {
  if (desired & MAXIMUM_ALLOWED) desired |= TOKEN_ALL_ACCESS;
  if (desired & GENERIC_ALL) desired |= TOKEN_ALL_ACCESS;
  if (desired & GENERIC_READ) desired |= TOKEN_READ;
  if (desired & GENERIC_WRITE) desired |= TOKEN_WRITE;
  if (desired & GENERIC_EXECUTE) desired |= TOKEN_EXECUTE;
  return desired & TOKEN_ALL_ACCESS;
}

// Writes SID_AND_ATTRIBUTES entries at `entries` and the SID bodies after
// them at `sids`, pointing each entry at its body, as Windows packs them.
BYTE* pack_sid(BYTE* out, const nt::security::SidBytes& sid, SID_AND_ATTRIBUTES* entry, DWORD attributes) {
  std::memcpy(out, sid.data(), sid.size());
  entry->Sid = out;
  entry->Attributes = attributes;
  // The next free byte, so that a caller can chain SIDs of different lengths.
  return out + sid.size();
}

}  // namespace

HANDLE WINAPI GetCurrentProcess(void) {
  NT_ENTRY_TRACE();
  return NT_RESULT(kCurrentProcess);
}

HANDLE WINAPI GetCurrentThread(void) {
  NT_ENTRY_TRACE();
  return NT_RESULT(kCurrentThread);
}

BOOL WINAPI OpenProcessToken(HANDLE process, DWORD access, PHANDLE token) {
  NT_ENTRY(FALSE, process, access, token);
  if (process != kCurrentProcess) {
    SetLastError(ERROR_INVALID_HANDLE);
    return NT_RESULT(FALSE);
  }
  if (!token) {
    SetLastError(ERROR_NOACCESS);
    return NT_RESULT(FALSE);
  }
  *token = nt::insert_handle(std::make_shared<Token>(nt::security::current_identity(), map_token_access(access)));
  return NT_RESULT(TRUE);
}

BOOL WINAPI OpenThreadToken(HANDLE thread, DWORD access, BOOL open_as_self, PHANDLE token) {
  NT_ENTRY(FALSE, thread, access, open_as_self, token);
  if (thread != kCurrentThread) {
    SetLastError(ERROR_INVALID_HANDLE);
    return NT_RESULT(FALSE);
  }
  if (!token) {
    SetLastError(ERROR_NOACCESS);
    return NT_RESULT(FALSE);
  }
  *token = nullptr;
  // Callers commonly take this code as the cue to fall back to OpenProcessToken.
  SetLastError(ERROR_NO_TOKEN);
  return NT_RESULT(FALSE);
}

BOOL WINAPI GetTokenInformation(HANDLE handle, TOKEN_INFORMATION_CLASS info_class, LPVOID info, DWORD length,
                                PDWORD return_length) {
  NT_ENTRY(FALSE, handle, info_class, info, length, return_length);
  auto token = nt::lookup_handle_as<Token>(handle);
  if (!token) {
    SetLastError(ERROR_INVALID_HANDLE);
    return NT_RESULT(FALSE);
  }
  if (!(token->access() & TOKEN_QUERY)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return NT_RESULT(FALSE);
  }
  // A null buffer is accepted only with length 0, the usual way to ask for the size.
  if (!return_length || (!info && length != 0)) {
    SetLastError(ERROR_NOACCESS);
    return NT_RESULT(FALSE);
  }
  const nt::security::Identity& id = token->identity();
  size_t needed = 0;
  switch (info_class) {
    case TokenUser:
      needed = sizeof(TOKEN_USER) + id.user.size();
      break;
    case TokenGroups:
      needed = offsetof(TOKEN_GROUPS, Groups) + id.groups.size() * sizeof(SID_AND_ATTRIBUTES);
      for (const auto& g : id.groups) needed += g.sid.size();
      break;
    default:
      SetLastError(ERROR_INVALID_PARAMETER);
      return NT_RESULT(FALSE);
  }
  *return_length = static_cast<DWORD>(needed);
  // The needed size is already stored, so a failed call tells the caller how much to allocate.
  // Since needed is never 0, a null buffer always stops here and is not written to.
  if (length < needed) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return NT_RESULT(FALSE);
  }
  if (reinterpret_cast<uintptr_t>(info) % alignof(SID_AND_ATTRIBUTES) != 0) {
    SetLastError(ERROR_NOACCESS);  // a misaligned buffer faults on Windows too
    return NT_RESULT(FALSE);
  }
  BYTE* base = static_cast<BYTE*>(info);
  if (info_class == TokenUser) {
    auto* user = static_cast<TOKEN_USER*>(info);
    pack_sid(base + sizeof(TOKEN_USER), id.user, &user->User, 0);
  } else {
    auto* groups = static_cast<TOKEN_GROUPS*>(info);
    groups->GroupCount = static_cast<DWORD>(id.groups.size());
    // Bodies start after the whole entry array. With 64-bit pointers and two groups whose SIDs
    // take 12 and 16 bytes, the entries fill offsets 8 to 39, the bodies start at 40 and 52, and
    // the total is 68, matching needed.
    BYTE* out = base + offsetof(TOKEN_GROUPS, Groups) + id.groups.size() * sizeof(SID_AND_ATTRIBUTES);
    for (size_t i = 0; i < id.groups.size(); ++i)
      out = pack_sid(out, id.groups[i].sid, &groups->Groups[i], id.groups[i].attributes);
  }
  return NT_RESULT(TRUE);
}
