// Mutexes: CreateMutexA, ReleaseMutex, and WaitForSingleObject on them.
//
// A named mutex is one lock file per name in the machine's "objects" folder,
// held through open-file-description locks: every process of the machine
// that opens the name shares it, and the host drops the locks of a process
// that ends without releasing them, as Windows abandons such a mutex. Byte 0
// is locked by the owner and holds '1' while owned, so the next owner learns
// that the mutex was abandoned (WAIT_ABANDONED); byte 1 is read-locked by
// every process that has the mutex open, so that CreateMutexA can tell
// whether the mutex already exists. Within one process all handles of a name
// share one object; ownership belongs to a thread and counts recursively.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "core/ansi_args.h"
#include "core/entry.h"
#include "core/handles.h"
#include "core/machine.h"
#include "windows.h"

NT_DEBUG_CHANNEL(process);

namespace nt::process {
namespace {

pid_t current_thread() { return static_cast<pid_t>(::syscall(SYS_gettid)); }

// The shared state of one mutex within this process.
class MutexState {
 public:
  explicit MutexState(int fd) : fd_(fd) {}
  ~MutexState() {
    if (fd_ >= 0) ::close(fd_);
  }
  MutexState(const MutexState&) = delete;
  MutexState& operator=(const MutexState&) = delete;

  // WAIT_OBJECT_0 / WAIT_ABANDONED once the calling thread owns it, WAIT_TIMEOUT after `milliseconds`.
  DWORD acquire(DWORD milliseconds) {
    const pid_t self = current_thread();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    std::unique_lock guard(lock_);
    if (count_ > 0 && owner_ == self) {
      ++count_;
      return WAIT_OBJECT_0;
    }
    auto pause = std::chrono::milliseconds(1);
    for (;;) {
      if (count_ == 0) {
        bool abandoned = false;
        if (try_lock_host(abandoned)) {
          owner_ = self;
          count_ = 1;
          return abandoned ? WAIT_ABANDONED : WAIT_OBJECT_0;
        }
      }
      const auto now = std::chrono::steady_clock::now();
      if (milliseconds != INFINITE && now >= deadline) return WAIT_TIMEOUT;
      // Another process holds the host lock: poll with a growing pause;
      // a thread of this process releasing it wakes us at once.
      auto until = now + pause;
      if (milliseconds != INFINITE) until = std::min(until, deadline);
      released_.wait_until(guard, until);
      pause = std::min(pause * 2, std::chrono::milliseconds(20));
    }
  }

  // False when the calling thread does not own it.
  bool release() {
    std::lock_guard guard(lock_);
    if (count_ == 0 || owner_ != current_thread()) return false;
    if (--count_ == 0) {
      unlock_host();
      owner_ = 0;
      released_.notify_all();
    }
    return true;
  }

 private:
  bool try_lock_host(bool& abandoned) {
    if (fd_ < 0) return true;  // an unnamed mutex lives in this process only
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_len = 1;
    if (::fcntl(fd_, F_OFD_SETLK, &lock) != 0) return false;
    char mark = '0';
    abandoned = ::pread(fd_, &mark, 1, 0) == 1 && mark == '1';
    mark = '1';
    (void)!::pwrite(fd_, &mark, 1, 0);
    return true;
  }

  void unlock_host() {
    if (fd_ < 0) return;
    char mark = '0';
    (void)!::pwrite(fd_, &mark, 1, 0);
    struct flock lock {};
    lock.l_type = F_UNLCK;
    lock.l_whence = SEEK_SET;
    lock.l_len = 1;
    ::fcntl(fd_, F_OFD_SETLK, &lock);
  }

  int fd_;
  std::mutex lock_;
  std::condition_variable released_;
  pid_t owner_ = 0;
  unsigned long count_ = 0;
};

class MutexObject : public KernelObject {
 public:
  explicit MutexObject(std::shared_ptr<MutexState> state) : state_(std::move(state)) {}
  DWORD wait(DWORD milliseconds) override { return state_->acquire(milliseconds); }
  bool release() { return state_->release(); }

