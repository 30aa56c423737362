// File handles: CreateFile, ReadFile, WriteFile and the file pointer.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <vector>

#include "core/ansi_args.h"
#include "core/entry.h"
#include "core/text.h"
#include "file/attributes.h"
#include "file/host_objects.h"
#include "file/private.h"
#include "file/rights.h"
#include "file/share.h"
#include "nt/error.h"
#include "nt/file.h"
#include "winerror.h"

// Implements Win32 file handles on top of Linux descriptors. create_file sends device names to the
// registered openers; for other names it resolves the path, checks attributes and rights, opens
// the descriptor and claims its share mode, in that order. The result is a FileObject behind a
// handle, which owns both the descriptor and the claim until it is destroyed. ReadFile and
// WriteFile work with any IoObject, while the file pointer, size, flush and time calls need a
// FileObject. The file pointer is the descriptor's own offset, so no copy of it is kept here.
NT_DEBUG_CHANNEL(file);

namespace nt::file {
namespace {

// An open file or directory. access_ holds the reduced kShare bits, not the access mask the caller
// passed, and the read, write, truncate and flush checks test those bits.
class FileObject : public IoObject {
 public:
  FileObject(int fd, DWORD access, uint64_t share_token, std::string host, bool delete_on_close, bool directory)
      : fd_(fd), access_(access), share_token_(share_token), host_(std::move(host)),
        delete_on_close_(delete_on_close), directory_(directory) {}
  ~FileObject() override {
    // The share claim is given up last, so a competing open cannot pass the sharing check while
    // this object still has its name to delete or its descriptor open.
    if (delete_on_close_) ::unlink(host_.c_str());
    ::close(fd_);
    share_release(share_token_);
  }

  // Repeats short reads until the buffer is full, the file ends or an error occurs; `done` then
  // holds what was read so far, even on error.
  DWORD read(void* buffer, DWORD size, DWORD& done, OVERLAPPED* ov) override {
    done = 0;
    if (directory_) return ERROR_INVALID_FUNCTION;
    if (!(access_ & kShareRead)) return ERROR_ACCESS_DENIED;
    // -1 means that the descriptor's own offset is used and advanced. With an OVERLAPPED, its two
    // halves form the position: OffsetHigh 1 and Offset 0x10 give 0x100000010.
    off_t offset = -1;
    if (ov) offset = static_cast<off_t>((uint64_t{ov->u.s.OffsetHigh} << 32) | ov->u.s.Offset);
    char* p = static_cast<char*>(buffer);
    while (done < size) {
      ssize_t n = offset >= 0 ? ::pread(fd_, p + done, size - done, offset + done) : ::read(fd_, p + done, size - done);
      if (n < 0) {
        if (errno == EINTR) continue;
        return nt::win32_from_errno(errno);
      }
      if (n == 0) break;
      done += static_cast<DWORD>(n);
    }
    // pread leaves the descriptor's offset alone, so it is moved here to the end of the transfer,
    // where later calls without an OVERLAPPED continue.
    if (ov) {
      ::lseek(fd_, offset + done, SEEK_SET);
      ov->Internal = 0;
      ov->InternalHigh = done;
      // Only a read with an OVERLAPPED reports the end of the file as an error. Without one, the
      // call succeeds with a count of 0. A request for 0 bytes succeeds in both cases.
      if (done == 0 && size > 0) return ERROR_HANDLE_EOF;
    }
    return ERROR_SUCCESS;
  }

