#include "registry/write_generation.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace nt::registry {
namespace {

constexpr size_t kMapped = 4096;

}  // namespace

std::filesystem::path WriteGeneration::file_of(const std::filesystem::path& store_file) {
  return store_file.string() + "-gen";
}

WriteGeneration::WriteGeneration(const std::filesystem::path& store_file) {
  // A new count file takes the store's owner and its mode (with the owner's
  // write), as SQLite's own files beside the store do: whoever may write the
  // store may raise the count. An existing one is left as it is.
  struct stat store {};
  if (::stat(store_file.c_str(), &store) != 0) return;
  const mode_t mode = (store.st_mode & 0777) | S_IRUSR | S_IWUSR;
  std::filesystem::path file = file_of(store_file);
  int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
  if (fd >= 0) {
    if (::geteuid() == 0 && ::fchown(fd, store.st_uid, store.st_gid) != 0) { /* kept as made */ }
    if (::fchmod(fd, mode) != 0) { /* kept as the umask made it */ }
  } else if (errno == EEXIST) {
    fd = ::open(file.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
  }
  if (fd < 0) return;
  // The block is reserved before it is mapped: a store on a full disk must
  // not meet a fault when the count is first written.
  struct stat st {};
  bool usable = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::posix_fallocate(fd, 0, kMapped) == 0;
  if (usable) {
    void* p = ::mmap(nullptr, kMapped, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (p != MAP_FAILED) count_ = static_cast<uint64_t*>(p);
  }
  ::close(fd);
}

WriteGeneration::~WriteGeneration() {
  if (count_) ::munmap(count_, kMapped);
}

std::optional<uint64_t> WriteGeneration::current() const {
  if (!count_) return std::nullopt;
  return std::atomic_ref<uint64_t>(*count_).load(std::memory_order_acquire);
}

void WriteGeneration::advance() {
  if (count_) std::atomic_ref<uint64_t>(*count_).fetch_add(1, std::memory_order_acq_rel);
}

}  // namespace nt::registry