 private:
  std::shared_ptr<MutexState> state_;
};

struct NamedMutexes {
  std::mutex lock;
  std::map<std::string, std::weak_ptr<MutexState>> by_name;
};

NamedMutexes& named() {
  static NamedMutexes n;
  return n;
}

// The lock file of a name: letters, digits, '-', '_' and '.' as they are,
// every other byte as %XX, so that distinct names never share a file.
std::string file_name_of(const std::string& name) {
  static const char hex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : name) {
    if (std::isalnum(c) || c == '-' || c == '_' || (c == '.' && !out.empty())) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out + ".lock";
}

// Opens (or creates) the lock file of a named mutex; sets *existed when
// another handle of this process or another process made it before.
DWORD open_named(const std::string& name, std::shared_ptr<MutexState>& state, bool& existed) {
  NamedMutexes& n = named();
  std::lock_guard guard(n.lock);
  if (auto it = n.by_name.find(name); it != n.by_name.end()) {
    if ((state = it->second.lock())) {
      existed = true;
      return ERROR_SUCCESS;
    }
  }
  std::error_code ec;
  const std::filesystem::path dir = nt::machine::root() / "objects";
  std::filesystem::create_directories(dir, ec);
  const std::string path = (dir / file_name_of(name)).string();
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return errno == EACCES ? ERROR_ACCESS_DENIED : ERROR_PATH_NOT_FOUND;
  // Another process has it open when it holds a read lock on byte 1.
  struct flock probe {};
  probe.l_type = F_WRLCK;
  probe.l_whence = SEEK_SET;
  probe.l_start = 1;
  probe.l_len = 1;
  existed = ::fcntl(fd, F_OFD_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
  struct flock opened {};
  opened.l_type = F_RDLCK;
  opened.l_whence = SEEK_SET;
  opened.l_start = 1;
  opened.l_len = 1;
  if (::fcntl(fd, F_OFD_SETLK, &opened) != 0) {
    ::close(fd);
    return ERROR_ACCESS_DENIED;
  }
  state = std::make_shared<MutexState>(fd);
  n.by_name[name] = state;
  return ERROR_SUCCESS;
}

}  // namespace
}  // namespace nt::process

using namespace nt::process;

HANDLE WINAPI CreateMutexA(LPSECURITY_ATTRIBUTES security, BOOL initial_owner, LPCSTR name) {
  NT_ENTRY(nullptr, security, initial_owner, name);
  std::shared_ptr<MutexState> state;
  bool existed = false;
  if (!name) {
    state = std::make_shared<MutexState>(-1);
  } else {
    std::string text = nt::ansi::arg(name);
    // The session namespaces name the same objects here: one machine, one namespace.
    for (const char* prefix : {"Global\\", "Local\\"}) {
      if (text.rfind(prefix, 0) == 0) text.erase(0, std::char_traits<char>::length(prefix));
    }
    if (text.empty() || text.size() > MAX_PATH || text.find('\\') != std::string::npos) {
      SetLastError(ERROR_INVALID_NAME);
      return NT_RESULT(nullptr);
    }
    if (DWORD e = open_named(text, state, existed)) {
      SetLastError(e);
      return NT_RESULT(nullptr);
    }
  }
  // An existing mutex is only opened: the initial ownership is not taken.
  if (initial_owner && !existed) state->acquire(INFINITE);
  HANDLE handle = nt::insert_handle(std::make_shared<MutexObject>(state));
  SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
  return NT_RESULT(handle);
}

BOOL WINAPI ReleaseMutex(HANDLE handle) {
  NT_ENTRY(FALSE, handle);
  auto object = nt::lookup_handle_as<MutexObject>(handle);
  if (!object) {
    SetLastError(ERROR_INVALID_HANDLE);
    return NT_RESULT(FALSE);
  }
  if (!object->release()) {
    SetLastError(ERROR_NOT_OWNER);
    return NT_RESULT(FALSE);
  }
  return NT_RESULT(TRUE);
}
