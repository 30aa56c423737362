// Physical drives and volumes: read-only handles that answer the disk I/O
// controls from the real partition tables.
#include <cstring>

#include "core/entry.h"
#include "core/handles.h"
#include "core/text.h"
#include "device/devices.h"
#include "device/dosdevices.h"
#include "device/serial.h"
#include "file/internal.h"
#include "nt/device.h"
#include "nt/error.h"
#include "winerror.h"
#include "winioctl.h"

// Opens DOS device names as kernel objects and answers I/O controls on them. open_device chooses
// by the shape of the name: a letter and colon gives a volume, a physical drive number a disk, and
// a COM name goes to the serial opener. A function run at load time registers this opener with the
// file area. DeviceIoControl later turns the handle back into its object and dispatches on the
// dynamic type. Disk and volume objects hold only a number or letter, so links and partition
// tables are looked up again for each control.
NT_DEBUG_CHANNEL(device);

namespace nt::device {
namespace {

// Keeps no descriptor open. If the drive's link disappears, the handle still resolves, but the
// layout control reports not ready and the geometry shows zero cylinders.
struct DiskObject : KernelObject {
  unsigned disk = 0;
};

struct VolumeObject : KernelObject {
  // open_device stores the letter in upper case; drive_kind and volume_binding fold it as they
  // need.
  char letter = 'C';
};

MEDIA_TYPE media_of(DriveKind kind) {
  switch (kind) {
    case DriveKind::Removable: return RemovableMedia;
    case DriveKind::Floppy: return F3_1Pt44_512;
    default: return FixedMedia;
  }
}

// A floppy is always 80 cylinders of 2 x 18 sectors, whatever size is passed. Other media use 255
// heads and 63 sectors, and a partial last cylinder is dropped: 1 GiB is 1073741824 / 8225280, so
// 130 cylinders. Sizes below one cylinder give 0.
DISK_GEOMETRY geometry_for(uint64_t size_bytes, MEDIA_TYPE media) {
  DISK_GEOMETRY g{};
  g.MediaType = media;
  g.BytesPerSector = kSectorSize;
  if (media == F3_1Pt44_512) {
    g.TracksPerCylinder = 2;
    g.SectorsPerTrack = 18;
    g.Cylinders.QuadPart = 80;
  } else {
    g.TracksPerCylinder = 255;
    g.SectorsPerTrack = 63;
    g.Cylinders.QuadPart = static_cast<LONGLONG>(size_bytes / (255ull * 63 * kSectorSize));
  }
  return g;
}

void fill_partition(PARTITION_INFORMATION& out, const PartitionEntry& e) {
  // The structure is copied to the caller whole, so clearing it first also settles any padding
  // bytes.
  std::memset(&out, 0, sizeof out);
  out.StartingOffset.QuadPart = static_cast<LONGLONG>(e.starting_offset);
  out.PartitionLength.QuadPart = static_cast<LONGLONG>(e.length);
  out.HiddenSectors = e.hidden_sectors;
  out.PartitionNumber = e.number;
  out.PartitionType = e.type;
  out.BootIndicator = e.boot;
  out.RecognizedPartition = e.recognized;
  out.RewritePartition = FALSE;
}

// Copies all or nothing. A null output buffer counts as too small, and on failure the byte count
// keeps the zero that DeviceIoControl stored.
BOOL copy_out(const void* data, DWORD size, LPVOID out, DWORD out_size, LPDWORD returned) {
  if (out_size < size || !out) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  std::memcpy(out, data, size);
  if (returned) *returned = size;
  return TRUE;
}

BOOL disk_control(const DiskObject& d, DWORD code, LPVOID out, DWORD out_size, LPDWORD returned) {
  std::optional<std::filesystem::path> path = physical_drive_path(d.disk);
  // Empty when the link is missing, the disk cannot be read or it has no boot signature. Each
  // control below decides for itself whether that is an error.
  std::optional<DiskLayout> layout = path ? read_layout(*path) : std::nullopt;
  switch (code) {
    case IOCTL_DISK_GET_DRIVE_LAYOUT: {
      if (!layout) {
        SetLastError(ERROR_NOT_READY);
        return FALSE;
      }
      DWORD count = static_cast<DWORD>(layout->entries.size());
      // The 8 bytes are the count and signature ahead of the array. Entries come in fours, so a
      // disk with only a master boot record needs 8 + 4 * 32 = 136 bytes.
      DWORD size = 8 + count * sizeof(PARTITION_INFORMATION);
      if (out_size < size || !out) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
      }
      auto* info = static_cast<DRIVE_LAYOUT_INFORMATION*>(out);
      info->PartitionCount = count;
      info->Signature = layout->signature;
      for (DWORD i = 0; i < count; ++i) fill_partition(info->PartitionEntry[i], layout->entries[i]);
      if (returned) *returned = size;
      return TRUE;
    }
    case IOCTL_DISK_GET_DRIVE_GEOMETRY: {
      std::error_code ec;
      // A disk without a partition table can still report a geometry, taken from the size of the
      // file behind its link.
      uint64_t size = layout ? layout->size_bytes : (path ? std::filesystem::file_size(*path, ec) : 0);
      DISK_GEOMETRY g = geometry_for(size, FixedMedia);
      return copy_out(&g, sizeof g, out, out_size, returned);
    }
    case IOCTL_DISK_GET_PARTITION_INFO: {
      // Partition 0 of a disk is the whole disk.
      std::error_code ec;
      PartitionEntry whole;
      // Only the length is filled in; offset, number and type keep their zero defaults. Without a
      // readable table the length is 0 and the call still succeeds.
      whole.length = layout ? layout->size_bytes : 0;
      PARTITION_INFORMATION p;
      fill_partition(p, whole);
      return copy_out(&p, sizeof p, out, out_size, returned);
    }
    default:
      SetLastError(ERROR_INVALID_FUNCTION);
      return FALSE;
  }
}

BOOL volume_control(const VolumeObject& v, DWORD code, LPVOID out, DWORD out_size, LPDWORD returned) {
  switch (code) {
    case IOCTL_DISK_GET_PARTITION_INFO: {
      std::optional<VolumeBinding> b = volume_binding(v.letter);
      // A letter with a link but no matching partition can be opened, yet has no partition data to
      // report.
      if (!b) {
        SetLastError(ERROR_INVALID_FUNCTION);
        return FALSE;
      }
      PARTITION_INFORMATION p;
      fill_partition(p, b->partition);
      return copy_out(&p, sizeof p, out, out_size, returned);
    }
    case IOCTL_DISK_GET_DRIVE_GEOMETRY: {
      std::optional<VolumeBinding> b = volume_binding(v.letter);
      // An unbound letter passes size 0: a floppy still gets its fixed geometry, other kinds
      // report zero cylinders.
      DISK_GEOMETRY g = geometry_for(b ? b->partition.length : 0, media_of(drive_kind(v.letter)));
      return copy_out(&g, sizeof g, out, out_size, returned);
    }
    default:
      SetLastError(ERROR_INVALID_FUNCTION);
      return FALSE;
  }
}

}  // namespace

