#include "file/attributes.h"

#include <sys/xattr.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "file/private.h"
#include "winerror.h"

namespace nt::file {
namespace {

constexpr const char* kXattr = "user.DOSATTRIB";
constexpr DWORD kKeptInXattr = kAttrHidden | kAttrSystem | kAttrArchive;

// The stored bits, or -1 when the file has none.
long stored_bits(const std::string& host) {
  char buf[64];
  ssize_t n = getxattr(host.c_str(), kXattr, buf, sizeof buf - 1);
  if (n <= 0) return -1;
  buf[n] = 0;
  if (buf[0] != '0' || (buf[1] != 'x' && buf[1] != 'X')) return -1;  // a binary form we do not read
  char* end = nullptr;
  long v = std::strtol(buf + 2, &end, 16);
  return end == buf + 2 ? -1 : v;
}

}  // namespace

bool is_readonly(const struct stat& st) { return !S_ISDIR(st.st_mode) && (st.st_mode & 0222) == 0; }

DWORD dos_attributes(const std::string& host, const struct stat& st) {
  bool dir = S_ISDIR(st.st_mode);
  long stored = stored_bits(host);
  DWORD a = 0;
  if (stored >= 0) {
    a = static_cast<DWORD>(stored) & (kKeptInXattr | (dir ? kAttrReadonly : 0));
  } else if (!dir) {
    a = kAttrArchive;  // what a file written by anyone but this platform carries
  }
  if (dir) a |= kAttrDirectory;
  if (is_readonly(st)) a |= kAttrReadonly;
  return a ? a : kAttrNormal;
}

DWORD attributes_at(const std::string& host, DWORD& attributes, struct stat& st) {
  if (::lstat(host.c_str(), &st) != 0) return nt::win32_from_errno(errno);
  if (!S_ISLNK(st.st_mode)) {
    attributes = dos_attributes(host, st);
    return ERROR_SUCCESS;
  }
  struct stat target;
  if (::stat(host.c_str(), &target) == 0) st = target;
  // A dangling link has no target to describe: it shows as a plain file link.
  attributes = (S_ISLNK(st.st_mode) ? kAttrArchive : dos_attributes(host, st) & ~kAttrNormal) | kAttrReparsePoint;
  return ERROR_SUCCESS;
}

DWORD set_dos_attributes(const std::string& host, DWORD attributes) {
  struct stat st;
  if (stat(host.c_str(), &st) != 0) return nt::win32_from_errno(errno);
  bool dir = S_ISDIR(st.st_mode);
  DWORD keep = attributes & (kKeptInXattr | (dir ? kAttrReadonly : 0));
  // A read-only file's extended attributes can only be written while it is writable.
  bool was_readonly = is_readonly(st);
  if (was_readonly && chmod(host.c_str(), st.st_mode | S_IWUSR) != 0) return nt::win32_from_errno(errno);
  char text[16];
  int len = std::snprintf(text, sizeof text, "0x%x", static_cast<unsigned>(keep));
  DWORD result = ERROR_SUCCESS;
  if (setxattr(host.c_str(), kXattr, text, static_cast<size_t>(len), 0) != 0) {
    int err = errno;
    // Without extended attributes only the default (archive, nothing else) can be kept.
    if (!((err == ENOTSUP || err == EOPNOTSUPP) && keep == (dir ? 0 : kAttrArchive)))
      result = (err == ENOTSUP || err == EOPNOTSUPP) ? ERROR_NOT_SUPPORTED : nt::win32_from_errno(err);
  }
  mode_t mode = st.st_mode & 07777;
  if (!dir) {
    if (attributes & kAttrReadonly) mode &= ~mode_t{0222};
    else if (was_readonly) mode |= S_IWUSR;
  }
  if (chmod(host.c_str(), mode) != 0 && result == ERROR_SUCCESS) result = nt::win32_from_errno(errno);
  return result;
}

}  // namespace nt::file
