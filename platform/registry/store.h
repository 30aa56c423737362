// The registry store of one machine: an SQLite database with a row per key
// (parent, name as created, folded name for matching and ordering, volatile
// flag, who may read, who may write) and a row per value (key, creation
// sequence, name, type, data). Callers hold the store's lock and an open
// transaction around every use, so each API call is one atomic unit.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "registry/internal.h"
#include "registry/sqlite_db.h"
#include "registry/write_generation.h"

namespace nt::registry {

inline constexpr std::string_view kLocalMachine = "HKEY_LOCAL_MACHINE";
inline constexpr std::string_view kUsers = "HKEY_USERS";

struct KeyRow {
  int64_t id = 0;
  int64_t parent = 0;  // 0 for a root key
  std::string name;
  std::string folded;
  bool is_volatile = false;
  Who read = Who::everyone;
  Who write = Who::administrators;
  int64_t generation = 0;  // bumped whenever a subkey or value is added or removed
  int64_t written = 0;     // last write time, as a FILETIME count
};

struct ValueRow {
  int64_t seq = 0;
  std::string name;
  uint32_t type = 0;
  std::vector<uint8_t> data;
};

struct KeyStats {
  int64_t subkeys = 0;
  int64_t max_subkey_bytes = 0;  // longest subkey name, UTF-8 bytes
  int64_t max_subkey_chars = 0;  // longest subkey name, characters
};

class Store {
 public:
  // private_index: keep the write-ahead log's index in this connection's
  // memory instead of the shared file beside the store (see open_readable).
  Store(const std::filesystem::path& file, bool create, bool private_index = false);
  // Opens an existing store and reads from it once. Where the disk has no
  // room for the shared index that readers keep beside the store (a full
  // disk), the connection keeps that index in its own memory instead: reads
  // work, at the price of holding the store's lock until the process ends.
  static std::shared_ptr<Store> open_readable(const std::filesystem::path& file);

  std::mutex& lock() { return lock_; }
  // The count of write transactions committed to this store by any process;
  // nullopt when it is unavailable (then nothing may be kept between calls).
  std::optional<uint64_t> write_generation() const { return generation_.current(); }
  sql::Database& db() { return db_; }

  // Creates the schema, the root keys and their default rights when missing.
  void initialize();

  std::optional<KeyRow> key(int64_t id);
  std::optional<KeyRow> root(std::string_view name);
  std::optional<KeyRow> child(int64_t parent, std::string_view name);
  // Follows `parts` down from `from`; nullopt when a component is missing.
  std::optional<KeyRow> walk(const KeyRow& from, const std::vector<std::string>& parts);
  KeyRow insert_key(const KeyRow& parent, std::string_view name, bool is_volatile);
  bool has_subkeys(int64_t id);
  // Removes a key (which has no subkeys) and its values.
  void delete_key(const KeyRow& key);
  // Removes a key with everything below it.
  void delete_tree(const KeyRow& key);
  void touch(int64_t id);
  void set_rights(int64_t id, Who read, Who write);

  std::optional<ValueRow> value(int64_t key, std::string_view name);
  // The key's existence and its value `name` in one statement, so one read
  // snapshot without a transaction around it: nullopt when the key is gone,
  // a row with no value when only the value is missing.
  std::optional<std::optional<ValueRow>> key_value(int64_t key, std::string_view name);
  // The key's existence and its first `limit` + 1 values in creation order,
  // with their folded names, in one statement: false when the key is gone.
  bool key_values(int64_t key, size_t limit, std::vector<ValueRow>& values, std::vector<std::string>& folded);
  void set_value(int64_t key, std::string_view name, uint32_t type, std::span<const uint8_t> data);
  bool delete_value(int64_t key, std::string_view name);
  std::optional<ValueRow> value_at(int64_t key, int64_t index);
  std::optional<ValueRow> value_after(int64_t key, int64_t seq);
  std::vector<ValueRow> values(int64_t key);

  std::optional<KeyRow> subkey_at(int64_t key, int64_t index);
  std::optional<KeyRow> subkey_after(int64_t key, std::string_view folded);
  std::vector<KeyRow> subkeys(int64_t key);
  // The key's existence and its first `limit` + 1 subkeys in folded order, in
  // one statement: false when the key is gone.
  bool key_subkeys(int64_t key, size_t limit, std::vector<KeyRow>& subkeys);
  KeyStats stats(int64_t key);

  // Deletes every volatile key (their subkeys are volatile too).
  void drop_volatile();

  // Reads every page and index: nullopt when all is sound, else the Win32
  // code of what is wrong (ERROR_BADDB for damage).
  std::optional<LONG> check();

 private:
  std::mutex lock_;
  sql::Database db_;
  // Made once the store is known to open, so no count file appears where
  // there is no store; the connection refers to it only while committing.
  WriteGeneration generation_;
};

// The store of a machine directory, opened once per process. Throws sql::Error
// when the machine has no store.
std::shared_ptr<Store> open_store(const std::filesystem::path& machine);
// Forgets the cached connection (after the file was replaced).
void forget_store(const std::filesystem::path& machine);

int64_t filetime_now();

}  // namespace nt::registry
