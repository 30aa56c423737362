// Whether the machine a program works on exists: NT_ROOT must name a machine;
// without NT_ROOT the default machine is made on first use.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <set>

#include "core/machine.h"
#include "file/internal.h"
#include "winerror.h"

// Answers whether the root in use holds a machine, and makes the default one when it is missing.
// check_machine tries its remembered answer, then the disk; for the default root it then runs
// ntsys, with an in-process create as the fallback, and looks at the disk again. One mutex covers
// all of this, so threads arriving meanwhile wait for a single creation. Success is remembered,
// failure is looked into again on the next call.
extern char** environ;

namespace fs = std::filesystem;

namespace nt::file {
namespace {

// `ntsys init` makes the machine with every part the machine tools add; the
// program lives next to this one (or in NT_BIN_DIR).
bool run_ntsys_init() {
  std::string ntsys;
  char self[PATH_MAX];
  // readlink writes no terminator; the byte held back leaves room for it at self[n].
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n > 0) {
    self[n] = 0;
    fs::path candidate = fs::path(self).parent_path() / "ntsys";
    if (access(candidate.c_str(), X_OK) == 0) ntsys = candidate.string();
  }
  if (ntsys.empty())
    if (const char* bin = std::getenv("NT_BIN_DIR"); bin && *bin) {
      fs::path candidate = fs::path(bin) / "ntsys";
      if (access(candidate.c_str(), X_OK) == 0) ntsys = candidate.string();
    }
  if (ntsys.empty()) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Descriptor 1 goes to /dev/null, which keeps init's output out of the program's own; stderr
  // stays connected.
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  std::string arg0 = ntsys, arg1 = "init";
  char* argv[] = {arg0.data(), arg1.data(), nullptr};
  pid_t pid = 0;
  int rc = posix_spawn(&pid, ntsys.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return false;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

DWORD check_machine() {
  static std::mutex lock;
  // Holds a single path: after the root changes, the comparison fails and the new root is checked
  // on disk.
  static std::string known_good;
  static std::set<std::string> reported;
  fs::path root = nt::machine::root();
  std::string key = root.string();
  std::lock_guard guard(lock);
  if (key == known_good) return ERROR_SUCCESS;
  if (nt::machine::is_machine(root)) {
    known_good = key;
    return ERROR_SUCCESS;
  }
  if (nt::machine::root_is_default()) {
    if (!run_ntsys_init()) {
      std::string error;
      // The error text is dropped, since is_machine below decides whichever way the machine was
      // made.
      nt::machine::create(root, nt::machine::InitOptions{}, error);
    }
    if (nt::machine::is_machine(root)) {
      known_good = key;
      return ERROR_SUCCESS;
    }
    // insert reports true only for a path's first failure, so repeated calls print the message
    // once.
    if (reported.insert(key).second)
      std::fprintf(stderr, "The default machine %s could not be created; run \"ntsys init\" to create it.\n",
                   key.c_str());
    return ERROR_PATH_NOT_FOUND;
  }
  if (reported.insert(key).second)
    std::fprintf(stderr,
                 "NT_ROOT names %s, which holds no machine. Create one there with \"ntsys init\" "
                 "(or unset NT_ROOT to use the default machine).\n",
                 key.c_str());
  return ERROR_PATH_NOT_FOUND;
}

}  // namespace nt::file
