// Directory searches: FindFirstFile, FindNextFile, FindClose.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "core/ansi_args.h"
#include "core/entry.h"
#include "core/text.h"
#include "file/attributes.h"
#include "file/private.h"
#include "file/wildcard.h"
#include "nt/error.h"
#include "nt/file.h"
#include "winerror.h"

// Serves directory searches from a snapshot of names. The first call splits the pattern, reads the
// whole directory and keeps the sorted matches in a FindObject behind a handle; later calls walk
// that list by its shared position. Attributes, size and times are read only when an entry is
// returned, so names deleted meanwhile are skipped and names added later do not appear. The A and
// W calls share the same templates and differ in how they convert the pattern and fill the result.
NT_DEBUG_CHANNEL(file);

namespace nt::file {
namespace {

struct Entry {
  std::string name;
  DWORD attributes = 0;
  uint64_t size = 0;
  // Each time is one 64-bit FILETIME count, which put_times splits into halves.
  uint64_t created = 0, accessed = 0, written = 0;
};

class FindObject : public KernelObject {
 public:
  std::string dir;                 // host directory
  std::vector<std::string> names;  // matching names, in the order they are returned
  size_t next = 0;
};

bool describe(const std::string& dir, const std::string& name, Entry& out) {
  std::string host = dir;
  if (name == ".") {
  } else if (name == "..") {
    size_t slash = host.find_last_of('/');
    // The parent is cut from the text: "/a/b" gives "/a", and the host root is its own parent.
    host = slash == 0 || slash == std::string::npos ? "/" : host.substr(0, slash);
  } else {
    if (host != "/") host += '/';
    host += name;
  }
  struct stat st;
  // Any failure to read the attributes, not just a vanished file, makes next_entry pass over the
  // name.
  if (attributes_at(host, out.attributes, st) != ERROR_SUCCESS) return false;
  out.name = name;
  out.size = S_ISDIR(st.st_mode) ? 0 : static_cast<uint64_t>(st.st_size);
  out.written = filetime_from_timespec(st.st_mtim);
  out.accessed = filetime_from_timespec(st.st_atim);
  // The host's change time also moves on a chmod or rename. For a file written at 10:00 and
  // changed in mode at 12:00, the smaller value reports 10:00, so creation never comes after the
  // last write.
  out.created = std::min(out.written, filetime_from_timespec(st.st_ctim));
  return true;
}

template <class Data>
void put_times(const Entry& e, Data* d) {
  auto put = [](FILETIME& f, uint64_t v) {
    f.dwLowDateTime = static_cast<DWORD>(v);
    f.dwHighDateTime = static_cast<DWORD>(v >> 32);
  };
  d->dwFileAttributes = e.attributes;
  put(d->ftCreationTime, e.created);
  put(d->ftLastAccessTime, e.accessed);
  put(d->ftLastWriteTime, e.written);
  // A size of 5 GiB, 0x140000000, becomes high 1 and low 0x40000000.
  d->nFileSizeHigh = static_cast<DWORD>(e.size >> 32);
  d->nFileSizeLow = static_cast<DWORD>(e.size);
  d->dwReserved0 = d->dwReserved1 = 0;
}

void fill(const Entry& e, WIN32_FIND_DATAA* d) {
  std::memset(d, 0, sizeof *d);
  put_times(e, d);
  std::string name = ansi::out(e.name);
  // At most MAX_PATH - 1 bytes are copied; the terminator is the zero left by the memset.
  size_t n = std::min(name.size(), size_t{MAX_PATH - 1});
  std::memcpy(d->cFileName, name.data(), n);
}

void fill(const Entry& e, WIN32_FIND_DATAW* d) {
  std::memset(d, 0, sizeof *d);
  put_times(e, d);
  std::u16string w = to_utf16(e.name);
  size_t n = std::min(w.size(), size_t{MAX_PATH - 1});
  std::memcpy(d->cFileName, w.data(), n * sizeof(char16_t));
}

// The next entry that still exists; false at the end.
bool next_entry(FindObject& f, Entry& e) {
  // The position moves on before the entry is described, so a name that fails is not tried again.
  while (f.next < f.names.size())
    if (describe(f.dir, f.names[f.next++], e)) return true;
  return false;
}

// Starts a search; on success the first entry is in `first`.
DWORD start(std::string_view pattern, std::shared_ptr<FindObject>& out, Entry& first) {
  std::string raw(pattern);
  // "C:\WINNT\*.exe" splits into "C:\WINNT\" and "*.exe", "C:*.txt" into "C:" and "*.txt"; a bare
  // "*.txt" searches the current directory.
  size_t cut = raw.find_last_of("\\/");
  std::string dir_part, name;
  if (cut != std::string::npos) {
    dir_part = raw.substr(0, cut + 1);
    name = raw.substr(cut + 1);
  } else if (raw.size() >= 2 && raw[1] == ':') {
    dir_part = raw.substr(0, 2);
    name = raw.substr(2);
  } else {
    dir_part = ".";
    name = raw;
  }
  if (name.empty()) return ERROR_FILE_NOT_FOUND;
  // Without the cast, bytes of non-ASCII characters would be negative where char is signed and be
  // refused as control characters.
  for (char c : name)
    if (c == ':' || c == '|' || static_cast<unsigned char>(c) < 32) return ERROR_INVALID_NAME;
  std::string full;
  if (DWORD e = full_path(dir_part, full)) return e;
  Resolved dir;
  if (DWORD e = resolve(full, dir)) return e;
  struct stat st;
  if (!dir.exists || ::stat(dir.host.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return ERROR_PATH_NOT_FOUND;

  auto f = std::make_shared<FindObject>();
  f->dir = dir.host;
  std::vector<std::pair<std::u16string, std::string>> found;
  if (DIR* d = ::opendir(dir.host.c_str())) {
    bool root = full.size() <= 3;  // "X:\" has no "." and ".." entries
    while (dirent* ent = ::readdir(d)) {
      std::string n(ent->d_name);
      bool dots = n == "." || n == "..";
      if (dots && root) continue;
      if (!wildcard_match(name, n)) continue;
      // The keys 1 and 2 sort before printable characters. Names that differ only in case share a
      // key, and the pair comparison then orders them by host name.
      std::u16string key = dots ? std::u16string(n == "." ? u"\x01" : u"\x02") : to_utf16(upper_name(n));
      found.emplace_back(std::move(key), std::move(n));
    }
    ::closedir(d);
  } else {
    // A directory that vanished since the stat above counts as a missing path, not as a search
    // without matches.
    return nt::win32_from_errno(errno) == ERROR_FILE_NOT_FOUND ? ERROR_PATH_NOT_FOUND : nt::win32_from_errno(errno);
  }
  // The order NTFS returns: by the upper-case name, "." and ".." first.
  std::sort(found.begin(), found.end());
  for (auto& [key, n] : found) f->names.push_back(std::move(n));
  // If nothing matches, or all matches have vanished, out stays unset and no handle is made.
  if (!next_entry(*f, first)) return ERROR_FILE_NOT_FOUND;
  out = std::move(f);
  return ERROR_SUCCESS;
}

template <class Data>
HANDLE find_first(std::string_view pattern, Data* data) {
  std::shared_ptr<FindObject> f;
  Entry e;
  if (DWORD code = start(pattern, f, e)) {
    SetLastError(code);
    return INVALID_HANDLE_VALUE;
  }
  fill(e, data);
  SetLastError(ERROR_SUCCESS);
  return insert_handle(std::move(f));
}

template <class Data>
BOOL find_next(HANDLE h, Data* data) {
  auto f = lookup_handle_as<FindObject>(h);
  if (!f) return fail(ERROR_INVALID_HANDLE);
  Entry e;
  // At the end of the list the caller's data is left as it was.
  if (!next_entry(*f, e)) return fail(ERROR_NO_MORE_FILES);
  fill(e, data);
  return TRUE;
}

}  // namespace
}  // namespace nt::file

using namespace nt::file;

HANDLE WINAPI FindFirstFileA(LPCSTR pattern, LPWIN32_FIND_DATAA data) {
  NT_ENTRY(INVALID_HANDLE_VALUE, pattern, data);
  if (!pattern || !data) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return NT_RESULT(INVALID_HANDLE_VALUE);
  }
  return NT_RESULT(find_first(nt::ansi::arg(pattern), data));
}

HANDLE WINAPI FindFirstFileW(LPCWSTR pattern, LPWIN32_FIND_DATAW data) {
  NT_ENTRY(INVALID_HANDLE_VALUE, pattern, data);
  if (!pattern || !data) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return NT_RESULT(INVALID_HANDLE_VALUE);
  }
  return NT_RESULT(find_first(nt::to_utf8(nt::wide_view(pattern)), data));
}

BOOL WINAPI FindNextFileA(HANDLE h, LPWIN32_FIND_DATAA data) {
  NT_ENTRY(FALSE, h, data);
  return NT_RESULT(find_next(h, data));
}

BOOL WINAPI FindNextFileW(HANDLE h, LPWIN32_FIND_DATAW data) {
  NT_ENTRY(FALSE, h, data);
  return NT_RESULT(find_next(h, data));
}

BOOL WINAPI FindClose(HANDLE h) {
  NT_ENTRY(FALSE, h);
  // The type is tested first, so a handle of another kind is refused and stays open.
  if (!nt::lookup_handle_as<FindObject>(h) || !nt::remove_handle(h)) return NT_RESULT(fail(ERROR_INVALID_HANDLE));
  return NT_RESULT(TRUE);
}
