// ntsys disk, ntsys port, and the device options of ntsys drive: physical
// drives (disk images or block devices), COM ports (tty devices), and the
// partition and type of a drive letter.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "ntsys.h"
#include "sys/devices.h"
#include "sys/machine.h"
#include "sys/registry.h"
#include "sys/text.h"

namespace fs = std::filesystem;

namespace ntsys {
namespace {

constexpr std::string_view kMountedDevices = "SYSTEM\\MountedDevices";

// Digits only, so signs and spaces are refused, and the six-character cap keeps stoul from
// overflowing or throwing. Leading zeros pass: "007" gives 7. A value above limit returns false
// but has already been stored in n, so callers must check the result before using it.
bool parse_number(const std::string& s, unsigned& n, unsigned limit) {
  if (s.empty() || s.size() > 6 || s.find_first_not_of("0123456789") != std::string::npos) return false;
  n = static_cast<unsigned>(std::stoul(s));
  return n <= limit;
}

// Replaces (or with an empty target removes) a link in dosdevices/ in one step.
bool set_link(const fs::path& machine, const std::string& name, const std::string& target, std::string& problem) {
  fs::path link = nt::machine::dosdevices(machine) / name;
  if (target.empty()) {
    if (::unlink(link.c_str()) != 0) {
      problem = name + " is not set";
      return false;
    }
    return true;
  }
  // The new link is made under a temporary name in the same directory and then renamed over the
  // old one, so a reader finds either the old target or the new one, never a gap. A leftover
  // ".new" from an interrupted run is unlinked first, because symlink fails when the name exists.
  fs::path temp = link;
  temp += ".new";
  ::unlink(temp.c_str());
  if (::symlink(target.c_str(), temp.c_str()) != 0 || ::rename(temp.c_str(), link.c_str()) != 0) {
    problem = "cannot create " + link.string() + ": " + host_message(errno);
    return false;
  }
  return true;
}

// A relative link target would be resolved from the directory holding the link, not from where the
// command was typed. Run in /srv, "./disk0.img" therefore becomes "/srv/disk0.img".
std::string absolute(const std::string& path) {
  std::error_code ec;
  return fs::absolute(path, ec).lexically_normal().string();
}

const char* type_name(uint8_t type) {
  switch (type) {
    case 0x01: return "FAT12";
    case 0x04: case 0x06: case 0x0E: return "FAT16";
    case 0x07: return "NTFS/IFS";
    case 0x0B: case 0x0C: return "FAT32";
    case 0x05: case 0x0F: case 0x85: return "extended";
    case 0x83: return "Linux";
    default: return "other";
  }
}

void print_layout(unsigned disk, const fs::path& image) {
  // An image without a readable partition table still gets its heading line, then ends early;
  // everything below needs the layout.
  std::optional<nt::device::DiskLayout> layout = nt::device::read_layout(image);
  std::printf("PhysicalDrive%u -> %s\n", disk, image.c_str());
  if (!layout) {
    std::printf("  no partition table\n");
    return;
  }
  std::printf("  signature %08X, %llu bytes\n", layout->signature, static_cast<unsigned long long>(layout->size_bytes));
  // The warning matches the refusal in apply_drive_device, which will not map a drive to a disk
  // whose signature is shared.
  for (unsigned other : nt::device::disks_with_signature(layout->signature))
    if (other != disk)
      std::printf("  the same signature as PhysicalDrive%u: drives cannot be mapped to either disk\n", other);
  for (const nt::device::PartitionEntry& e : layout->entries) {
    // Empty slots and extended containers are left out; the printed number is the one "ntsys drive
    // --partition" compares against.
    if (e.type == 0 || nt::device::is_extended_type(e.type)) continue;
    std::printf("  Partition%u  offset %llu  length %llu  type %02X (%s)%s\n", e.number,
                static_cast<unsigned long long>(e.starting_offset), static_cast<unsigned long long>(e.length), e.type,
                type_name(e.type), e.boot ? "  active" : "");
  }
}

// The links dosdevices/<prefix>N of the machine, by N ascending.
std::vector<std::pair<unsigned, fs::path>> numbered_links(const fs::path& machine, std::string_view prefix) {
  std::vector<std::pair<unsigned, fs::path>> out;
  std::error_code ec;
  // With the error_code overload a missing directory gives an empty list instead of an exception.
  for (const fs::directory_entry& e : fs::directory_iterator(nt::machine::dosdevices(machine), ec)) {
    std::string name = e.path().filename().string();
    unsigned n = 0;
    // The rest of the name after the prefix must be a plain number, which also keeps out
    // set_link's temporary "physicaldrive0.new". Entries that are not symbolic links are ignored.
    if (name.size() > prefix.size() && nt::ascii_iequals(std::string_view(name).substr(0, prefix.size()), prefix) &&
        parse_number(name.substr(prefix.size()), n, 999999) && e.is_symlink(ec))
      out.emplace_back(n, e.path());
  }
  // Pairs sort by number first, so com2 comes before com10, which a sort by name would reverse.
  std::sort(out.begin(), out.end());
  return out;
}

// Why a disk image cannot be read: empty when it can.
std::string unreadable(const std::string& path) {
  // O_NONBLOCK keeps the open from waiting, for example on a FIFO with no writer or a serial line
  // without carrier.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return host_message(errno);
  struct stat st {};
  // Opening a directory read-only succeeds, so it has to be recognized separately and is reported
  // as EISDIR.
  bool directory = ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
  ::close(fd);
  return directory ? host_message(EISDIR) : std::string();
}

// ---- ntsys drive X: --disk N --partition P --type T ----------------------------

bool apply_drive_device(char letter, const std::map<std::string, std::string>& given, const fs::path& machine,
                        std::string& problem) {
  std::string section = std::string("drive.") + nt::ascii_lower(letter);
  // The type is checked before anything is written, so a misspelled one leaves both the settings
  // and the registry as they were.
  if (auto t = given.find("--type"); t != given.end()) {
    static const char* const kTypes[] = {"fixed", "removable", "floppy", "cdrom"};
    bool known = false;
    for (const char* k : kTypes) known = known || nt::ascii_iequals(t->second, k);
    if (!known) {
      problem = "--type is one of fixed, removable, floppy, cdrom";
      return false;
    }
  }
  // Succeeds without writing when --type was not given, so both callers can use it
  // unconditionally. The value is stored in lower case, whatever case was typed;
  // describe_drive_device compares it with "fixed" in that form.
  auto write_type = [&] {
    auto t = given.find("--type");
    if (t == given.end() || nt::machine::set_setting(section, "type", nt::ascii_lower(t->second), machine)) return true;
    problem = "cannot write the machine settings";
    return false;
  };
  auto d = given.find("--disk");
  auto p = given.find("--partition");
  // With neither disk option, only the type can change, and no disk is looked up.
  if (d == given.end() && p == given.end()) return write_type();
  unsigned disk = 0, partition = 0;
  // One disk option without the other is refused, as is partition 0, since a mapping needs both
  // numbers.
  if (d == given.end() || p == given.end() || !parse_number(d->second, disk, 999999) ||
      !parse_number(p->second, partition, 9999) || partition == 0) {
    problem = "--disk N and --partition P go together (P counts from 1)";
    return false;
  }
  std::optional<fs::path> image = nt::device::physical_drive_path(disk);
  std::optional<nt::device::DiskLayout> layout = image ? nt::device::read_layout(*image) : std::nullopt;
  if (!layout) {
    problem = "PhysicalDrive" + std::to_string(disk) + " has no partition table (see \"ntsys disk\")";
    return false;
  }
  // MountedDevices names a disk by its signature alone: a signature another
  // disk shares would let the drive land on either of them.
  for (unsigned other : nt::device::disks_with_signature(layout->signature)) {
    if (other == disk) continue;
    char hex[9];
    std::snprintf(hex, sizeof hex, "%08X", layout->signature);
    problem = "PhysicalDrive" + std::to_string(disk) + " and PhysicalDrive" + std::to_string(other) +
              " have the same disk signature " + hex +
              ", so the system cannot tell them apart; give one of them another signature (bytes 440 to 443 of "
              "its master boot record)";
    return false;
  }
  for (const nt::device::PartitionEntry& e : layout->entries) {
    if (e.number != partition) continue;
    // Reached only once the partition is known to exist, so a wrong partition number changes
    // neither the type nor the mapping.
    if (!write_type()) return false;
    // The value is 12 bytes: the 4-byte signature, then the 8-byte starting offset, both in host
    // byte order. On a little-endian host, signature 0000C0DE with offset 1048576 is stored as DE
    // C0 00 00 00 00 10 00 00 00 00 00.
    uint8_t data[12];
    std::memcpy(data, &layout->signature, 4);
    std::memcpy(data + 4, &e.starting_offset, 8);
    std::string value = std::string("\\DosDevices\\") + letter + ":";
    if (!nt::registry::set_value(kMountedDevices, value, 3 /*REG_BINARY*/, data, sizeof data, machine)) {
      problem = "cannot write MountedDevices: " + system_message(static_cast<DWORD>(nt::registry::store_error()));
      return false;
    }
    return true;
  }
  problem = "PhysicalDrive" + std::to_string(disk) + " has no Partition" + std::to_string(partition);
  return false;
}

// Builds the short note for a drive letter, empty when there is nothing special to say. The
// default type "fixed" is left out, and a device path is added only if it lies under
// \Device\Harddisk. A removable drive on such a path reads "removable, " followed by the path.
std::string describe_drive_device(char letter, const fs::path& machine) {
  std::string text;
  std::optional<std::string> type = nt::machine::setting(std::string("drive.") + nt::ascii_lower(letter), "type", machine);
  if (type && !type->empty() && *type != "fixed") text = *type;
  if (std::optional<std::string> device = nt::device::nt_device_path(std::string(1, letter) + ":"))
    if (device->rfind("\\Device\\Harddisk", 0) == 0) text += (text.empty() ? "" : ", ") + *device;
  return text;
}

// Built at namespace scope, so the entry is handed over before main runs. The option names listed
// here must match the keys apply_drive_device looks up in its map.
Registration<DriveExtension> drive_devices(
    drive_extensions(),
    {{"--disk", "--partition", "--type"},
     "  --disk N --partition P  the drive is partition P of PhysicalDriveN (as NT keeps it\n"
     "                      in HKLM\\SYSTEM\\MountedDevices: disk signature and offset);\n"
     "                      a disk whose signature another disk shares is refused,\n"
     "                      since the system could not tell the two apart\n"
     "  --type T            fixed (default), removable, floppy or cdrom\n",
     apply_drive_device, describe_drive_device});

// ---- SerialComm after a port changed -------------------------------------------

bool fill_serial_comm(const fs::path& machine, std::string& problem) {
  // Called after a link has been changed, so that the registry list is refreshed from the new set
  // of ports.
  if (nt::device::refresh_serial_comm(machine)) return true;
  problem = "cannot write HARDWARE\\DEVICEMAP\\SERIALCOMM";
  return false;
}

}  // namespace

void list_ports(const fs::path& machine, const char* indent) {
  std::vector<std::pair<unsigned, fs::path>> ports = numbered_links(machine, "com");
  if (ports.empty()) std::printf("%snone\n", indent);
  std::error_code ec;
  // read_symlink returns the stored target without following it, so a port whose device is absent
  // is still listed.
  for (const auto& [n, link] : ports) std::printf("%sCOM%u -> %s\n", indent, n, fs::read_symlink(link, ec).c_str());
}

void list_disks(const fs::path& machine, const char* indent) {
  std::vector<std::pair<unsigned, fs::path>> disks = numbered_links(machine, "physicaldrive");
  if (disks.empty()) std::printf("%snone\n", indent);
  for (const auto& [n, link] : disks) {
    std::error_code ec;
    std::string target = fs::read_symlink(link, ec).string();
    // The layout is read through the link, so an image replaced in place shows its current
    // contents.
    std::optional<nt::device::DiskLayout> layout = nt::device::read_layout(link);
    std::string what = "no partition table";
    if (layout) {
      unsigned partitions = 0;
      // Entries numbered 0 are not partitions and are not counted. An 8 MiB image with one
      // partition and signature 0000C0DE reads "signature 0000C0DE, 8388608 bytes, 1 partition".
      for (const nt::device::PartitionEntry& e : layout->entries) partitions += e.number != 0;
      char signature[9];
      std::snprintf(signature, sizeof signature, "%08X", layout->signature);
      // When there is no layout, unreadable tells an image that cannot be opened from one that
      // opens but has no partition table.
      what = std::string("signature ") + signature + ", " + std::to_string(layout->size_bytes) + " bytes, " +
             std::to_string(partitions) + (partitions == 1 ? " partition" : " partitions");
    } else if (std::string why = unreadable(link.string()); !why.empty()) {
      what = "cannot open it: " + why;
    }
    std::printf("%sPhysicalDrive%u -> %s, %s\n", indent, n, target.c_str(), what.c_str());
  }
}

// ---- ntsys disk N [--path IMAGE | --remove] ------------------------------------

int run_disk(const Args& args) {
  if (wants_help(args)) {
    std::fputs(
        "Usage: ntsys disk [N [--path IMAGE | --remove]]\n"
        "Without arguments, lists the machine's physical drives. --path makes\n"
        "PhysicalDriveN of the machine the disk image or block device IMAGE (a link\n"
        "dosdevices/physicaldriveN; disks are read only). N alone shows the disk's\n"
        "partitions as NT numbers them (Partition1, ... for \"ntsys drive --partition\").\n"
        "Changing a disk needs Administrators.\n",
        stdout);
    return 0;
  }
  unsigned disk = 0;
  if (args.empty()) {
    fs::path machine;
    if (!require_machine("disk", machine)) return 1;
    list_disks(machine, "");
    return 0;
  }
  if (!parse_number(args[0], disk, 999999)) return usage_error("disk", "name the disk by its number, for example 0");
  std::optional<std::string> path;
  bool remove = false;
  // A --path at the end with no value after it falls through to the unknown-argument error. If
  // --path is repeated, the last one counts.
  for (size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--remove") remove = true;
    else if (args[i] == "--path" && i + 1 < args.size()) path = args[++i];
    else return usage_error("disk", "unknown argument \"" + args[i] + "\"");
  }
  if (remove && path) return usage_error("disk", "--remove takes no other option");
  fs::path machine;
  if (!require_machine("disk", machine)) return 1;
  // Showing a disk needs no special rights; only changing its link does.
  if ((remove || path) && !require_administrator("disk")) return 1;
  std::string name = "physicaldrive" + std::to_string(disk), problem;
  if (remove) {
    if (!set_link(machine, name, "", problem)) return error("disk", problem);
    std::printf("PhysicalDrive%u removed.\n", disk);
    return 0;
  }
  if (path) {
    std::error_code ec;
    // The image is opened before the link is touched, so a wrong path leaves the previous link in
    // place. A missing partition table is no obstacle here: the link is made and print_layout says
    // there is none.
    if (std::string why = unreadable(*path); !why.empty()) return error("disk", "cannot open " + *path + ": " + why);
    if (!set_link(machine, name, absolute(*path), problem)) return error("disk", problem);
  }
  // Both the plain query and a successful --path end here, so a newly set disk is shown at once.
  std::optional<fs::path> image = nt::device::physical_drive_path(disk);
  if (!image) return error("disk", "PhysicalDrive" + std::to_string(disk) + " is not set; give --path IMAGE");
  std::error_code ec;
  // Shows the real file behind the link. On failure canonical returns an empty path, and the
  // link's own path is printed instead.
  print_layout(disk, fs::canonical(*image, ec).empty() ? *image : fs::canonical(*image, ec));
  return 0;
}

// ---- ntsys port COMn [--path DEVICE | --remove] -------------------------------

int run_port(const Args& args) {
  if (wants_help(args)) {
    std::fputs(
        "Usage: ntsys port [COMn [--path DEVICE | --remove]]\n"
        "Without arguments, lists the machine's COM ports. --path makes serial port\n"
        "COMn of the machine the tty DEVICE (a link dosdevices/comn) and lists it in\n"
        "HKLM\\HARDWARE\\DEVICEMAP\\SERIALCOMM, as the serial driver does at boot.\n"
        "COMn alone shows the port. Changing a port needs Administrators.\n",
        stdout);
    return 0;
  }
  unsigned number = 0;
  if (args.empty()) {
    fs::path machine;
    if (!require_machine("port", machine)) return 1;
    list_ports(machine, "");
    return 0;
  }
  // The length test demands at least one character after "COM", and the letters match in either
  // case. COM1 to COM256 are accepted; COM0 and COM257 are not.
  if (args[0].size() < 4 || !nt::ascii_iequals(args[0].substr(0, 3), "COM") ||
      !parse_number(args[0].substr(3), number, 256) || number == 0)
    return usage_error("port", "name the port, for example COM1");
  std::optional<std::string> path;
  bool remove = false;
  for (size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--remove") remove = true;
    else if (args[i] == "--path" && i + 1 < args.size()) path = args[++i];
    else return usage_error("port", "unknown argument \"" + args[i] + "\"");
  }
  if (remove && path) return usage_error("port", "--remove takes no other option");
  fs::path machine;
  if (!require_machine("port", machine)) return 1;
  if ((remove || path) && !require_administrator("port")) return 1;
  // The link name is rebuilt from the number, so "COM01" and "com1" both lead to dosdevices/com1.
  std::string name = "com" + std::to_string(number), problem;
  if (remove && !set_link(machine, name, "", problem)) return error("port", problem);
  // Unlike run_disk, this does not try to open the target first, so a tty that is not present yet
  // can be linked.
  if (path && !set_link(machine, name, absolute(*path), problem)) return error("port", problem);
  // The link must change before SERIALCOMM is refreshed, or the old set of ports would be written.
  // If the refresh fails, the command returns 1 with the link already changed.
  if ((remove || path) && !fill_serial_comm(machine, problem)) return error("port", problem);
  if (remove) {
    std::printf("COM%u removed.\n", number);
    return 0;
  }
  // A removed port has returned by now, so an absent link here means that COMn was never given a
  // device.
  std::optional<fs::path> link = nt::device::dosdevice_link(name);
  if (!link) return error("port", "COM" + std::to_string(number) + " is not set; give --path DEVICE");
  std::error_code ec;
  std::printf("COM%u -> %s\n", number, fs::read_symlink(*link, ec).c_str());
  return 0;
}

}  // namespace ntsys
