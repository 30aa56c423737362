// Who may change which files: the system volume belongs to Administrators.
// Everyone may read everything; only Administrators may create, write,
// delete, rename or change the attributes of
//   - the entries in the root of the system drive (C:\boot.ini, C:\WINNT),
//   - everything under %SystemRoot%, except what lies inside %SystemRoot%\TEMP,
//   - the machine's own files (registry store, machine.ini, dosdevices/).
// The places are compared as host objects, so a second drive letter, Z: or a
// link reaching them is held to the same rule. Everywhere else stays open.
#pragma once

#include <string>

#include "windef.h"

namespace nt::file {

// ERROR_SUCCESS when the caller may create, delete or rename the directory
// entry `host` (the entry itself: a link, not what it points to), else
// ERROR_ACCESS_DENIED.
DWORD may_change_entry(const std::string& host);

// The same for writing the content or attributes of the object `host` names,
// following a final link to its target.
DWORD may_change_object(const std::string& host);

}  // namespace nt::file
