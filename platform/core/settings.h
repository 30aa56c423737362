// Machine settings that Windows keeps outside the registry (drive mappings'
// free-space caps and types, the administrators groups, ARC names): the file
// machine.ini in the machine directory, "[section]" and "key=value" lines.
// Writes replace the file atomically.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace nt::machine {

std::optional<std::string> setting(std::string_view section, std::string_view key,
                                   const std::filesystem::path& machine = {});
// Every key of a section, in key order.
std::map<std::string, std::string> settings_section(std::string_view section,
                                                    const std::filesystem::path& machine = {});
// An empty value removes the key.
bool set_setting(std::string_view section, std::string_view key, std::string_view value,
                 const std::filesystem::path& machine = {});

}  // namespace nt::machine
