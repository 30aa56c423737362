// Reading an opened host file to its end, for the areas that read whole files.
#pragma once

#include <string>

#include "windef.h"

namespace nt {

// Appends everything left in `fd` to `bytes`; the Win32 code of a failed read.
DWORD read_to_end(int fd, std::string& bytes);

}  // namespace nt
