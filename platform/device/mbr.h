// Partition tables of a disk image or block device, read the way NT's disk
// driver reports them: four entries per table, the master boot record's first,
// then one group of four for each extended boot record of the chain.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

namespace nt::device {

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

}  // namespace nt::device
