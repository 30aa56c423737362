/*
 * Plants the sentinel as the calling thread's last error value.
 */
#include "last_error.h"

#include "windows.h"

namespace nt::test {

void arm_last_error() { SetLastError(kErrorSentinel); }

}  // namespace nt::test
