// The REGEDIT4 text format: "[KEY]" sections and "NAME"=DATA lines, with
// "string" for clean strings, dword:XXXXXXXX for 4-byte REG_DWORD, hex: for
// REG_BINARY and hex(N): for any other type or any string that "..." cannot
// carry exactly (no terminating NUL, a NUL inside, a line break). hex(N): bytes
// are the value's stored bytes, so every value round-trips exactly.
#pragma once

#include <string>
#include <vector>

#include "ntreg.h"
#include "registry/batch.h"

namespace ntreg::regedit4 {

// One "[KEY]" section with its values.
std::string section(const std::string& key_name, const std::vector<ValueData>& values);
inline constexpr const char* kHeader = "REGEDIT4\n";

struct ParseError {
  size_t line = 0;
  std::string reason;
};

// Parses a whole file into changes; false with the first error's line.
bool parse(const std::string& text, std::vector<nt::registry::Change>& changes, ParseError& error);

}  // namespace ntreg::regedit4
