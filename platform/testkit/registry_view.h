// A machine's registry as its programs see it: HKEY_LOCAL_MACHINE through the
// Win32 registry API (RegOpenKeyExW, RegEnumKeyExW, RegQueryValueExW, ...),
// called in this process with NT_ROOT naming the machine for the length of
// each call. Reads and writes go through the same access checks and fault
// points as a program's; a test that sets in-process faults reads the view
// outside that scope. Key paths are HKLM-relative, with backslashes.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "windef.h"

namespace nt::test {

struct RegValue {
  std::string name;
  DWORD type = 0;
  std::string data;  // the stored bytes, exactly
};

class RegistryView {
 public:
  explicit RegistryView(std::filesystem::path machine) : machine_(std::move(machine)) {}
  const std::filesystem::path& machine() const { return machine_; }

  bool exists(std::string_view key) const;
  // In the order RegEnumKeyExW and RegEnumValueW give them; empty for a missing key.
  std::vector<std::string> subkeys(std::string_view key) const;
  std::vector<RegValue> values(std::string_view key) const;
  std::optional<RegValue> value(std::string_view key, std::string_view name) const;
  // A REG_SZ, REG_EXPAND_SZ or REG_MULTI_SZ value's UTF-16 data as UTF-8, all of
  // it: a stored terminating NUL shows as a trailing '\0'. nullopt when the value
  // is missing or of another type.
  std::optional<std::string> text(std::string_view key, std::string_view name) const;
  // A REG_DWORD value; nullopt when missing, of another type or not 4 bytes long.
  std::optional<DWORD> dword(std::string_view key, std::string_view name) const;
  // Every key and value at and below `key`, one line each ("[path]" and
  // "name=type:size:hash"), for comparing whole trees; "" for a missing key.
  std::string tree(std::string_view key) const;

  // Writes create the key and its parents when missing.
  bool set(std::string_view key, std::string_view name, DWORD type, std::string_view bytes) const;
  // Text stored as UTF-16; with `terminated` a NUL is stored after it, as most
  // writers do; without, as the hotfix archive keeps its strings.
  bool set_text(std::string_view key, std::string_view name, std::string_view text, bool terminated = true,
                DWORD type = 1 /*REG_SZ*/) const;
  bool set_dword(std::string_view key, std::string_view name, DWORD value) const;
  bool remove_value(std::string_view key, std::string_view name) const;
  // Removes a key with everything below it; false when it is missing or stays.
  bool remove_tree(std::string_view key) const;

 private:
  std::filesystem::path machine_;
};

}  // namespace nt::test
