// The registry as other platform areas use it (delayed file operations, the
// system environment, the computer name, machine creation, SerialComm, ...).
// These calls bypass access checks and fault injection: they are the system's
// own work, not a program's Win32 calls. Key paths are HKLM-relative, with
// backslashes ("SYSTEM\\CurrentControlSet\\Control\\Session Manager"); names
// are matched without regard to case. `machine` defaults to nt::machine::root().
// The calls the machine tools use too are in sys/registry.h.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "sys/registry.h"
#include "windef.h"

namespace nt::registry {

// Creates an empty registry store for a new machine (the HKLM root key and the
// default rights: everyone reads, Administrators write). It also makes the keys
// behind the predefined handles: HKLM\SOFTWARE\Classes (HKEY_CLASSES_ROOT) and
// HKEY_USERS\.DEFAULT (HKEY_CURRENT_USER, writable by everyone). On an existing
// store it only adds what is missing.
bool create_store(const std::filesystem::path& machine);

bool set_string(std::string_view key_path, std::string_view name, std::string_view text, DWORD type = 1 /*REG_SZ*/,
                const std::filesystem::path& machine = {});
// A string value (REG_SZ, REG_EXPAND_SZ) as text, without its terminating NUL.
std::optional<std::string> get_string(std::string_view key_path, std::string_view name,
                                      const std::filesystem::path& machine = {});
bool delete_tree(std::string_view key_path, const std::filesystem::path& machine = {});

// Who may read or write a key. New keys take their parent's rights.
enum class Who : int { everyone = 0, administrators = 1 };
struct Rights {
  Who read = Who::everyone;
  Who write = Who::administrators;
};
std::optional<Rights> key_rights(std::string_view key_path, const std::filesystem::path& machine = {});
// Sets the rights of an existing key (not of its subkeys).
bool set_key_rights(std::string_view key_path, Rights rights, const std::filesystem::path& machine = {});

}  // namespace nt::registry
