// Registry names: matched without regard to case (upper-case fold, as the
// NT registry compares them), case kept as created.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nt::registry {

// The folded form used for matching and for ordering subkeys.
std::string fold(std::string_view name);

// Splits "a\\b\\c" into its components. A trailing backslash is allowed;
// a leading one or an empty component in the middle is not (nullopt).
std::optional<std::vector<std::string>> split_path(std::string_view path);

// The longest key name component NT accepts, in characters.
inline constexpr size_t kMaxKeyNameChars = 255;
// The longest value name, in characters.
inline constexpr size_t kMaxValueNameChars = 16383;

}  // namespace nt::registry
