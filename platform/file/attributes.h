// DOS attributes of host files: read-only is the file's write permission;
// hidden, system and archive live in the extended attribute user.DOSATTRIB
// ("0x22"), the form file servers for Windows clients keep them in.
#pragma once

#include <sys/stat.h>

#include <string>

#include "windef.h"

namespace nt::file {

inline constexpr DWORD kAttrReadonly = 0x01, kAttrHidden = 0x02, kAttrSystem = 0x04, kAttrDirectory = 0x10,
                       kAttrArchive = 0x20, kAttrNormal = 0x80, kAttrReparsePoint = 0x400;

// The attributes Windows reports for the host file (never 0: NORMAL when none).
DWORD dos_attributes(const std::string& host, const struct stat& st);
// The attributes of the file at `host` without following a final symbolic link:
// a link reports what it points to (when it points anywhere) plus the reparse
// point bit, as a Windows link does. `st` receives the status the bits came
// from. A Win32 error code, ERROR_SUCCESS when the file was found.
DWORD attributes_at(const std::string& host, DWORD& attributes, struct stat& st);
// True when the file may not be written (read-only attribute of a file).
bool is_readonly(const struct stat& st);
// Sets the attributes (directory and normal bits are ignored). Win32 error code.
DWORD set_dos_attributes(const std::string& host, DWORD attributes);

}  // namespace nt::file
