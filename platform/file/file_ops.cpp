// Copying, moving and deleting files, and temporary file names.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "core/ansi_args.h"
#include "core/text.h"
#include "core/entry.h"
#include "sys/unique_fd.h"
#include "file/attributes.h"
#include "file/host_objects.h"
#include "file/private.h"
#include "file/rights.h"
#include "file/share.h"
#include "sys/machine.h"
#include "nt/env.h"
#include "nt/error.h"
#include "nt/file.h"
#include "registry/internal.h"
#include "security/internal.h"
#include "winerror.h"

// Copies, moves and deletes files and makes temporary file names by means of host system calls.
// The exported calls resolve their Windows paths to host paths, test permissions, attributes and
// sharing, and only then change anything, through copy_host_file, move_host or a direct host call.
// The helpers return Win32 codes, which the exported calls turn into a last error and a failure
// result. A delayed move takes another road: move_file only records it in the registry, and
// run_pending_operation, registered when the program loads, carries it out later.
NT_DEBUG_CHANNEL(file);

namespace nt::file {
namespace {

// The null offsets make copy_file_range use and advance the descriptors' own positions. The buffer
// loop can therefore take over after a partial kernel copy and go on where it stopped.
DWORD copy_bytes(int in, int out) {
  for (;;) {
    ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, size_t{1} << 30, 0);
    if (n == 0) return ERROR_SUCCESS;
    if (n > 0) continue;
    if (errno == EINTR) continue;
    if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return nt::win32_from_errno(errno);
    break;  // not possible between these files: copy through a buffer
  }
  // Static keeps 64 KiB off the stack, and thread_local keeps copies in different threads from
  // mixing their data.
  static thread_local char buf[1 << 16];
  for (;;) {
    ssize_t n = ::read(in, buf, sizeof buf);
    if (n == 0) return ERROR_SUCCESS;
    if (n < 0) {
      if (errno == EINTR) continue;
      return nt::win32_from_errno(errno);
    }
    // A write may take fewer bytes than asked. If 65536 were read and 40000 written, the next
    // round writes the remaining 25536 from buf + 40000.
    for (ssize_t off = 0; off < n;) {
      ssize_t w = ::write(out, buf + off, static_cast<size_t>(n - off));
      if (w < 0) {
        if (errno == EINTR) continue;
        return nt::win32_from_errno(errno);
      }
      off += w;
    }
  }
}

// Copies a host file as CopyFile does: content, attributes (plus archive) and
// the last write time. The checks on the destination are the caller's.
DWORD copy_host_file(const std::string& from, const std::string& to, bool must_be_new) {
  struct stat st;
  DWORD error = ERROR_SUCCESS;
  UniqueFd in(open_existing(from, O_RDONLY, st, error));
  if (in.get() < 0) return error;
  if (S_ISDIR(st.st_mode)) return ERROR_ACCESS_DENIED;
  DWORD attributes = dos_attributes(from, st);
  // Must be read before the open below, which creates the name. It decides whether a failed copy
  // may remove the destination and whether old attributes have to be overwritten.
  bool existed = ::access(to.c_str(), F_OK) == 0;
  // Never blocking on a destination that is a FIFO; what is opened is checked below.
  int flags = O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | (must_be_new ? O_EXCL : 0);
  UniqueFd out(::open(to.c_str(), flags, 0666));
  if (out.get() < 0) {
    if (errno == EEXIST) return ERROR_FILE_EXISTS;
    // ENXIO is what a non-blocking open for writing gives on a FIFO without a reader.
    return errno == ENXIO ? kNotAFile : nt::win32_from_errno(errno);
  }
  struct stat written;
  if (::fstat(out.get(), &written) != 0) return nt::win32_from_errno(errno);
  // A FIFO that does have a reader opens without an error, so the type is tested again on the
  // descriptor, before a byte is written.
  if (!S_ISREG(written.st_mode)) return kNotAFile;
  ::fcntl(out.get(), F_SETFL, ::fcntl(out.get(), F_GETFL) & ~O_NONBLOCK);
  DWORD e = copy_bytes(in.get(), out.get());
  if (e) {
    if (!existed) ::unlink(to.c_str());
    return e;
  }
  // Element 0 is the access time, element 1 the modification time. They are set after the data
  // because each write would move the modification time again.
  timespec times[2] = {st.st_atim, st.st_mtim};
  ::futimens(out.get(), times);
  // A hidden, read-only source gives hidden, read-only and archive; attributes outside these three
  // are not carried over.
  DWORD keep = (attributes & (kAttrHidden | kAttrSystem | kAttrReadonly)) | kAttrArchive;
  // A new file with none of the three bits skips this step. An existing one does not, or it would
  // keep the attributes it had before.
  if (existed || (keep & (kAttrHidden | kAttrSystem | kAttrReadonly)))
    if (DWORD a = set_dos_attributes(to, keep)) return a;
  return ERROR_SUCCESS;
}

// What a replaced or overwritten destination must allow.
DWORD check_replaceable(const struct stat& st) {
  if (S_ISDIR(st.st_mode) || is_readonly(st)) return ERROR_ACCESS_DENIED;
  return ERROR_SUCCESS;
}

std::string parent_directory(const std::string& host) {
  // "/a/b" gives "/a"; "/a" gives "/", since cutting at position 0 would leave an empty string.
  size_t slash = host.find_last_of('/');
  return slash == 0 || slash == std::string::npos ? std::string("/") : host.substr(0, slash);
}

// Inode numbers are unique only within one device, so both must agree. Two spellings or hard links
// of one file compare equal.
bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Moves a host file or directory, optionally replacing the destination.
DWORD move_host(const std::string& from, const std::string& to, bool replace, bool copy_allowed) {
  // RENAME_NOREPLACE lets the kernel test and rename in one step, so a destination that appears
  // after the caller's check is not overwritten but reported as EEXIST.
  int rc = replace ? ::rename(from.c_str(), to.c_str())
                   : ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE);
  if (rc == 0) return ERROR_SUCCESS;
  if (errno == EEXIST) return ERROR_ALREADY_EXISTS;
  if (errno != EXDEV) return nt::win32_from_errno(errno);
  struct stat st;
  // A rename cannot cross file systems. A file may then be copied instead, but a directory is
  // refused. The source is unlinked only after the copy has succeeded, so a failed copy leaves it
  // in place.
  if (!copy_allowed || ::stat(from.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return ERROR_NOT_SAME_DEVICE;
  if (DWORD e = copy_host_file(from, to, !replace)) return e;
  if (is_readonly(st)) ::chmod(from.c_str(), st.st_mode | S_IWUSR);
  if (::unlink(from.c_str()) != 0) return nt::win32_from_errno(errno);
  return ERROR_SUCCESS;
}

DWORD move_file(LPCSTR existing, LPCSTR target, DWORD flags) {
  if (!existing) return ERROR_INVALID_PARAMETER;
  if (flags & MOVEFILE_DELAY_UNTIL_REBOOT) {
    if (flags & MOVEFILE_COPY_ALLOWED) return ERROR_INVALID_PARAMETER;
    if (DWORD e = nt::machine::check()) return e;
    // The operation is a value under HKLM, which only Administrators may write.
    if (!nt::security::token_is_administrator()) return ERROR_ACCESS_DENIED;
    // The paths are made absolute but not looked up: the current directory of this process means
    // nothing at restart, and the source need not exist until then.
    std::string source, destination;
    if (DWORD e = full_path(existing, source)) return e;
    // A null or empty target leaves the destination empty, which stands for deleting the source.
    if (target && *target) {
      if (DWORD e = full_path(target, destination)) return e;
      // The replace flag travels inside the stored text: C:\b.txt becomes !C:\b.txt.
      if (flags & MOVEFILE_REPLACE_EXISTING) destination = "!" + destination;
    }
    // One value per source: a later operation on the same source replaces it.
    if (!nt::registry::set_string(kPendingKey, source, destination)) return ERROR_ACCESS_DENIED;
    return ERROR_SUCCESS;
  }
  if (!target) return ERROR_INVALID_PARAMETER;
  Resolved from, to;
  if (DWORD e = resolve_existing(existing, from)) return e;
  if (DWORD e = resolve(target, to)) return e;
  struct stat src, object;
  // lstat describes the entry itself, since a rename moves a link and not what it leads to. The
  // stat below follows the link to refuse one that leads to a FIFO or device; a link that leads
  // nowhere passes.
  if (::lstat(from.host.c_str(), &src) != 0) return nt::win32_from_errno(errno);
  if (::stat(from.host.c_str(), &object) == 0 && !is_file_or_directory(object)) return kNotAFile;
  if (DWORD e = may_change_entry(from.host)) return e;
  if (DWORD e = may_change_entry(to.host)) return e;
  if (!share_permits(src.st_dev, src.st_ino, kShareDelete)) return ERROR_SHARING_VIOLATION;
  bool replace = false;
  if (to.exists) {
    struct stat dst;
    if (::lstat(to.host.c_str(), &dst) == 0) {
      if (same_file(src, dst)) {
        // A new spelling of the same name: keep the caller's case.
        std::string full, parent, last;
        full_path(target, full);
        split_last(full, parent, last);
        // resolve matches without regard to case, so moving foo.txt to FOO.TXT yields the host
        // name foo.txt again. Putting the typed last component back gives the rename its new name.
        to.host = to.host.substr(0, to.host.find_last_of('/') + 1) + last;
        // With identical spelling RENAME_NOREPLACE would fail with EEXIST, while a plain rename of
        // a name to itself succeeds.
        replace = true;
      } else {
        if (!(flags & MOVEFILE_REPLACE_EXISTING)) return ERROR_ALREADY_EXISTS;
        if (DWORD e = check_replaceable(dst)) return e;
        // A destination held open without delete sharing reports access denied; the same state on
        // the source reports a sharing violation.
        if (!share_permits(dst.st_dev, dst.st_ino, kShareDelete)) return ERROR_ACCESS_DENIED;
        replace = true;
      }
    }
  }
  notice_case_collisions(parent_directory(from.host));
  return move_host(from.host, to.host, replace, (flags & MOVEFILE_COPY_ALLOWED) != 0);
}

}  // namespace

DWORD run_pending_operation(const PendingOperation& op) {
  Resolved from;
  if (DWORD e = resolve_existing(op.source, from)) return e;
  struct stat st;
  if (::lstat(from.host.c_str(), &st) != 0) return nt::win32_from_errno(errno);
  if (op.destination.empty()) {
    // The system deletes at restart whatever the file's attributes say.
    int rc = S_ISDIR(st.st_mode) ? ::rmdir(from.host.c_str()) : ::unlink(from.host.c_str());
    return rc == 0 ? ERROR_SUCCESS : nt::win32_from_errno(errno);
  }
  Resolved to;
  if (DWORD e = resolve(op.destination, to)) return e;
  if (to.exists && !op.replace) return ERROR_ALREADY_EXISTS;
  // Copying is allowed for each delayed move, as move_file refuses MOVEFILE_COPY_ALLOWED together
  // with the delay and so no such choice is recorded.
  return move_host(from.host, to.host, op.replace, true);
}

}  // namespace nt::file