  // Mirrors read(): a partial write is continued from where it stopped, and an error leaves in
  // `done` the bytes that were already written.
  DWORD write(const void* buffer, DWORD size, DWORD& done, OVERLAPPED* ov) override {
    done = 0;
    if (directory_) return ERROR_INVALID_FUNCTION;
    if (!(access_ & kShareWrite)) return ERROR_ACCESS_DENIED;
    off_t offset = -1;
    if (ov) offset = static_cast<off_t>((uint64_t{ov->u.s.OffsetHigh} << 32) | ov->u.s.Offset);
    const char* p = static_cast<const char*>(buffer);
    while (done < size) {
      ssize_t n =
          offset >= 0 ? ::pwrite(fd_, p + done, size - done, offset + done) : ::write(fd_, p + done, size - done);
      if (n < 0) {
        if (errno == EINTR) continue;
        return nt::win32_from_errno(errno);
      }
      done += static_cast<DWORD>(n);
    }
    if (ov) {
      ::lseek(fd_, offset + done, SEEK_SET);
      ov->Internal = 0;
      ov->InternalHigh = done;
    }
    return ERROR_SUCCESS;
  }

  int fd() const { return fd_; }
  DWORD access() const { return access_; }

 private:
  int fd_;
  DWORD access_;
  uint64_t share_token_;
  std::string host_;
  bool delete_on_close_;
  bool directory_;
};

struct DeviceOpeners {
  std::mutex lock;
  std::vector<DeviceOpener> list;
};

DeviceOpeners& device_openers() {
  // Built on first use, so an opener can be registered during static initialisation, whatever
  // order the source files are initialised in.
  static DeviceOpeners d;
  return d;
}

HANDLE fail_handle(DWORD code) {
  SetLastError(code);
  return INVALID_HANDLE_VALUE;
}

HANDLE open_device(const std::string& name, DWORD access, DWORD share, DWORD disposition, DWORD flags) {
  DeviceOpen request{name, access, share, disposition, flags};
  std::vector<DeviceOpener> list;
  {
    DeviceOpeners& d = device_openers();
    std::lock_guard guard(d.lock);
    // The openers are called on a copy, outside the lock. An opener that registers another one or
    // opens a device itself therefore does not deadlock.
    list = d.list;
  }
  // Openers are asked in the order they were registered. An object ends the search with success
  // and a nonzero error ends it with failure; neither of them means the name goes to the next
  // opener.
  for (DeviceOpener opener : list) {
    DWORD error = 0;
    std::shared_ptr<KernelObject> object = opener(request, error);
    if (object) {
      SetLastError(ERROR_SUCCESS);
      return insert_handle(std::move(object));
    }
    if (error) return fail_handle(error);
  }
  return fail_handle(ERROR_FILE_NOT_FOUND);
}

// What an open asks to change, checked against who may change the place:
// creating the name, deleting it, or writing the file or its attributes.
DWORD check_rights(const std::string& host, bool exists, DWORD want, DWORD disposition, DWORD flags) {
  bool overwrite = exists && (disposition == CREATE_ALWAYS || disposition == TRUNCATE_EXISTING);
  // Creating or deleting a name changes the directory entry, while writing or emptying a file
  // changes the object. Opening an existing file just for reading needs neither right.
  if (!exists || (want & kShareDelete) || (flags & FILE_FLAG_DELETE_ON_CLOSE))
    if (DWORD e = may_change_entry(host)) return e;
  if (exists && ((want & kShareWrite) || overwrite))
    if (DWORD e = may_change_object(host)) return e;
  return ERROR_SUCCESS;
}

HANDLE create_file(std::string_view name, DWORD access, DWORD share, DWORD disposition, DWORD flags) {
  // Matches "\\.\" with either kind of slash. More than 4 characters are required, so the bare
  // prefix is treated as a path. Device names leave before the disposition is checked, and the
  // opener receives that value as given.
  if (name.size() > 4 && (name[0] == '\\' || name[0] == '/') && (name[1] == '\\' || name[1] == '/') &&
      name[2] == '.' && (name[3] == '\\' || name[3] == '/'))
    return open_device(std::string(name.substr(4)), access, share, disposition, flags);
  if (disposition < CREATE_NEW || disposition > TRUNCATE_EXISTING) return fail_handle(ERROR_INVALID_PARAMETER);
  Resolved r;
  if (DWORD e = resolve(name, r)) return fail_handle(e);
  DWORD want = share_access_of(access);
  if (disposition == TRUNCATE_EXISTING && !(want & kShareWrite)) return fail_handle(ERROR_INVALID_PARAMETER);
  // The low 16 bits carry attributes and the bits above them carry flags. The directory and normal
  // bits are dropped because they ask for nothing that could be stored.
  DWORD attributes = flags & 0xFFFF & ~DWORD{FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_NORMAL};

  struct stat st;
  // stat follows links, so a dangling link can have r.exists set while `exists` is false. It then
  // takes the path for new files and is caught there by O_EXCL.
  bool exists = r.exists && ::stat(r.host.c_str(), &st) == 0;
  // Refused before any open, since opening something like a FIFO could block.
  if (exists && !is_file_or_directory(st)) return fail_handle(kNotAFile);
  if (exists) {
    if (disposition == CREATE_NEW) return fail_handle(ERROR_FILE_EXISTS);
    if (S_ISDIR(st.st_mode)) {
      // A directory opens only with backup semantics; write access to it
      // serves FlushFileBuffers, which makes its entries durable.
      if (!(flags & FILE_FLAG_BACKUP_SEMANTICS)) return fail_handle(ERROR_ACCESS_DENIED);
    } else {
      bool overwrite = disposition == CREATE_ALWAYS || disposition == TRUNCATE_EXISTING;
      if (is_readonly(st) && ((want & kShareWrite) || overwrite)) return fail_handle(ERROR_ACCESS_DENIED);
      // Overwriting a hidden or system file must name those attributes again.
      DWORD current = dos_attributes(r.host, st);
      // A file with hidden and system (0x06) overwritten with only hidden (0x02) leaves 0x04 and
      // is denied.
      if (overwrite && (current & (kAttrHidden | kAttrSystem) & ~attributes)) return fail_handle(ERROR_ACCESS_DENIED);
    }
  } else if (disposition == OPEN_EXISTING || disposition == TRUNCATE_EXISTING) {
    return fail_handle(ERROR_FILE_NOT_FOUND);
  }
  // The rights are checked before the open, because O_CREAT would already have changed the
  // directory.
  if (DWORD e = check_rights(r.host, exists, want, disposition, flags)) return fail_handle(e);

  int oflags = O_CLOEXEC;
  if ((want & kShareRead) && (want & kShareWrite)) oflags |= O_RDWR;
  else if (want & kShareWrite) oflags |= O_WRONLY;
  else oflags |= O_RDONLY;
  // With the append right alone, O_APPEND makes the kernel put each write at the end of the file.
  // Any of the broader write rights turns this off.
  if ((access & FILE_APPEND_DATA) && !(access & (FILE_WRITE_DATA | GENERIC_WRITE | GENERIC_ALL))) oflags |= O_APPEND;
  bool created = false;
  int fd;
  DWORD open_error = ERROR_SUCCESS;
  struct stat now;
  if (exists) {
    // Linux opens directories only for reading. The requested write access survives in `want`,
    // where FlushFileBuffers looks for it.
    if (S_ISDIR(st.st_mode)) oflags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
    fd = open_existing(r.host, oflags, now, open_error);
    // An open that wants no data access must work on a file the user cannot read. O_PATH needs no
    // permission on the file itself, and fstat still works on such a descriptor.
    if (fd < 0 && open_error == ERROR_ACCESS_DENIED && want == 0) {
      fd = ::open(r.host.c_str(), O_PATH | O_CLOEXEC);
      if (fd >= 0 && ::fstat(fd, &now) != 0) {
        ::close(fd);
        fd = -1;
      }
    }
    if (fd < 0 && open_error == kNotAFile) return fail_handle(kNotAFile);
  } else {
    // Only this process's umask decides the permissions, as for any Linux program.
    fd = ::open(r.host.c_str(), oflags | O_CREAT | O_EXCL, 0666);
    // O_EXCL makes the creation atomic, so EEXIST means that something already holds the name.
    // CREATE_NEW fails then, and the other dispositions start over with the file that has
    // appeared.
    if (fd < 0 && errno == EEXIST) {
      if (disposition == CREATE_NEW) return fail_handle(ERROR_FILE_EXISTS);
      // A link that leads nowhere is in the way of the name for good.
      if (r.exists) return fail_handle(ERROR_FILE_NOT_FOUND);
      return create_file(name, access, share, disposition, flags);  // made by someone else meanwhile
    }
    created = fd >= 0;
  }
  if (fd < 0) return fail_handle(open_error ? open_error : nt::win32_from_errno(errno));
  // A new file has no status yet. `now` describes the opened descriptor, not the path, so the
  // share claim below is tied to the file that was really opened.
  if (!exists && ::fstat(fd, &now) != 0) {
    DWORD e = nt::win32_from_errno(errno);
    ::close(fd);
    return fail_handle(e);
  }
  // Opens without data access (attributes only) take no part in sharing.
  uint64_t token = want ? share_acquire(now.st_dev, now.st_ino, want, share) : ~uint64_t{0};
  // Zero means that the requested sharing conflicts with another open. The all-ones token marks an
  // open that made no claim.
  if (!token) {
    ::close(fd);
    return fail_handle(ERROR_SHARING_VIOLATION);
  }
  // From here on the object owns the descriptor and the token, so the failure returns below must
  // not close or release them.
  auto object = std::make_shared<FileObject>(fd, want, token, r.host, (flags & FILE_FLAG_DELETE_ON_CLOSE) != 0,
                                             S_ISDIR(now.st_mode));
  bool overwrite = exists && !S_ISDIR(now.st_mode) && (disposition == CREATE_ALWAYS || disposition == TRUNCATE_EXISTING);
  // Truncation waits until the share claim is granted; with O_TRUNC in the open call, a refused
  // open would already have destroyed the data.
  if (overwrite && ::ftruncate(fd, 0) != 0) return fail_handle(nt::win32_from_errno(errno));
  bool special = (attributes & (kAttrHidden | kAttrSystem)) != 0;
  // A plain new file needs no stored attributes, because dos_attributes reports archive when there
  // are none. Replacing a file always rewrites them, which clears what the old file had.
  if ((created && special) || (exists && disposition == CREATE_ALWAYS)) {
    // New and replaced files carry the archive bit and the asked attributes.
    if (DWORD e = set_dos_attributes(r.host, (attributes | kAttrArchive) & ~kAttrReadonly)) {
      // A file made by this call is removed again, so the failed open leaves nothing behind.
      if (created) ::unlink(r.host.c_str());
      return fail_handle(e);
    }
  }
  // Write permission goes last, when the attributes are already stored. The open descriptor keeps
  // its access, so the creator can still fill a read-only file. A mode of 0644 becomes 0444.
  if (created && (attributes & kAttrReadonly)) ::fchmod(fd, now.st_mode & 07777 & ~mode_t{0222});
  HANDLE h = insert_handle(std::move(object));
  // The last error is set on success too, since ERROR_ALREADY_EXISTS is how the caller learns that
  // the file was there before. It follows insert_handle so that nothing in that call can overwrite
  // it.
  SetLastError(exists && (disposition == CREATE_ALWAYS || disposition == OPEN_ALWAYS) ? ERROR_ALREADY_EXISTS
                                                                                    : ERROR_SUCCESS);
  return h;
}

// Gives null for handles of other kinds. The shared pointer keeps the descriptor open during a
// call even if another thread closes the handle.
std::shared_ptr<FileObject> file_object(HANDLE h) { return lookup_handle_as<FileObject>(h); }

}  // namespace

void register_device_opener(DeviceOpener opener) {
  DeviceOpeners& d = device_openers();
  std::lock_guard guard(d.lock);
  d.list.push_back(opener);
}

}  // namespace nt::file

