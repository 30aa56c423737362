// Windows share modes between the handles of this process: an open that the
// share mode of an earlier open excludes (or whose own share mode excludes the
// earlier access) fails with ERROR_SHARING_VIOLATION.
#pragma once

#include <sys/types.h>

#include <cstdint>

#include "windef.h"

namespace nt::file {

// Access rights folded to the three that share modes speak about.
inline constexpr DWORD kShareRead = 1, kShareWrite = 2, kShareDelete = 4;
DWORD share_access_of(DWORD desired_access);

// Registers an open of the file; 0 when it conflicts with an existing one.
uint64_t share_acquire(dev_t dev, ino_t ino, DWORD access, DWORD share);
void share_release(uint64_t token);
// True when every open of the file allows the given access.
bool share_permits(dev_t dev, ino_t ino, DWORD access);

}  // namespace nt::file
