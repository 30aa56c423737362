// The machine's DOS device namespace as the device area sees it: drive
// letters, physical drives and COM ports are links in dosdevices/, drive
// letters belong to partitions through HKLM\SYSTEM\MountedDevices. The parts
// the machine tools use too are in sys/devices.h.
#pragma once

#include <optional>
#include <vector>

#include "sys/devices.h"

namespace nt::device {

// Disk numbers N that have a dosdevices/physicaldriveN link, ascending.
std::vector<unsigned> physical_drives();

enum class DriveKind { None, Fixed, Removable, Floppy, CdRom };
DriveKind drive_kind(char letter);

struct VolumeBinding {
  unsigned disk = 0;
  PartitionEntry partition;
};
// The partition a drive letter is mounted on, when MountedDevices names one
// that exists on a physical drive. A signature that several disks carry binds
// to none of them rather than to a guess.
std::optional<VolumeBinding> volume_binding(char letter);

}  // namespace nt::device