using namespace nt::file;

HANDLE WINAPI CreateFileA(LPCSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security, DWORD disposition,
                          DWORD flags, HANDLE template_file) {
  NT_ENTRY(INVALID_HANDLE_VALUE, name, access, share, security, disposition, flags, template_file);
  if (!name) return NT_RESULT(fail_handle(ERROR_PATH_NOT_FOUND));
  // The security attributes and the template file have no effect on the open.
  return NT_RESULT(create_file(nt::ansi::arg(name), access, share, disposition, flags));
}

HANDLE WINAPI CreateFileW(LPCWSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security, DWORD disposition,
                          DWORD flags, HANDLE template_file) {
  NT_ENTRY(INVALID_HANDLE_VALUE, name, access, share, security, disposition, flags, template_file);
  if (!name) return NT_RESULT(fail_handle(ERROR_PATH_NOT_FOUND));
  return NT_RESULT(create_file(nt::to_utf8(nt::wide_view(name)), access, share, disposition, flags));
}

BOOL WINAPI ReadFile(HANDLE h, LPVOID buffer, DWORD size, LPDWORD read, LPOVERLAPPED ov) {
  NT_ENTRY(FALSE, h, buffer, size, read, ov);
  if (read) *read = 0;
  auto object = nt::lookup_handle_as<IoObject>(h);
  if (!object) return NT_RESULT(fail(ERROR_INVALID_HANDLE));
  // Without either pointer there would be no place to report the count.
  if (!read && !ov) return NT_RESULT(fail(ERROR_INVALID_USER_BUFFER));
  DWORD done = 0;
  DWORD e = object->read(buffer, size, done, ov);
  // Stored before the error is examined, so the caller learns of a partial transfer even when the
  // call fails.
  if (read) *read = done;
  if (e) return NT_RESULT(fail(e));
  return NT_RESULT(TRUE);
}

