// QueryDosDevice, GetDriveType and GetLogicalDrives over the dosdevices links.
#include <cstring>

#include "core/ansi_args.h"
#include "core/entry.h"
#include "core/text.h"
#include "device/dosdevices.h"
#include "nt/device.h"
#include "nt/error.h"
#include "winerror.h"

NT_DEBUG_CHANNEL(device);

namespace {

// The target as a multi-string: the path, its NUL and a final NUL.
// The target as a multi-string: the path, its NUL and a final NUL.
DWORD store_target(const std::u16string& target, WCHAR* out, DWORD max) {
  // Counted in characters, not bytes, with both NULs: the 15 characters of \Device\Floppy0 need
  // 17.
  DWORD needed = static_cast<DWORD>(target.size() + 2);
  if (!out || max < needed) {
    // Nothing is written to a buffer that is too small, and the needed size is not returned.
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  std::memcpy(out, target.data(), target.size() * sizeof(WCHAR));
  out[target.size()] = 0;
  out[target.size() + 1] = 0;
  return needed;
}

// The same layout counted in bytes, so the text must already be in the caller's encoding when it
// is measured.
DWORD store_target(const std::string& target, char* out, DWORD max) {
  DWORD needed = static_cast<DWORD>(target.size() + 2);
  if (!out || max < needed) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  std::memcpy(out, target.data(), target.size());
  out[target.size()] = 0;
  out[target.size() + 1] = 0;
  return needed;
}

// Accepts a bare drive or its root, as in "C:", "C:\" or "C:/". Longer paths such as "C:\dir", and
// "C:x", count as no root. The length test must come before root[1] is read.
UINT drive_type(std::string root) {
  if (root.empty() || root.size() < 2 || root[1] != ':') return DRIVE_NO_ROOT_DIR;
  if (root.size() > 3 || (root.size() == 3 && root[2] != '\\' && root[2] != '/')) return DRIVE_NO_ROOT_DIR;
  switch (nt::device::drive_kind(root[0])) {
    case nt::device::DriveKind::None: return DRIVE_NO_ROOT_DIR;
    case nt::device::DriveKind::Removable:
    case nt::device::DriveKind::Floppy: return DRIVE_REMOVABLE;
    case nt::device::DriveKind::CdRom: return DRIVE_CDROM;
    case nt::device::DriveKind::Fixed: return DRIVE_FIXED;
  }
  // Reached only by a value outside the cases above; with no default label, the compiler can warn
  // when a new DriveKind is not handled.
  return DRIVE_UNKNOWN;
}

}  // namespace

DWORD WINAPI QueryDosDeviceW(LPCWSTR name, LPWSTR target, DWORD max) {
  NT_ENTRY(0, name, target, max);
  // Tested before the conversion, because wide_view turns NULL into an empty string and the two
  // could no longer be told apart.
  if (!name) {
    SetLastError(ERROR_NOT_SUPPORTED);  // listing every name is not offered
    return NT_RESULT(0);
  }
  std::optional<std::string> path = nt::device::nt_device_path(nt::to_utf8(nt::wide_view(name)));
  if (!path) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return NT_RESULT(0);
  }
  // On success the result is the number of characters stored, both NULs included; 0 means failure,
  // with the reason in the last error.
  return NT_RESULT(store_target(nt::to_utf16(*path), target, max));
}

DWORD WINAPI QueryDosDeviceA(LPCSTR name, LPSTR target, DWORD max) {
  NT_ENTRY(0, name, target, max);
  if (!name) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return NT_RESULT(0);
  }
  std::optional<std::string> path = nt::device::nt_device_path(nt::ansi::arg(name));
  if (!path) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return NT_RESULT(0);
  }
  // Converted before it is stored, since the length in the caller's encoding can differ from that
  // of the path.
  return NT_RESULT(store_target(nt::ansi::out(*path), target, max));
}

// Both forms only convert the root to a std::string and leave the decision to drive_type.
UINT WINAPI GetDriveTypeW(LPCWSTR root) {
  NT_ENTRY(DRIVE_UNKNOWN, root);
  return NT_RESULT(drive_type(nt::to_utf8(nt::wide_view(root))));
}

UINT WINAPI GetDriveTypeA(LPCSTR root) {
  NT_ENTRY(DRIVE_UNKNOWN, root);
  return NT_RESULT(drive_type(nt::ansi::arg(root)));
}

DWORD WINAPI GetLogicalDrives(void) {
  NT_ENTRY(0);
  DWORD mask = 0;
  // Bit 0 stands for A and bit 25 for Z, so a machine with only C and D gives 0xC. Each call asks
  // about all 26 letters again; no mask is kept between calls.
  for (char c = 'a'; c <= 'z'; ++c)
    if (nt::device::drive_kind(c) != nt::device::DriveKind::None) mask |= 1u << (c - 'a');
  return NT_RESULT(mask);
}
