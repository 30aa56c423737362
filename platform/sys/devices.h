// The device area for the machine tools and the tests (not for deliverables,
// which use CreateFile on \\.\ names and DeviceIoControl): the machine's DOS
// device links, the partition tables of its disks, and the serial ports'
// entry in the registry.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nt::device {

// ---- DOS device names --------------------------------------------------------
// Drive letters, physical drives and COM ports are links in dosdevices/; drive
// letters belong to partitions through HKLM\SYSTEM\MountedDevices.

// The link dosdevices/<name> matched without regard to case.
std::optional<std::filesystem::path> dosdevice_link(std::string_view name);
std::optional<std::filesystem::path> physical_drive_path(unsigned disk);

// The physical drives whose boot record carries `signature`, ascending. More
// than one means the system cannot tell those disks apart.
std::vector<unsigned> disks_with_signature(uint32_t signature);

// NT device path of a DOS device name ("D:", "COM1", "PhysicalDrive0").
std::optional<std::string> nt_device_path(std::string_view dos_name);

// ---- Partition tables --------------------------------------------------------
// Of a disk image or block device, read the way NT's disk driver reports them:
// four entries per table, the master boot record's first, then one group of
// four for each extended boot record of the chain.

struct PartitionEntry {
  uint64_t starting_offset = 0;  // bytes
  uint64_t length = 0;           // bytes
  uint32_t hidden_sectors = 0;
  uint32_t number = 0;  // 1-based ordinal of a recognised partition, 0 otherwise
  uint8_t type = 0;
  bool boot = false;
  bool recognized = false;
};

struct DiskLayout {
  uint32_t signature = 0;
  std::vector<PartitionEntry> entries;  // a multiple of four
  uint64_t size_bytes = 0;
};

constexpr uint32_t kSectorSize = 512;

bool is_extended_type(uint8_t type);

// Reads the partition tables; nullopt when the disk cannot be read or has no
// boot signature. A loop or an entry outside the disk ends the chain.
std::optional<DiskLayout> read_layout(const std::filesystem::path& disk);

// ---- Serial ports ------------------------------------------------------------

// HKLM\Hardware\DeviceMap\SerialComm as the serial driver fills it at boot:
// one value "\Device\SerialN" = "COM<N+1>" for each dosdevices/comN link.
bool refresh_serial_comm(const std::filesystem::path& machine = {});

}  // namespace nt::device