BOOL WINAPI WriteFile(HANDLE h, LPCVOID buffer, DWORD size, LPDWORD written, LPOVERLAPPED ov) {
  NT_ENTRY(FALSE, h, buffer, size, written, ov);
  if (written) *written = 0;
  auto object = nt::lookup_handle_as<IoObject>(h);
  if (!object) return NT_RESULT(fail(ERROR_INVALID_HANDLE));
  if (!written && !ov) return NT_RESULT(fail(ERROR_INVALID_USER_BUFFER));
  DWORD done = 0;
  DWORD e = object->write(buffer, size, done, ov);
  if (written) *written = done;
  if (e) return NT_RESULT(fail(e));
  return NT_RESULT(TRUE);
}

DWORD WINAPI SetFilePointer(HANDLE h, LONG distance, PLONG distance_high, DWORD method) {
  NT_ENTRY(INVALID_SET_FILE_POINTER, h, distance, distance_high, method);
  auto f = file_object(h);
  if (!f) {
    SetLastError(ERROR_INVALID_HANDLE);
    return NT_RESULT(INVALID_SET_FILE_POINTER);
  }
  // With a high part, the two halves form one signed 64-bit distance: high -1 and low -16 give
  // -16. The cast to uint32_t keeps the low half's sign from spreading into the high half. Without
  // it, `distance` is signed by itself.
  int64_t move = distance_high ? static_cast<int64_t>((uint64_t(uint32_t(*distance_high)) << 32) | uint32_t(distance))
                               : int64_t{distance};
  int64_t base = 0;
  if (method == FILE_CURRENT) base = ::lseek(f->fd(), 0, SEEK_CUR);
  else if (method == FILE_END) {
    struct stat st;
    base = ::fstat(f->fd(), &st) == 0 ? st.st_size : -1;
  } else if (method != FILE_BEGIN) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return NT_RESULT(INVALID_SET_FILE_POINTER);
  }
  if (base < 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return NT_RESULT(INVALID_SET_FILE_POINTER);
  }
  int64_t target = base + move;
  if (target < 0) {
    SetLastError(ERROR_NEGATIVE_SEEK);
    return NT_RESULT(INVALID_SET_FILE_POINTER);
  }
  // Without distance_high there is no way to return the upper half, so such a target is refused
  // before the pointer moves.
  if (!distance_high && target > 0xFFFFFFFFLL) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return NT_RESULT(INVALID_SET_FILE_POINTER);
  }
  if (::lseek(f->fd(), target, SEEK_SET) < 0) {
    SetLastError(nt::win32_from_errno(errno));
    return NT_RESULT(INVALID_SET_FILE_POINTER);
  }
  if (distance_high) *distance_high = static_cast<LONG>(uint64_t(target) >> 32);
  // 0xFFFFFFFF can be a valid low half as well as the failure value: a target of 0x1FFFFFFFF
  // returns it with a high part of 1. The cleared last error tells the two apart.
  SetLastError(ERROR_SUCCESS);
  return NT_RESULT(static_cast<DWORD>(uint64_t(target) & 0xFFFFFFFFu));
}

