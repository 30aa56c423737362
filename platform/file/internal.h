// The file area as other platform areas use it: Windows paths, the I/O object
// behind file handles, device names (\\.\NAME), carrying out delayed file
// operations and the system environment. The drives, which the machine tools
// use too, are in sys/files.h; the machine and its pending operations in
// sys/machine.h.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/handles.h"
#include "machine/restart.h"
#include "sys/files.h"
#include "sys/machine.h"
#include "windef.h"

typedef struct _OVERLAPPED OVERLAPPED;

namespace nt::file {

// ---- Paths -----------------------------------------------------------------

// GetFullPathName's rules: relative paths against the current directory,
// forward slashes, "." and ".." (never above the drive root), trailing dots and
// blanks of the last component. Result "X:\..." (no trailing backslash unless
// the input had one). UNC paths give ERROR_BAD_NETPATH.
DWORD full_path(std::string_view path, std::string& out);

struct Resolved {
  std::string host;    // host path; the last component keeps the caller's case when it does not exist
  bool exists = false; // the last component exists
};
// Maps a Windows path to the host through dosdevices/, matching every
// component without regard to case. A missing directory on the way gives
// ERROR_PATH_NOT_FOUND; a missing last component is not an error.
DWORD resolve(std::string_view path, Resolved& out);

// The Windows path of an absolute host path: below the drive whose target
// holds it (the longest match, z: last), else "Z:\..." for the host's "/".
std::string windows_path_of(const std::string& host_path);

// The process's current directory as a Windows path ("C:\WINNT").
std::string current_directory();

// ---- Drives ----------------------------------------------------------------

// Section of machine.ini that holds a drive's settings ("drive.c").
std::string drive_settings_section(char letter);

// ---- Handles ---------------------------------------------------------------

// Everything ReadFile and WriteFile work on (files here, serial ports and disks
// in the device area). Results are Win32 error codes, ERROR_SUCCESS on success.
class IoObject : public KernelObject {
 public:
  virtual DWORD read(void* buffer, DWORD size, DWORD& done, OVERLAPPED* overlapped) = 0;
  virtual DWORD write(const void* buffer, DWORD size, DWORD& done, OVERLAPPED* overlapped) = 0;
};

// CreateFileA/W hand names of the form \\.\NAME (COM1, PhysicalDrive0, C:) to
// the registered openers in order. An opener returns the object, or nullptr
// with `error` set; nullptr with error 0 means "not my device".
struct DeviceOpen {
  std::string name;  // after "\\.\"
  DWORD access = 0, share = 0, disposition = 0, flags = 0;
};
using DeviceOpener = std::shared_ptr<KernelObject> (*)(const DeviceOpen& request, DWORD& error);
void register_device_opener(DeviceOpener opener);

// ---- Delayed file operations -----------------------------------------------

// MoveFileExA with MOVEFILE_DELAY_UNTIL_REBOOT adds to the machine's list of
// pending operations (machine/restart.h), which a restart carries out here.
using nt::machine::kPendingKey;
using nt::machine::pending_operations;
using nt::machine::PendingOperation;
// Carries out one operation on the machine (at restart). ERROR_SUCCESS or a Win32 code.
DWORD run_pending_operation(const PendingOperation& op);

// ---- Environment -----------------------------------------------------------

// Adds the machine's system environment to the process environment (once per
// process), for names the host environment does not set.
void load_system_environment();

}  // namespace nt::file