// A restart of the machine carries its pending operations out here. Every
// program that links the file area keeps this (file/CMakeLists.txt names it),
// whatever else of this file it calls.
extern "C" [[gnu::constructor]] void nt_file_register_pending_runner() {
  // A constructor function runs before main, possibly before global objects of other source files
  // are built, so the registration must not depend on those.
  nt::machine::set_pending_runner(nt::file::run_pending_operation);
}

using namespace nt::file;

BOOL WINAPI CopyFileA(LPCSTR existing, LPCSTR target, BOOL fail_if_exists) {
  NT_ENTRY(FALSE, existing, target, fail_if_exists);
  if (!existing || !target) return NT_RESULT(fail(ERROR_INVALID_PARAMETER));
  Resolved from, to;
  if (DWORD e = resolve_existing(nt::ansi::arg(existing), from)) return NT_RESULT(fail(e));
  struct stat src;
  // Copying follows a link to its content, unlike move and delete, which work on the entry itself.
  if (::stat(from.host.c_str(), &src) != 0) return NT_RESULT(fail(nt::win32_from_errno(errno)));
  if (!is_file_or_directory(src)) return NT_RESULT(fail(kNotAFile));
  if (S_ISDIR(src.st_mode)) return NT_RESULT(fail(ERROR_ACCESS_DENIED));
  if (!share_permits(src.st_dev, src.st_ino, kShareRead)) return NT_RESULT(fail(ERROR_SHARING_VIOLATION));
  if (DWORD e = resolve(nt::ansi::arg(target), to)) return NT_RESULT(fail(e));
  struct stat dst;
  // dst is filled in only when this is true. A link that leads nowhere exists but is not being
  // replaced; with fail_if_exists the O_EXCL open in copy_host_file still refuses it.
  bool replacing = to.exists && ::stat(to.host.c_str(), &dst) == 0;
  if (replacing && fail_if_exists) return NT_RESULT(fail(ERROR_FILE_EXISTS));
  if (replacing && !is_file_or_directory(dst)) return NT_RESULT(fail(kNotAFile));
  // An existing entry is written through (a link that leads nowhere, too).
  if (DWORD e = to.exists ? may_change_object(to.host) : may_change_entry(to.host)) return NT_RESULT(fail(e));
  if (replacing) {
    // Opening the destination truncates it, so copying a file onto itself would empty the source
    // before it was read.
    if (same_file(src, dst)) return NT_RESULT(fail(ERROR_SHARING_VIOLATION));
    if (DWORD e = check_replaceable(dst)) return NT_RESULT(fail(e));
    DWORD wanted = dos_attributes(from.host, src);
    // A hidden or system destination may be overwritten only by a source with the same bit: a
    // plain file over a hidden one is denied, hidden over hidden passes.
    if (dos_attributes(to.host,
        dst) & (kAttrHidden | kAttrSystem) & ~wanted) return NT_RESULT(fail(ERROR_ACCESS_DENIED));
    if (!share_permits(dst.st_dev, dst.st_ino, kShareWrite)) return NT_RESULT(fail(ERROR_SHARING_VIOLATION));
  }
  if (DWORD e = copy_host_file(from.host, to.host, fail_if_exists != FALSE)) return NT_RESULT(fail(e));
  return NT_RESULT(TRUE);
}

