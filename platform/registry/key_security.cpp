/*
 * Adds up the size of a key's security descriptor from fixed part sizes, without building one.
 */
#include "registry/key_security.h"

namespace nt::registry {
namespace {

constexpr DWORD kHeader = 20;  // SECURITY_DESCRIPTOR_RELATIVE
constexpr DWORD sid_size(DWORD sub_authorities) { return 8 + 4 * sub_authorities; }
constexpr DWORD kAclHeader = 8;
constexpr DWORD ace_size(DWORD sid) { return 8 + sid; }  // header, mask, then the SID

}  // namespace

DWORD security_descriptor_size(const KeyRow& key) {
  const DWORD administrators = sid_size(2), system = sid_size(1), everyone = sid_size(1);
  // The SIDs take 16, 12 and 12 bytes, so the DACL is 8 + 24 + 20 = 52 and the whole 20 + 16 + 12
  // + 52 = 100, or 120 with the one entry for Everyone.
  DWORD dacl = kAclHeader + ace_size(administrators) + ace_size(system);
  if (key.read == Who::everyone || key.write == Who::everyone) dacl += ace_size(everyone);
  return kHeader + administrators + system + dacl;
}

}  // namespace nt::registry
