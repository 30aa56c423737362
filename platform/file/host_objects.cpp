#include "file/host_objects.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "file/private.h"

namespace nt::file {

int open_existing(const std::string& host, int flags, struct stat& st, DWORD& error) {
  // O_NONBLOCK: a FIFO put in place after the caller looked opens at once
  // instead of waiting; O_NOCTTY: a terminal never becomes ours.
  int fd = ::open(host.c_str(), flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    error = errno == ENXIO ? kNotAFile : nt::win32_from_errno(errno);
    return -1;
  }
  if (::fstat(fd, &st) != 0) {
    error = nt::win32_from_errno(errno);
    ::close(fd);
    return -1;
  }
  if (!is_file_or_directory(st)) {
    error = kNotAFile;
    ::close(fd);
    return -1;
  }
  if (!(flags & O_NONBLOCK)) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

}  // namespace nt::file
