// The caller's identity as other platform areas need it (registry key rights).
#pragma once

namespace nt::security {

// True when the process token holds BUILTIN\Administrators: the Linux user is
// root or belongs to one of the machine's administrator groups, and
// NT_TOKEN=restricted is not set.
bool token_is_administrator();

}  // namespace nt::security