DWORD WINAPI GetFileSize(HANDLE h, LPDWORD high) {
  NT_ENTRY(INVALID_FILE_SIZE, h, high);
  auto f = file_object(h);
  struct stat st;
  if (!f || ::fstat(f->fd(), &st) != 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return NT_RESULT(INVALID_FILE_SIZE);
  }
  // Directories report 0 instead of the size the host gives them.
  uint64_t size = S_ISDIR(st.st_mode) ? 0 : static_cast<uint64_t>(st.st_size);
  if (high) *high = static_cast<DWORD>(size >> 32);
  // Cleared for the same reason as in SetFilePointer: a low half of 0xFFFFFFFF equals
  // INVALID_FILE_SIZE.
  SetLastError(ERROR_SUCCESS);
  return NT_RESULT(static_cast<DWORD>(size & 0xFFFFFFFFu));
}

BOOL WINAPI SetEndOfFile(HANDLE h) {
  NT_ENTRY(FALSE, h);
  auto f = file_object(h);
  if (!f) return NT_RESULT(fail(ERROR_INVALID_HANDLE));
  if (!(f->access() & kShareWrite)) return NT_RESULT(fail(ERROR_ACCESS_DENIED));
  off_t pos = ::lseek(f->fd(), 0, SEEK_CUR);
  // The file is cut or extended to the current pointer; an extension reads as zeros.
  if (pos < 0 || ::ftruncate(f->fd(), pos) != 0) return NT_RESULT(fail(nt::win32_from_errno(errno)));
  return NT_RESULT(TRUE);
}

