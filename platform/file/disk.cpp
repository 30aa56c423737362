// Free disk space: the host file system's figures, capped by the drive's
// free-space setting.
#include <sys/statvfs.h>

#include <algorithm>
#include <cerrno>

#include "core/ansi_args.h"
#include "core/entry.h"
#include "core/text.h"
#include "file/private.h"
#include "nt/error.h"
#include "nt/file.h"
#include "winerror.h"

// Answers free-space queries from statvfs. Both families of functions go through disk_space, which
// makes the path full, resolves it to the host, and fills a Space with byte counts after applying
// the drive's cap. GetDiskFreeSpace then expresses those bytes as clusters of 512-byte sectors,
// while GetDiskFreeSpaceEx hands them out unchanged. Output pointers may be null, and nothing is
// written through them when the query fails.
NT_DEBUG_CHANNEL(file);

namespace nt::file {
namespace {

struct Space {
  // All four fields are in bytes.
  uint64_t cluster = 4096;
  uint64_t total = 0;
  uint64_t free_caller = 0;  // what an unprivileged user may still use
  uint64_t free_total = 0;
};

DWORD disk_space(LPCSTR path, Space& out) {
  std::string full;
  // A null or empty path stands for the root of the current drive. GetDiskFreeSpaceA and W refuse
  // "" before they get here; GetDiskFreeSpaceExA lets it through.
  if (DWORD e = full_path(path && *path ? std::string_view(path) : std::string_view("\\"), full)) return e;
  Resolved r;
  if (DWORD e = resolve(full, r)) return e;
  if (!r.exists) return ERROR_PATH_NOT_FOUND;
  struct statvfs vfs;
  if (::statvfs(r.host.c_str(), &vfs) != 0) return nt::win32_from_errno(errno);
  // statvfs counts its blocks in f_frsize units; f_bsize serves only when that field is zero.
  uint64_t unit = vfs.f_frsize ? vfs.f_frsize : vfs.f_bsize;
  // The lower bound keeps cluster / 512 at 1 or more and keeps clusters() from dividing by zero. A
  // unit of 4096 gives 8 sectors per cluster.
  out.cluster = std::max<uint64_t>(unit, 512);
  out.total = uint64_t{vfs.f_blocks} * unit;
  out.free_caller = uint64_t{vfs.f_bavail} * unit;
  out.free_total = uint64_t{vfs.f_bfree} * unit;
  // The cap is looked up by the upper-case drive letter and limits only the free figures. With 10
  // GiB free and a cap of 2 GiB, both free values become 2 GiB and the total stays.
  if (std::optional<uint64_t> cap = free_bytes_cap(ascii_upper(full[0]))) {
    out.free_caller = std::min(out.free_caller, *cap);
    out.free_total = std::min(out.free_total, *cap);
  }
  return ERROR_SUCCESS;
}

DWORD clusters(uint64_t bytes, uint64_t cluster) {
  // Rounds down to whole clusters and stops at the largest DWORD instead of wrapping. With
  // 4096-byte clusters that limit is reached just below 16 TiB.
  return static_cast<DWORD>(std::min<uint64_t>(bytes / cluster, 0xFFFFFFFFu));
}

}  // namespace
}  // namespace nt::file

using namespace nt::file;

BOOL WINAPI GetDiskFreeSpaceA(LPCSTR root, LPDWORD sectors_per_cluster, LPDWORD bytes_per_sector,
                              LPDWORD free_clusters, LPDWORD total_clusters) {
  NT_ENTRY(FALSE, root, sectors_per_cluster, bytes_per_sector, free_clusters, total_clusters);
  if (root && !*root) return NT_RESULT(fail(ERROR_PATH_NOT_FOUND));  // NULL is the current drive, "" is no path
  Space s;
  // The temporary Arg lives until disk_space has returned, so the pointer it gives out stays valid
  // for the whole call.
  if (DWORD e = disk_space(nt::ansi::Arg(root).get(), s)) return NT_RESULT(fail(e));
  if (sectors_per_cluster) *sectors_per_cluster = static_cast<DWORD>(s.cluster / 512);
  if (bytes_per_sector) *bytes_per_sector = 512;
  // This is the share an unprivileged user can use, not free_total, which also counts blocks
  // reserved by the file system.
  if (free_clusters) *free_clusters = clusters(s.free_caller, s.cluster);
  if (total_clusters) *total_clusters = clusters(s.total, s.cluster);
  return NT_RESULT(TRUE);
}

BOOL WINAPI GetDiskFreeSpaceW(LPCWSTR root, LPDWORD sectors_per_cluster, LPDWORD bytes_per_sector,
                              LPDWORD free_clusters, LPDWORD total_clusters) {
  NT_ENTRY(FALSE, root, sectors_per_cluster, bytes_per_sector, free_clusters, total_clusters);
  if (root && !*root) return NT_RESULT(fail(ERROR_PATH_NOT_FOUND));  // NULL is the current drive, "" is no path
  std::string name = root ? nt::to_utf8(nt::wide_view(root)) : std::string();
  Space s;
  if (DWORD e = disk_space(root ? name.c_str() : nullptr, s)) return NT_RESULT(fail(e));
  if (sectors_per_cluster) *sectors_per_cluster = static_cast<DWORD>(s.cluster / 512);
  if (bytes_per_sector) *bytes_per_sector = 512;
  if (free_clusters) *free_clusters = clusters(s.free_caller, s.cluster);
  if (total_clusters) *total_clusters = clusters(s.total, s.cluster);
  return NT_RESULT(TRUE);
}

BOOL WINAPI GetDiskFreeSpaceExA(LPCSTR dir, PULARGE_INTEGER free_caller, PULARGE_INTEGER total,
                                PULARGE_INTEGER free_total) {
  NT_ENTRY(FALSE, dir, free_caller, total, free_total);
  Space s;
  if (DWORD e = disk_space(nt::ansi::Arg(dir).get(), s)) return NT_RESULT(fail(e));
  // These fields hold 64 bits, so the byte counts need no limit.
  if (free_caller) free_caller->QuadPart = s.free_caller;
  if (total) total->QuadPart = s.total;
  if (free_total) free_total->QuadPart = s.free_total;
  return NT_RESULT(TRUE);
}
