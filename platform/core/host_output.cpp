/*
 * Sends text straight to descriptor 2 in a loop, resuming after short writes and signals, stopping
 * at other errors.
 */
#include "core/host_output.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace nt {

void write_host_error(std::string_view text) {
  std::fflush(stderr);
  while (!text.empty()) {
    ssize_t n = ::write(STDERR_FILENO, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    text.remove_prefix(static_cast<size_t>(n));
  }
}

}  // namespace nt
