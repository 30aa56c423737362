// Only regular files are files: a FIFO, socket or device on the host (or a
// link to one) is refused by the calls that open, copy, move or size files,
// at once and without opening it, since opening a FIFO waits for a writer and
// a device may read without end. Device names the platform maps on purpose
// (\\.\COM1, \\.\PhysicalDrive0, \\.\C:) take another road and stay open.
#pragma once

#include <sys/stat.h>

#include <string>

#include "windef.h"
#include "winerror.h"

namespace nt::file {

// What a call on such an object fails with.
inline constexpr DWORD kNotAFile = ERROR_OPEN_FAILED;

inline bool is_file_or_directory(const struct stat& st) { return S_ISREG(st.st_mode) || S_ISDIR(st.st_mode); }

// open(2) for a file or directory that exists: never blocks, and refuses with
// kNotAFile what is neither, checked again on the opened descriptor (the name
// may have been replaced since it was looked at). Returns the descriptor and
// its status, or -1 with `error` set.
int open_existing(const std::string& host, int flags, struct stat& st, DWORD& error);

}  // namespace nt::file
