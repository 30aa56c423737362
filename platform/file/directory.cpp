// Directories, the current directory, full path names and file attributes.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/ansi_args.h"
#include "core/entry.h"
#include "core/text.h"
#include "file/attributes.h"
#include "file/private.h"
#include "file/rights.h"
#include "nt/error.h"
#include "nt/file.h"
#include "winerror.h"

// Turns Win32 directory, path and attribute calls into host file system calls. A path is first
// converted to UTF-8, from the ANSI code page in the A functions and from UTF-16 in the W ones,
// and then resolved to a host path, on which the checks and the system call work. The checks run
// before the change, so a refused call leaves the disk as it was. The current directory is held
// twice, as the process's own host directory and as a recorded Windows path, and
// SetCurrentDirectoryA updates both together.
NT_DEBUG_CHANNEL(file);

using namespace nt::file;

namespace {

// The Win32 string-return protocol: the length without the NUL when it fits,
// else the size needed with the NUL (and the buffer is left alone).
DWORD copy_out(const std::u16string& s, DWORD size, LPWSTR buffer) {
  // `size` counts the NUL but s.size() does not, hence `<=`. For "C:\" a size of 3 returns 4 and
  // writes nothing, while a size of 4 copies four units and returns 3.
  if (!buffer || size <= s.size()) return static_cast<DWORD>(s.size() + 1);
  std::memcpy(buffer, s.c_str(), (s.size() + 1) * sizeof(char16_t));
  return static_cast<DWORD>(s.size());
}

DWORD attributes_of(std::string_view path) {
  Resolved r;
  if (DWORD e = resolve_existing(path, r)) {
    SetLastError(e);
    return INVALID_FILE_ATTRIBUTES;
  }
  struct stat st;
  DWORD attributes = 0;
  // attributes_at does not follow a final link, so a link is reported with its reparse point bit
  // added to what its target shows.
  if (DWORD e = attributes_at(r.host, attributes, st)) {
    SetLastError(e);
    return INVALID_FILE_ATTRIBUTES;
  }
  return attributes;
}

}  // namespace

BOOL WINAPI CreateDirectoryA(LPCSTR path, LPSECURITY_ATTRIBUTES security) {
  NT_ENTRY(FALSE, path, security);
  if (!path) return NT_RESULT(fail(ERROR_PATH_NOT_FOUND));
  Resolved r;
  if (DWORD e = resolve(nt::ansi::arg(path), r)) return NT_RESULT(fail(e));
  // This test comes before the rights check, so a name that is already there reports
  // ERROR_ALREADY_EXISTS even where the caller may not create entries.
  if (r.exists) return NT_RESULT(fail(ERROR_ALREADY_EXISTS));
  if (DWORD e = may_change_entry(r.host)) return NT_RESULT(fail(e));
  // The name can still appear between resolve and mkdir, so EEXIST gets the same error code as the
  // test above. The process's umask narrows the 0777.
  if (::mkdir(r.host.c_str(),
      0777) != 0) return NT_RESULT(fail(errno == EEXIST ? ERROR_ALREADY_EXISTS : nt::win32_from_errno(errno)));
  return NT_RESULT(TRUE);
}

BOOL WINAPI CreateDirectoryW(LPCWSTR path, LPSECURITY_ATTRIBUTES security) {
  NT_ENTRY(FALSE, path, security);
  if (!path) return NT_RESULT(fail(ERROR_PATH_NOT_FOUND));
  std::string name = nt::to_utf8(nt::wide_view(path));
  Resolved r;
  if (DWORD e = resolve(name, r)) return NT_RESULT(fail(e));
  if (r.exists) return NT_RESULT(fail(ERROR_ALREADY_EXISTS));
  if (DWORD e = may_change_entry(r.host)) return NT_RESULT(fail(e));
  if (::mkdir(r.host.c_str(), 0777) != 0)
    return NT_RESULT(fail(errno == EEXIST ? ERROR_ALREADY_EXISTS : nt::win32_from_errno(errno)));
  return NT_RESULT(TRUE);
}

BOOL WINAPI RemoveDirectoryA(LPCSTR path) {
  NT_ENTRY(FALSE, path);
  if (!path) return NT_RESULT(fail(ERROR_PATH_NOT_FOUND));
  Resolved r;
  if (DWORD e = resolve_existing(nt::ansi::arg(path), r)) return NT_RESULT(fail(e));
  struct stat st;
  DWORD attributes = 0;
  if (DWORD e = attributes_at(r.host, attributes, st)) return NT_RESULT(fail(e));
  // A link to a directory carries the directory bit of its target and passes. A dangling link
  // shows only the archive and reparse point bits and is refused here.
  if (!(attributes & kAttrDirectory)) return NT_RESULT(fail(ERROR_DIRECTORY));
  // For a directory this bit comes from the stored attribute, not from the mode, so rmdir would
  // not enforce it.
  if (attributes & kAttrReadonly) return NT_RESULT(fail(ERROR_ACCESS_DENIED));
  if (DWORD e = may_change_entry(r.host)) return NT_RESULT(fail(e));
  // A link to a directory is removed as the link; its target stays untouched.
  int removed = (attributes & kAttrReparsePoint) ? ::unlink(r.host.c_str()) : ::rmdir(r.host.c_str());
  if (removed != 0) return NT_RESULT(fail(nt::win32_from_errno(errno)));
  return NT_RESULT(TRUE);
}

DWORD WINAPI GetCurrentDirectoryA(DWORD size, LPSTR buffer) {
  NT_ENTRY(0, size, buffer);
  return NT_RESULT(nt::ansi::copy_out(current_directory(), size, buffer));
}

