// The platform's own messages (trace lines, a machine that cannot be found, a
// message box with no terminal) are host text, UTF-8. They go to standard
// error as they are, past the stream that shows a program's bytes on a
// terminal as text of the console's code page (process/console.cpp).
#pragma once

#include <string_view>

namespace nt {

// Writes `text` to standard error whole, after what the program wrote there.
void write_host_error(std::string_view text);

}  // namespace nt
