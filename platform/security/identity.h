// The identity a process of this machine runs with, derived from the Linux
// user: the token's user SID and its groups.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "windef.h"

namespace nt::security {

// A SID in its binary Windows form (revision, count, authority, sub-authorities).
using SidBytes = std::vector<BYTE>;

SidBytes make_sid(uint64_t authority, std::initializer_list<DWORD> sub_authorities);

struct TokenGroup {
  SidBytes sid;
  DWORD attributes = 0;
};

struct Identity {
  SidBytes user;
  std::vector<TokenGroup> groups;
};

// Everyone and Users always; BUILTIN\Administrators when the Linux user is
// root or in one of the machine's administrator groups and NT_TOKEN is not
// "restricted".
Identity current_identity();

// The Linux user name (the effective user).
std::string host_user_name();

}  // namespace nt::security
