// A set of registry changes applied as one transaction with the caller's
// rights (ntreg import): all of them happen, or none.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "windef.h"

namespace nt::registry {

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