BOOL WINAPI MoveFileA(LPCSTR existing, LPCSTR target) {
  NT_ENTRY(FALSE, existing, target);
  // Without MOVEFILE_REPLACE_EXISTING another file at the target makes the move fail. The Arg
  // temporaries live until move_file returns, so it must not keep their pointers.
  if (DWORD e = move_file(nt::ansi::Arg(existing).get(), nt::ansi::Arg(target).get(), MOVEFILE_COPY_ALLOWED))
    return NT_RESULT(fail(e));
  return NT_RESULT(TRUE);
}

BOOL WINAPI MoveFileExA(LPCSTR existing, LPCSTR target, DWORD flags) {
  NT_ENTRY(FALSE, existing, target, flags);
  if (DWORD e = move_file(nt::ansi::Arg(existing).get(), nt::ansi::Arg(target).get(), flags)) return NT_RESULT(fail(e));
  return NT_RESULT(TRUE);
}

BOOL WINAPI DeleteFileA(LPCSTR name) {
  NT_ENTRY(FALSE, name);
  if (!name) return NT_RESULT(fail(ERROR_PATH_NOT_FOUND));
  Resolved r;
  if (DWORD e = resolve_existing(nt::ansi::arg(name), r)) return NT_RESULT(fail(e));
  struct stat st;
  if (::lstat(r.host.c_str(), &st) != 0) return NT_RESULT(fail(nt::win32_from_errno(errno)));
  // unlink asks for rights on the directory and not on the file, so the read-only attribute has to
  // be enforced here.
  if (S_ISDIR(st.st_mode) || is_readonly(st)) return NT_RESULT(fail(ERROR_ACCESS_DENIED));
  if (DWORD e = may_change_entry(r.host)) return NT_RESULT(fail(e));
  if (!share_permits(st.st_dev, st.st_ino, kShareDelete)) return NT_RESULT(fail(ERROR_SHARING_VIOLATION));
  notice_case_collisions(parent_directory(r.host));
  if (::unlink(r.host.c_str()) != 0) return NT_RESULT(fail(nt::win32_from_errno(errno)));
  return NT_RESULT(TRUE);
}

