// Device objects opened through "\\.\NAME" paths: physical drives, volumes and
// serial ports. The device area registers its opener with the file area's
// CreateFile at start-up (the library is linked whole for that).
#pragma once

#include <memory>
#include <string_view>

#include "core/handles.h"
#include "windef.h"

namespace nt::device {

// `name` is the part after "\\.\" ("PhysicalDrive0", "C:", "COM1"). Returns
// nullptr with `error` set when the device exists but cannot be opened, and
// nullptr with error 0 when the name is no device of this area.
std::shared_ptr<KernelObject> open_device(std::string_view name, DWORD access, DWORD share, DWORD creation,
                                          DWORD flags, DWORD& error);

}  // namespace nt::device