std::shared_ptr<KernelObject> open_device(std::string_view name, DWORD access, DWORD share, DWORD creation,
                                          DWORD flags, DWORD& error) {
  // Stays 0 when the name matches none of the shapes below, which separates "not ours" from a
  // failed open.
  error = 0;
  std::string lower = ascii_lower(name);
  if (lower.size() == 2 && lower[1] == ':' && lower[0] >= 'a' && lower[0] <= 'z') {
    if (drive_kind(lower[0]) == DriveKind::None) {
      error = ERROR_FILE_NOT_FOUND;
      return nullptr;
    }
    auto v = std::make_shared<VolumeObject>();
    v->letter = ascii_upper(lower[0]);
    return v;
  }
  constexpr std::string_view disk_prefix = "physicaldrive";
  if (lower.compare(0, disk_prefix.size(), disk_prefix) == 0) {
    std::string digits = lower.substr(disk_prefix.size());
    // The tests run left to right, so stoul sees only one to six digits and can neither throw nor
    // overflow unsigned. Leading zeros are accepted: "PhysicalDrive007" opens disk 7.
    if (digits.empty() || digits.size() > 6 || digits.find_first_not_of("0123456789") != std::string::npos ||
        !physical_drive_path(static_cast<unsigned>(std::stoul(digits)))) {
      error = ERROR_FILE_NOT_FOUND;
      return nullptr;
    }
    // Tested after existence, so a missing drive reports file not found even when write access was
    // asked for.
    if (access & GENERIC_WRITE) {  // disks are read-only on this platform
      error = ERROR_ACCESS_DENIED;
      return nullptr;
    }
    auto d = std::make_shared<DiskObject>();
    d->disk = static_cast<unsigned>(std::stoul(digits));
    return d;
  }
  // Needs at least one character after "com". The port opener receives the lower-cased name and
  // sets the error itself.
  if (lower.size() > 3 && lower.compare(0, 3, "com") == 0) return open_serial_port(lower, access, share, creation, flags, error);
  return nullptr;
}

namespace {

std::shared_ptr<KernelObject> open_for_create_file(const file::DeviceOpen& request, DWORD& error) {
  return open_device(request.name, request.access, request.share, request.disposition, request.flags, error);
}

// CreateFile finds this area's devices through the opener registered here.
[[gnu::constructor]] void register_devices() { file::register_device_opener(open_for_create_file); }

}  // namespace

}  // namespace nt::device

// No control here takes input and each finishes before the call returns, so the handlers receive
// only the output side.
BOOL WINAPI DeviceIoControl(HANDLE device, DWORD code, LPVOID in, DWORD in_size, LPVOID out, DWORD out_size,
                            LPDWORD returned, LPOVERLAPPED overlapped) {
  NT_ENTRY(FALSE, device, code, in, in_size, out, out_size, returned, overlapped);
  // Cleared before the lookup so that every failure path reports zero bytes.
  if (returned) *returned = 0;
  std::shared_ptr<nt::KernelObject> object = nt::lookup_handle(device);
  // Casting an empty pointer yields an empty pointer, so a bad handle falls through both tests to
  // the error choice at the end.
  if (auto d = std::dynamic_pointer_cast<nt::device::DiskObject>(object))
    return NT_RESULT(nt::device::disk_control(*d, code, out, out_size, returned));
  if (auto v = std::dynamic_pointer_cast<nt::device::VolumeObject>(object))
    return NT_RESULT(nt::device::volume_control(*v, code, out, out_size, returned));
  SetLastError(object ? ERROR_INVALID_FUNCTION : ERROR_INVALID_HANDLE);
  return NT_RESULT(FALSE);
}
