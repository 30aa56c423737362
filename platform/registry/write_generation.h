// A count of the write transactions committed to one store by any process,
// kept in a small file beside it (registry.db-gen) that every connection maps
// shared: a reader learns whether anything was written since it last read
// with one memory load, where asking SQLite would take a read transaction.
// Writers raise it after each commit. Where the file cannot be made or
// mapped (a read-only or full disk), the count is unavailable and readers
// keep nothing between calls.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

namespace nt::registry {

class WriteGeneration {
 public:
  // Maps the count file of the store `store_file`, creating it when missing.
  explicit WriteGeneration(const std::filesystem::path& store_file);
  ~WriteGeneration();
  WriteGeneration(const WriteGeneration&) = delete;
  WriteGeneration& operator=(const WriteGeneration&) = delete;

  // The current count; nullopt when the count is unavailable.
  std::optional<uint64_t> current() const;
  // Called after a write transaction has committed.
  void advance();

  static std::filesystem::path file_of(const std::filesystem::path& store_file);

 private:
  uint64_t* count_ = nullptr;  // in the shared mapping
};

}  // namespace nt::registry
