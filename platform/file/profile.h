// Profile files shared by the reading and the writing calls.
#pragma once

#include <string>
#include <string_view>

namespace nt::file {

// The Windows path of a profile file as the calls name it: a name without a
// directory lives in the Windows directory; no name is win.ini.
std::string profile_path(std::string_view file);

}  // namespace nt::file
