// The Win32 code Windows reports for the condition a host call failed with:
// the one map every area uses, so that one condition gives one code.
#pragma once

#include "windef.h"

namespace nt {

// 0 gives ERROR_SUCCESS; a condition Windows has no counterpart for gives
// ERROR_GEN_FAILURE. EBUSY and ETXTBSY (a file in use) are a sharing
// violation, as opening a file another program holds is on Windows; callers
// whose object has a different convention (a serial port already open is
// access denied) decide that case before they ask here.
DWORD win32_from_errno(int err);

}  // namespace nt
