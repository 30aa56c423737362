/*
 * Reads the partition tables of a disk image or block device into one flat list with byte offsets.
 * read_layout takes the master boot record first and then follows the chain of extended tables,
 * adding four entries for each table. Recognised partitions are numbered in the order they are
 * met, so those in the master boot record come before the logical ones. A bad first sector fails
 * the whole read, while a bad later table only ends the chain.
 */
#include "sys/devices.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <set>

#include "sys/unique_fd.h"

namespace nt::device {
namespace {

using Sector = std::array<uint8_t, kSectorSize>;

// Assembles little-endian bytes on any host. The top byte is cast first because shifting it as an
// int could run into the sign bit.
uint32_t le32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24); }

// Fails on a short read as well as on a sector without the 55 AA mark in its last two bytes.
bool read_sector(int fd, uint64_t lba, Sector& out) {
  ssize_t n = ::pread(fd, out.data(), out.size(), static_cast<off_t>(lba * kSectorSize));
  return n == static_cast<ssize_t>(out.size()) && out[510] == 0x55 && out[511] == 0xAA;
}

struct RawEntry {
  uint8_t boot, type;
  uint32_t start_lba, sectors;
};

RawEntry raw_entry(const Sector& s, int i) {
  // The table starts at byte 446 with 16 bytes per slot, so slot 2 starts at 478.
  const uint8_t* e = s.data() + 446 + 16 * i;
  return RawEntry{e[0], e[4], le32(e + 8), le32(e + 12)};
}

// Types NT's disk driver mounts as volumes.
bool is_recognized_type(uint8_t type) {
  switch (type) {
    case 0x01: case 0x04: case 0x06: case 0x07: case 0x0B: case 0x0C: case 0x0E:
    case 0x83:  // host file systems count too on this platform
      return true;
    default:
      return false;
  }
}

uint64_t disk_size(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return 0;
  // st_size does not give a block device's capacity, so the kernel is asked. A result of 0 makes
  // every chain link look out of range, leaving only the first table.
  if (S_ISBLK(st.st_mode)) {
    uint64_t bytes = 0;
    if (::ioctl(fd, BLKGETSIZE64, &bytes) == 0) return bytes;
    return 0;
  }
  return static_cast<uint64_t>(st.st_size);
}

}  // namespace

bool is_extended_type(uint8_t type) { return type == 0x05 || type == 0x0F || type == 0x85; }

std::optional<DiskLayout> read_layout(const std::filesystem::path& disk) {
  nt::UniqueFd fd(::open(disk.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return std::nullopt;
  Sector mbr{};
  if (!read_sector(fd.get(), 0, mbr)) return std::nullopt;
  DiskLayout layout;
  layout.size_bytes = disk_size(fd.get());
  layout.signature = le32(mbr.data() + 440);
  uint64_t disk_sectors = layout.size_bytes / kSectorSize;
  uint32_t next_number = 1;

  // Appends all four slots, empty ones included, and returns the sector of the next table if there
  // is one.
  auto add_table = [&](const Sector& s, uint64_t table_lba, uint64_t extended_base) -> std::optional<uint64_t> {
    std::optional<uint64_t> next_ebr;
    for (int i = 0; i < 4; ++i) {
      RawEntry r = raw_entry(s, i);
      PartitionEntry e;
      e.type = r.type;
      e.boot = r.boot == 0x80;
      if (r.type != 0) {
        // Logical partitions count from their own table; links to the next
        // table count from the start of the extended partition.
        uint64_t base = is_extended_type(r.type) && extended_base ? extended_base : table_lba;
        // With the extended partition at 1000, a link of 500 leads to the table at 1500, and a
        // logical partition starting at 63 there begins at sector 1563.
        uint64_t start = base + r.start_lba;
        e.starting_offset = start * kSectorSize;
        e.length = static_cast<uint64_t>(r.sectors) * kSectorSize;
        e.hidden_sectors = r.start_lba;
        if (is_extended_type(r.type)) {
          // Only the first link of a table is followed, and one starting at or past the end of the
          // disk is ignored.
          if (!next_ebr && start < disk_sectors) next_ebr = start;
        } else if (is_recognized_type(r.type)) {
          e.recognized = true;
          e.number = next_number++;
        }
      }
      layout.entries.push_back(e);
    }
    return next_ebr;
  };

  std::optional<uint64_t> ebr = add_table(mbr, 0, 0);
  uint64_t extended_base = ebr.value_or(0);
  std::set<uint64_t> seen;
  // A table seen before ends the loop, and the size limit stops after 127 extended tables.
  while (ebr && seen.insert(*ebr).second && seen.size() < 128) {
    Sector s{};
    if (!read_sector(fd.get(), *ebr, s)) break;
    ebr = add_table(s, *ebr, extended_base);
  }
  return layout;
}

}  // namespace nt::device