UINT WINAPI GetTempFileNameA(LPCSTR path, LPCSTR prefix, UINT unique, LPSTR out) {
  NT_ENTRY(0, path, prefix, unique, out);
  if (!path || !out) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return NT_RESULT(0);
  }
  std::string base = nt::ansi::arg(path);
  if (!base.empty() && base.back() != '\\' && base.back() != '/') base += '\\';
  if (prefix) {
    // Up to three characters of the prefix (not bytes: a double-byte character is one).
    std::u16string wide = nt::to_utf16(nt::ansi::arg(prefix));
    // substr takes a shorter prefix whole.
    base += nt::to_utf8(std::u16string_view(wide).substr(0, 3));
  }
  auto name_for = [&](UINT n) {
    char hex[16];
    // Only the low 16 bits reach the name, without padding: 0x12 gives "12" and 0x1ABCD gives
    // "ABCD".
    std::snprintf(hex, sizeof hex, "%X", n & 0xFFFFu);
    return base + hex + ".tmp";
  };
  auto put = [&](const std::string& name) {
    std::string text = nt::ansi::out(name);
    // The length is tested before copying, so a name that does not fit with its terminator leaves
    // the caller's buffer untouched.
    if (text.size() >= MAX_PATH) return false;
    std::memcpy(out, text.c_str(), text.size() + 1);
    return true;
  };
  // A nonzero number only formats the name: no file is created and the directory is not checked.
  // Zero searches for a free number and creates the file.
  if (unique) {
    if (!put(name_for(unique))) {
      SetLastError(ERROR_BUFFER_OVERFLOW);
      return NT_RESULT(0);
    }
    return NT_RESULT(unique);
  }
  Resolved dir;
  if (DWORD e = resolve(nt::ansi::arg(path), dir)) {
    SetLastError(e == ERROR_PATH_NOT_FOUND ? ERROR_DIRECTORY : e);
    return NT_RESULT(0);
  }
  struct stat st;
  if (!dir.exists || ::stat(dir.host.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    SetLastError(ERROR_DIRECTORY);
    return NT_RESULT(0);
  }
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  // Clock and process id together spread the starting points of concurrent callers. With 250000
  // microseconds and process 1234 the sum 251234 is cut to 54626, hex D562. Zero is avoided
  // because returning it means failure.
  UINT start = static_cast<UINT>((now.tv_nsec / 1000 + ::getpid()) & 0xFFFF);
  if (!start) start = 1;
  UINT n = start;
  do {
    std::string name = name_for(n);
    if (name.size() >= MAX_PATH) {
      SetLastError(ERROR_BUFFER_OVERFLOW);
      return NT_RESULT(0);
    }
    Resolved r;
    if (DWORD e = resolve(name, r)) {
      SetLastError(e);
      return NT_RESULT(0);
    }
    if (!r.exists) {
      if (DWORD e = may_change_entry(r.host)) {
        SetLastError(e);
        return NT_RESULT(0);
      }
      // O_EXCL makes the creation itself the claim on the name. If another process takes it after
      // resolve, EEXIST sends the loop to the next number. The empty file stays to hold the name.
      int fd = ::open(r.host.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      if (fd >= 0) {
        ::close(fd);
        put(name);
        SetLastError(ERROR_SUCCESS);
        return NT_RESULT(n);
      }
      if (errno != EEXIST) {
        SetLastError(nt::win32_from_errno(errno));
        return NT_RESULT(0);
      }
    }
    // Wrapping from 0xFFFF to 1 skips 0, so the loop ends after trying 65535 numbers once each.
    n = n == 0xFFFF ? 1 : n + 1;
  } while (n != start);
  SetLastError(ERROR_FILE_EXISTS);
  return NT_RESULT(0);
}