DWORD WINAPI GetCurrentDirectoryW(DWORD size, LPWSTR buffer) {
  NT_ENTRY(0, size, buffer);
  // Size and result count UTF-16 units here, not bytes.
  return NT_RESULT(copy_out(nt::to_utf16(current_directory()), size, buffer));
}

BOOL WINAPI SetCurrentDirectoryA(LPCSTR path) {
  NT_ENTRY(FALSE, path);
  if (!path) return NT_RESULT(fail(ERROR_INVALID_PARAMETER));
  std::string full;
  // The full name must be built before chdir, while a relative path still refers to the old
  // current directory.
  if (DWORD e = full_path(nt::ansi::arg(path), full)) return NT_RESULT(fail(e));
  Resolved r;
  if (DWORD e = resolve_existing(full, r)) return NT_RESULT(fail(e));
  struct stat st;
  // stat follows links, so a link to a directory is accepted.
  if (::stat(r.host.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return NT_RESULT(fail(ERROR_DIRECTORY));
  // The host directory changes first. If that fails, the recorded state is not touched and the two
  // still agree.
  if (::chdir(r.host.c_str()) != 0) return NT_RESULT(fail(nt::win32_from_errno(errno)));
  // The backslash stays on a drive root: "C:\" has 3 characters and is kept, while "C:\DIR\" has 7
  // and becomes "C:\DIR".
  if (full.size() > 3 && full.back() == '\\') full.pop_back();
  char buf[4096];
  // getcwd gives the host path with links resolved; r.host stands in when getcwd fails, for
  // instance because the path is longer than the buffer.
  set_current_directory_state(full, ::getcwd(buf, sizeof buf) ? std::string(buf) : r.host);
  return NT_RESULT(TRUE);
}

DWORD WINAPI GetFullPathNameA(LPCSTR name, DWORD size, LPSTR buffer, LPSTR* file_part) {
  NT_ENTRY(0, name, size, buffer, file_part);
  if (!name || !*name) {
    SetLastError(ERROR_INVALID_NAME);
    return NT_RESULT(0);
  }
  std::string inner = nt::ansi::arg(name);
  std::string full;
  if (DWORD e = full_path(inner, full)) {
    if (e != ERROR_BAD_NETPATH) {
      SetLastError(e);
      return NT_RESULT(0);
    }
    full = inner;  // a UNC name stays as written, with backslashes
    for (char& c : full)
      if (c == '/') c = '\\';
  }
  // The last backslash is found in the inner text: in a double-byte code page
  // a trail byte can be 0x5C too.
  size_t slash = full.find_last_of('\\');
  // In "C:\A\B.TXT" the last backslash is at 4 and the size is 10, so the file part starts at 5. A
  // name ending in a backslash has none. Without any backslash, npos + 1 wraps to 0 and the whole
  // name is the file part.
  bool has_file_part = slash + 1 < full.size();
  // The offset is measured on the converted prefix, because a character can take a different
  // number of bytes in the code page than in UTF-8.
  size_t file_offset = has_file_part ? nt::ansi::out(std::string_view(full).substr(0, slash + 1)).size() : 0;
  DWORD n = nt::ansi::copy_out(full, size, buffer);
  if (file_part && n < size) *file_part = has_file_part ? buffer + file_offset : nullptr;
  return NT_RESULT(n);
}

DWORD WINAPI GetFullPathNameW(LPCWSTR name, DWORD size, LPWSTR buffer, LPWSTR* file_part) {
  NT_ENTRY(0, name, size, buffer, file_part);
  if (!name || !*name) {
    SetLastError(ERROR_INVALID_NAME);
    return NT_RESULT(0);
  }
  std::string given = nt::to_utf8(nt::wide_view(name)), full;
  if (DWORD e = full_path(given, full)) {
    if (e != ERROR_BAD_NETPATH) {
      SetLastError(e);
      return NT_RESULT(0);
    }
    full = given;  // a UNC name stays as written, with backslashes
    for (char& c : full)
      if (c == '/') c = '\\';
  }
  std::u16string wide = nt::to_utf16(full);
  DWORD n = copy_out(wide, size, buffer);
  // A buffer that is too short makes n larger than size, and *file_part then keeps its old value.
  if (file_part && n < size) {
    // `wide` is exactly the text that was copied, so an index into it is also an index into the
    // buffer.
    size_t slash = wide.find_last_of(u'\\');
    *file_part = slash + 1 < wide.size() ? buffer + slash + 1 : nullptr;
  }
  return NT_RESULT(n);
}

DWORD WINAPI GetFileAttributesA(LPCSTR name) {
  NT_ENTRY(INVALID_FILE_ATTRIBUTES, name);
  if (!name) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return NT_RESULT(INVALID_FILE_ATTRIBUTES);
  }
  return NT_RESULT(attributes_of(nt::ansi::arg(name)));
}

DWORD WINAPI GetFileAttributesW(LPCWSTR name) {
  NT_ENTRY(INVALID_FILE_ATTRIBUTES, name);
  if (!name) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return NT_RESULT(INVALID_FILE_ATTRIBUTES);
  }
  return NT_RESULT(attributes_of(nt::to_utf8(nt::wide_view(name))));
}

BOOL WINAPI SetFileAttributesA(LPCSTR name, DWORD attributes) {
  NT_ENTRY(FALSE, name, attributes);
  if (!name) return NT_RESULT(fail(ERROR_PATH_NOT_FOUND));
  Resolved r;
  if (DWORD e = resolve_existing(nt::ansi::arg(name), r)) return NT_RESULT(fail(e));
  // Attributes belong to the file itself, so the right to change the object is checked, not the
  // right to change its directory entry.
  if (DWORD e = may_change_object(r.host)) return NT_RESULT(fail(e));
  if (DWORD e = set_dos_attributes(r.host, attributes)) return NT_RESULT(fail(e));
  return NT_RESULT(TRUE);
}
