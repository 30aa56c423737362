// Win32 wildcard matching as FindFirstFile does it: the pattern is first
// translated into the file system's expression ('?' becomes "any character,
// or nothing before a dot or the end"; "*." matches names without a dot; ".*"
// and ".?" also match a name that ends before the dot; "*.*" is "*"), then
// matched without regard to case.
#pragma once

#include <string_view>

namespace nt::file {

bool wildcard_match(std::string_view pattern, std::string_view name);
bool has_wildcards(std::string_view pattern);

}  // namespace nt::file
