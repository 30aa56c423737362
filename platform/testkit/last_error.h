// A last error that no call of the platform sets. A test sets it before a call
// whose last error it then checks, so a call that fails without setting its
// own error shows instead of passing on what an earlier call left behind.
#pragma once

#include "windef.h"

namespace nt::test {

inline constexpr DWORD kErrorSentinel = 0xDEADBEEF;

// SetLastError(kErrorSentinel).
void arm_last_error();

// What GetLastError answers after an armed call that sets an error only when
// it fails: `error` for a failure, the sentinel untouched for a success (0).
inline DWORD error_after(DWORD error) { return error ? error : kErrorSentinel; }

}  // namespace nt::test
