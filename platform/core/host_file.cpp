// Whole host files read for the machine tools (sys/errors.h), their failures
// given as the Win32 codes the platform's file calls report.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "core/errno_map.h"
#include "core/host_file.h"
#include "sys/errors.h"
#include "sys/unique_fd.h"
#include "winerror.h"

namespace nt {

DWORD read_to_end(int fd, std::string& bytes) {
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return win32_from_errno(errno);
    if (n == 0) return ERROR_SUCCESS;
    bytes.append(buffer, static_cast<size_t>(n));
  }
}

DWORD read_host_file(const std::filesystem::path& path, std::string& bytes) {
  bytes.clear();
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!fd) return win32_from_errno(errno);
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return win32_from_errno(errno);
  if (S_ISDIR(st.st_mode)) return ERROR_ACCESS_DENIED;
  if (!S_ISREG(st.st_mode)) return ERROR_OPEN_FAILED;
  return read_to_end(fd.get(), bytes);
}

}  // namespace nt
