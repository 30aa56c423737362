// The machine's DOS device namespace as the device area sees it: drive
// letters, physical drives and COM ports are links in dosdevices/, drive
// letters belong to partitions through HKLM\SYSTEM\MountedDevices.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "device/mbr.h"

namespace nt::device {

// The link dosdevices/<name> matched without regard to case.
std::optional<std::filesystem::path> dosdevice_link(std::string_view name);
// Disk numbers N that have a dosdevices/physicaldriveN link, ascending.
std::vector<unsigned> physical_drives();
std::optional<std::filesystem::path> physical_drive_path(unsigned disk);

enum class DriveKind { None, Fixed, Removable, Floppy, CdRom };
DriveKind drive_kind(char letter);

// The physical drives whose boot record carries `signature`, ascending. More
// than one means the system cannot tell those disks apart.
std::vector<unsigned> disks_with_signature(uint32_t signature);

struct VolumeBinding {
  unsigned disk = 0;
  PartitionEntry partition;
};
// The partition a drive letter is mounted on, when MountedDevices names one
// that exists on a physical drive. A signature that several disks carry binds
// to none of them rather than to a guess.
std::optional<VolumeBinding> volume_binding(char letter);

// NT device path of a DOS device name ("D:", "COM1", "PhysicalDrive0").
std::optional<std::string> nt_device_path(std::string_view dos_name);

}  // namespace nt::device
