// The registry for the machine tools and the tests (not for deliverables,
// which use the Reg* calls): direct reads and writes of a machine's store, its
// upkeep at restart, and the transactions of `ntreg import`.
//
// Except apply_changes, these calls bypass access checks and fault injection:
// they are the system's own work, not a program's Win32 calls. Key paths are
// HKLM-relative, with backslashes ("SYSTEM\\CurrentControlSet\\Control\\Session
// Manager"); names are matched without regard to case. `machine` defaults to
// nt::machine::root().
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "windef.h"

namespace nt::registry {

struct Value {
  std::string name;
  DWORD type = 0;
  std::vector<BYTE> data;
};

std::optional<Value> get_value(std::string_view key_path, std::string_view name,
                               const std::filesystem::path& machine = {});
// Creates the key (and its parents) when missing.
bool set_value(std::string_view key_path, std::string_view name, DWORD type, const void* data, size_t size,
               const std::filesystem::path& machine = {});
bool set_dword(std::string_view key_path, std::string_view name, DWORD value,
               const std::filesystem::path& machine = {});
bool delete_value(std::string_view key_path, std::string_view name, const std::filesystem::path& machine = {});
// Values in creation order; subkeys in case-insensitive name order.
std::vector<Value> values(std::string_view key_path, const std::filesystem::path& machine = {});
std::vector<std::string> subkeys(std::string_view key_path, const std::filesystem::path& machine = {});
bool key_exists(std::string_view key_path, const std::filesystem::path& machine = {});
bool create_key(std::string_view key_path, const std::filesystem::path& machine = {});

// Whether `path` below the root key `root` ("HKEY_LOCAL_MACHINE", "HKEY_USERS",
// "HKEY_CURRENT_USER", "HKEY_CLASSES_ROOT", as stored or predefined) is the
// root of a hive: HKLM\SOFTWARE, \SYSTEM, \HARDWARE, \SAM, \SECURITY and
// HKU\.DEFAULT (HKEY_CURRENT_USER itself). Such a key is never deleted, by
// anyone: RegDeleteKey fails with ERROR_ACCESS_DENIED.
bool is_hive_root(std::string_view root, std::string_view path);

// Removes every volatile key: the registry as a restarted machine sees it.
bool drop_volatile(const std::filesystem::path& machine = {});

// Reads every page of the store; false when it cannot be read whole.
bool check_store(const std::filesystem::path& machine = {});

// Why the last call of this thread above failed or found nothing: the Win32
// code of a store failure (ERROR_BADDB for a damaged store, ERROR_CANTWRITE,
// ERROR_DISK_FULL, ...), or ERROR_FILE_NOT_FOUND when the store answered but
// the key or value is not there.
LONG store_error();

// ---- Hive files --------------------------------------------------------------

// Loads the hive `file` as HKLM\NAME, in place of whatever the store held
// there, as one of the machine's own hives (a restart writes it back and
// keeps it loaded). For a SYSTEM hive without a CurrentControlSet the set
// that Select\Current names is shown as CurrentControlSet and written back
// under its own name; `current_set` tells which ("ControlSet002"), empty
// when none. False with `error` set when the file cannot be read as a hive.
bool mount_system_hive(std::string_view name, const std::filesystem::path& file, std::string& current_set,
                       std::string& error, const std::filesystem::path& machine = {});

struct LoadedHive {
  std::string key;          // "HKEY_LOCAL_MACHINE\SOFTWARE"
  std::string file;         // host path
  std::string current_set;  // shown as CurrentControlSet, or empty
  bool system = false;      // one of the machine's own hives
};
std::vector<LoadedHive> loaded_hives(const std::filesystem::path& machine = {});

// ---- A set of changes as one transaction -------------------------------------
// Applied with the caller's rights (ntreg import): all of them happen, or none.

struct Change {
  enum class Kind { create_key, delete_tree, set_value, delete_value };
  Kind kind = Kind::create_key;
  // "HKEY_LOCAL_MACHINE", "HKEY_USERS", "HKEY_CLASSES_ROOT" or "HKEY_CURRENT_USER".
  std::string root;
  std::string path;  // below the root, backslash-separated
  std::string name;  // value name ("" is the unnamed value)
  DWORD type = 0;
  std::vector<uint8_t> data;  // stored bytes (strings in UTF-16)
};

struct BatchResult {
  LONG code = 0;       // a Win32 error code; ERROR_SUCCESS when all changes were made
  size_t failed = 0;   // index of the change that failed
};

// Applies `changes` in order on the machine's store (default: the local
// machine), checking each against the token's rights as the Reg* calls do.
BatchResult apply_changes(const std::vector<Change>& changes, const std::filesystem::path& machine = {});

}  // namespace nt::registry