BOOL WINAPI FlushFileBuffers(HANDLE h) {
  NT_ENTRY(FALSE, h);
  auto f = file_object(h);
  if (!f) return NT_RESULT(fail(ERROR_INVALID_HANDLE));
  // A directory opened with write access passes too, and fsync accepts its read-only descriptor.
  if (!(f->access() & kShareWrite)) return NT_RESULT(fail(ERROR_ACCESS_DENIED));
  if (::fsync(f->fd()) != 0) return NT_RESULT(fail(nt::win32_from_errno(errno)));
  return NT_RESULT(TRUE);
}

BOOL WINAPI GetFileTime(HANDLE h, LPFILETIME created, LPFILETIME accessed, LPFILETIME written) {
  NT_ENTRY(FALSE, h, created, accessed, written);
  auto f = file_object(h);
  struct stat st;
  if (!f || ::fstat(f->fd(), &st) != 0) return NT_RESULT(fail(ERROR_INVALID_HANDLE));
  auto put = [](LPFILETIME out, const timespec& ts) {
    if (!out) return;
    uint64_t v = nt::filetime_from_timespec(ts);
    out->dwLowDateTime = static_cast<DWORD>(v);
    out->dwHighDateTime = static_cast<DWORD>(v >> 32);
  };
  // struct stat has no creation time, so the earlier of the modification and status change times
  // stands in. Only whole seconds are compared: 100 and 200 give 100, and equal seconds give the
  // change time.
  put(created, st.st_mtim.tv_sec < st.st_ctim.tv_sec ? st.st_mtim : st.st_ctim);
  put(accessed, st.st_atim);
  put(written, st.st_mtim);
  return NT_RESULT(TRUE);
}
