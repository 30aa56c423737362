// Machine settings that Windows keeps outside the registry: the file
// machine.ini in the machine directory (sys/machine.h reads and writes single
// keys).
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <string_view>

#include "sys/machine.h"

namespace nt::machine {

// Every key of a section, in key order.
std::map<std::string, std::string> settings_section(std::string_view section,
                                                    const std::filesystem::path& machine = {});

}  // namespace nt::machine
