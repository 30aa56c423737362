/*
 * Resolves DOS device names through the links in the machine's dosdevices directory and ties drive
 * letters to partitions through the registry. A letter's registry value gives a disk signature and
 * an offset; the signature is searched for on the physical drives and the offset in the matching
 * disk's partition table. nt_device_path builds on this to name the NT device behind a DOS name.
 * Nothing is cached, so changed links, settings or tables show on the next call.
 */
#include "device/dosdevices.h"

#include <algorithm>
#include <cstring>
#include <system_error>

#include "core/machine.h"
#include "core/settings.h"
#include "core/text.h"
#include "registry/internal.h"

namespace fs = std::filesystem;

namespace nt::device {

// Tries the lower-case name first and scans the directory, ignoring case, only when that fails.
// The result is the path of the link itself, not of its target.
std::optional<fs::path> dosdevice_link(std::string_view name) {
  std::error_code ec;
  fs::path dir = machine::dosdevices(machine::root());
  fs::path exact = dir / ascii_lower(name);
  // symlink_status does not follow the link, so one whose target is missing still counts as
  // present.
  if (fs::exists(fs::symlink_status(exact, ec))) return exact;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
    if (ascii_iequals(it->path().filename().string(), name)) return it->path();
  return std::nullopt;
}

std::vector<unsigned> physical_drives() {
  std::vector<unsigned> disks;
  std::error_code ec;
  constexpr std::string_view prefix = "physicaldrive";
  for (fs::directory_iterator it(machine::dosdevices(machine::root()), ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = ascii_lower(it->path().filename().string());
    if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) continue;
    std::string digits = name.substr(prefix.size());
    // Together with the length test above this leaves one to six digits, which stoul converts
    // without throwing.
    if (digits.find_first_not_of("0123456789") != std::string::npos || digits.size() > 6) continue;
    disks.push_back(static_cast<unsigned>(std::stoul(digits)));
  }
  // Directory iteration has no defined order, and callers are promised ascending numbers.
  std::sort(disks.begin(), disks.end());
  return disks;
}

std::optional<fs::path> physical_drive_path(unsigned disk) {
  return dosdevice_link("physicaldrive" + std::to_string(disk));
}

DriveKind drive_kind(char letter) {
  char name[3] = {ascii_lower(letter), ':', 0};
  // The link decides whether the drive exists; a type setting alone does not create one. A
  // missing, empty or unknown type means Fixed.
  if (!dosdevice_link(name)) return DriveKind::None;
  std::optional<std::string> type = machine::setting(std::string("drive.") + ascii_lower(letter), "type");
  if (!type || type->empty() || ascii_iequals(*type, "fixed")) return DriveKind::Fixed;
  if (ascii_iequals(*type, "removable")) return DriveKind::Removable;
  if (ascii_iequals(*type, "floppy")) return DriveKind::Floppy;
  if (ascii_iequals(*type, "cdrom")) return DriveKind::CdRom;
  return DriveKind::Fixed;
}

std::vector<unsigned> disks_with_signature(uint32_t signature) {
  std::vector<unsigned> disks;
  for (unsigned disk : physical_drives()) {
    std::optional<fs::path> path = physical_drive_path(disk);
    // Drives whose table cannot be read are left out, so they neither match nor make a signature
    // ambiguous.
    std::optional<DiskLayout> layout = path ? read_layout(*path) : std::nullopt;
    if (layout && layout->signature == signature) disks.push_back(disk);
  }
  return disks;
}

std::optional<VolumeBinding> volume_binding(char letter) {
  std::string value_name = std::string("\\DosDevices\\") + ascii_upper(letter) + ":";
  std::optional<registry::Value> v = registry::get_value("SYSTEM\\MountedDevices", value_name);
  // Only the 12-byte form is handled: a 4-byte disk signature, then the partition's starting byte
  // offset in 8 bytes. A partition at sector 63 has offset 63 * 512 = 32256.
  if (!v || v->data.size() != 12) return std::nullopt;
  uint32_t signature;
  uint64_t offset;
  std::memcpy(&signature, v->data.data(), 4);
  // Copied rather than cast because the offset sits 4 bytes into the data and may not be aligned
  // for a 64-bit read.
  std::memcpy(&offset, v->data.data() + 4, 8);
  std::vector<unsigned> disks = disks_with_signature(signature);
  if (disks.size() != 1) return std::nullopt;
  std::optional<fs::path> path = physical_drive_path(disks[0]);
  std::optional<DiskLayout> layout = path ? read_layout(*path) : std::nullopt;
  if (!layout) return std::nullopt;
  // Empty slots and extended partitions are skipped, since neither is a volume that a letter can
  // be mounted on.
  for (const PartitionEntry& e : layout->entries)
    if (e.type != 0 && !is_extended_type(e.type) && e.starting_offset == offset) return VolumeBinding{disks[0], e};
  return std::nullopt;
}

std::optional<std::string> nt_device_path(std::string_view dos_name) {
  std::string name = ascii_lower(dos_name);
  if (name.size() == 2 && name[1] == ':' && name[0] >= 'a' && name[0] <= 'z') {
    // A letter without a link has no device, even if the registry still holds a value for it.
    if (!dosdevice_link(name)) return std::nullopt;
    // A partition binding wins over the configured drive type, which is consulted only for unbound
    // letters.
    if (std::optional<VolumeBinding> b = volume_binding(name[0]))
      return "\\Device\\Harddisk" + std::to_string(b->disk) + "\\Partition" + std::to_string(b->partition.number);
    DriveKind kind = drive_kind(name[0]);
    if (kind == DriveKind::Floppy) return std::string("\\Device\\Floppy") + static_cast<char>(ascii_upper(name[0]));
    if (kind == DriveKind::CdRom) return std::string("\\Device\\CdRom") + static_cast<char>(ascii_upper(name[0]));
    return std::string("\\Device\\HostVolume\\") + static_cast<char>(ascii_upper(name[0]));
  }
  constexpr std::string_view disk_prefix = "physicaldrive";
  // Partition 0 stands for the whole disk, so PhysicalDrive1 becomes \Device\Harddisk1\Partition0.
  if (name.compare(0, disk_prefix.size(), disk_prefix) == 0 && dosdevice_link(name))
    return "\\Device\\Harddisk" + name.substr(disk_prefix.size()) + "\\Partition0";
  // COM ports count from one and serial devices from zero: COM3 becomes \Device\Serial2.
  if (name.size() > 3 && name.compare(0, 3, "com") == 0 && name.find_first_not_of("0123456789", 3) == std::string::npos &&
      dosdevice_link(name))
    return "\\Device\\Serial" + std::to_string(std::stoul(name.substr(3)) - 1);
  return std::nullopt;
}

}  // namespace nt::device
