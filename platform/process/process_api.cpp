// Starting programs: WinExec and CreateProcessA over posix_spawn (never a
// shell), process handles that WaitForSingleObject and GetExitCodeProcess
// work on.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>

#include "core/errno_map.h"
#include "core/ansi_args.h"
#include "core/entry.h"
#include "core/handles.h"
#include "file/internal.h"
#include "process/command_line.h"
#include "user/terminal_owner.h"
#include "windows.h"

// Turns a Windows command line into a host argument list, starts it with posix_spawn and keeps the
// result in a shared Child. CreateProcessA puts that one Child behind both a process and a thread
// handle, and waiting, exit codes and termination all work through it. The host hands out an exit
// status once, so Child stores it under its mutex for later callers. When the last reference goes,
// reaping passes to a detached thread.
NT_DEBUG_CHANNEL(process);

extern char** environ;

namespace nt::process {
namespace {

// A started child; shared by its process and thread handles.
class Child {
 public:
  explicit Child(pid_t pid) : pid_(pid) {}
  ~Child() {
    std::lock_guard guard(lock_);
    // Reached when the last handle object goes, or as WinExec returns. An ended child that is
    // never waited for would stay a zombie for as long as this process runs.
    if (!ended_) {
      // Nobody waits for it any more: reap it when it ends.
      pid_t pid = pid_;
      // The pid is captured by value because this Child is gone before the wait ends.
      std::thread([pid] {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
      }).detach();
    }
  }
  pid_t pid() const { return pid_; }

  // True once the child has ended (reaps it).
  bool poll(bool block) {
    // Held across waitpid, so one thread reaps the child and the others then find ended_ set.
    std::lock_guard guard(lock_);
    if (ended_) return true;
    int status = 0;
    pid_t r;
    do {
      r = ::waitpid(pid_, &status, block ? 0 : WNOHANG);
    } while (r < 0 && errno == EINTR);
    // With WNOHANG a result of 0 means the child still runs, and ended_ stays false.
    if (r == pid_) {
      ended_ = true;
      if (WIFEXITED(status)) {
        // The host passes on just the low 8 bits: a child that calls exit(256) reads as 0.
        exit_code_ = static_cast<DWORD>(WEXITSTATUS(status));
      } else if (WIFSIGNALED(status)) {
        exit_code_ = terminated_code_ ? terminated_code_ : 0xC000013Au;  // STATUS_CONTROL_C_EXIT
      }
    } else if (r < 0) {
      ended_ = true;  // not our child any more
    }
    return ended_;
  }

  DWORD wait(DWORD milliseconds) {
    // INFINITE is 0xFFFFFFFF, which as a plain number of milliseconds would time out after about
    // 49.7 days.
    if (milliseconds == INFINITE) {
      poll(true);
      return WAIT_OBJECT_0;
    }
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    // The child is polled before the clock is read, so a wait of 0 still reports one that has
    // already ended.
    while (!poll(false)) {
      if (std::chrono::steady_clock::now() >= deadline) return WAIT_TIMEOUT;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return WAIT_OBJECT_0;
  }

  DWORD exit_code() {
    // An ordinary exit status is at most 255 and cannot be mistaken for STILL_ACTIVE, which is
    // 259.
    if (!poll(false)) return STILL_ACTIVE;
    return exit_code_;
  }

  void terminate(UINT code) {
    {
      // Released before poll, which locks the same non-recursive mutex. A child already reaped
      // keeps its own exit code.
      std::lock_guard guard(lock_);
      if (ended_) return;
      // Recorded before the kill, so that another thread that reaps the child first still reports
      // this code.
      terminated_code_ = code;
    }
    ::kill(pid_, SIGKILL);
    poll(true);
    std::lock_guard guard(lock_);
    // Needed for a code of 0, which poll takes for "not set" and replaces with 0xC000013A.
    exit_code_ = code;
  }

 private:
  std::mutex lock_;
  pid_t pid_;
  bool ended_ = false;
  DWORD exit_code_ = 0;
  DWORD terminated_code_ = 0;
};

class ProcessObject : public KernelObject {
 public:
  explicit ProcessObject(std::shared_ptr<Child> child) : child(std::move(child)) {}
  DWORD wait(DWORD milliseconds) override { return child->wait(milliseconds); }
  std::shared_ptr<Child> child;
};

// The child stands for its first thread as well: a wait on this handle ends when the whole process
// does.
class ThreadObject : public KernelObject {
 public:
  explicit ThreadObject(std::shared_ptr<Child> child) : child(std::move(child)) {}
  DWORD wait(DWORD milliseconds) override { return child->wait(milliseconds); }
  std::shared_ptr<Child> child;
};

// What spawn needs, already in host terms: Windows paths and ANSI text are converted before they
// get here.
struct Request {
  std::vector<std::string> argv;
  bool uses_terminal = false;
  std::vector<std::string> env;  // empty: inherit
  std::string cwd;               // host directory, empty: inherit
};

DWORD build_request(const char* application, const char* command_line, Request& out) {
  std::vector<std::string> args = split_command_line(command_line ? command_line : "");
  // The application name wins over the first token of the command line.
  std::string program_name = application && *application ? std::string(application) : (args.empty() ? "" : args[0]);
  if (program_name.empty()) return ERROR_FILE_NOT_FOUND;
  Program program;
  if (DWORD error = find_program(program_name, program)) return error;
  out.argv = program.argv;
  out.uses_terminal = program.uses_terminal;
  // Token 0 is skipped even when the application was given separately: application "notepad" with
  // the line "x a.txt" passes on a.txt alone.
  for (size_t i = 1; i < args.size(); ++i) out.argv.push_back(host_argument(args[i]));
  return 0;
}

DWORD spawn(const Request& request, std::shared_ptr<Child>& out) {
  std::vector<char*> argv;
  // These pointers refer to strings inside request, which must stay unchanged until posix_spawn
  // returns.
  for (const std::string& a : request.argv) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (const std::string& e : request.env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The directory changes in the child alone; this process keeps its own.
  if (!request.cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, request.cwd.c_str());
  pid_t pid = 0;
  // No PATH search happens here, so argv[0] must already be a path. The error comes back as the
  // result, not in errno.
  int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), request.env.empty() ? environ : envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return nt::win32_from_errno(rc);
  out = std::make_shared<Child>(pid);
  return 0;
}

// An editor gets the terminal for as long as it runs; the dialog that held
// the terminal draws itself again afterwards.
DWORD run(const Request& request, std::shared_ptr<Child>& out) {
  // Remembered so that the terminal is reclaimed only if it was really lent, and also when the
  // spawn fails.
  bool lent = request.uses_terminal && user::lend_terminal();
  DWORD error = spawn(request, out);
  // For an editor, CreateProcessA therefore returns handles to a child that has already ended.
  if (error == 0 && request.uses_terminal) out->wait(INFINITE);
  if (lent) user::reclaim_terminal();
  return error;
}

}  // namespace
}  // namespace nt::process

using namespace nt::process;

UINT WINAPI WinExec(LPCSTR command_line, UINT show) {
  NT_ENTRY_FAULT(fault, command_line, show);
  if (fault) {
    SetLastError(*fault);
    // Callers read a result above 31 as success, so a larger fault code is returned as 0 and is
    // found through GetLastError.
    return NT_RESULT(*fault <= 31 ? *fault : 0);
  }
  Request request;
  DWORD error = build_request(nullptr, nt::ansi::Arg(command_line).get(), request);
  std::shared_ptr<Child> child;
  if (error == 0) error = run(request, child);
  if (error != 0) {
    SetLastError(error);
    // WinExec reports failures as small numbers (0 = out of resources).
    return NT_RESULT(error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? error
           : error == ERROR_BAD_EXE_FORMAT                                 ? 11
                                                                           : 0);
  }
  // Just a number above 31, not a handle. The only reference to the Child ends here, and its
  // destructor sees to the reaping.
  return NT_RESULT(33);
}

BOOL WINAPI CreateProcessA(LPCSTR application, LPSTR command_line, LPSECURITY_ATTRIBUTES process_security,
                           LPSECURITY_ATTRIBUTES thread_security, BOOL inherit_handles, DWORD creation_flags,
                           LPVOID environment, LPCSTR current_directory, LPSTARTUPINFOA startup,
                           LPPROCESS_INFORMATION info) {
  NT_ENTRY(FALSE, application, command_line, process_security, thread_security, inherit_handles, creation_flags,
           environment, current_directory, startup, info);
  if (!info || ((!application || !*application) && (!command_line || !*command_line))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return NT_RESULT(FALSE);
  }
  Request request;
  // The child is a host program: it is given UTF-8, as the host gives every program.
  DWORD error = build_request(nt::ansi::Arg(application).get(), nt::ansi::Arg(command_line).get(), request);
  if (error == 0 && environment) {
    // The block is a run of terminated strings closed by an empty one: "A=1\0B=2\0\0" gives two
    // entries.
    for (const char* p = static_cast<const char*>(environment); *p; p += std::strlen(p) + 1)
      request.env.push_back(nt::ansi::arg(p));
  }
  if (error == 0 && current_directory && *current_directory) {
    nt::file::Resolved dir;
    // A directory that cannot be resolved or does not exist stops the call before anything is
    // started.
    if (nt::file::resolve(nt::ansi::arg(current_directory), dir) != 0 || !dir.exists) {
      error = ERROR_DIRECTORY;
    } else {
      request.cwd = dir.host;
    }
  }
  std::shared_ptr<Child> child;
  if (error == 0) error = run(request, child);
  if (error != 0) {
    SetLastError(error);
    return NT_RESULT(FALSE);
  }
  // Written only on success. Both objects share the Child, which lives until the last of them is
  // gone.
  info->hProcess = nt::insert_handle(std::make_shared<ProcessObject>(child));
  info->hThread = nt::insert_handle(std::make_shared<ThreadObject>(child));
  info->dwProcessId = static_cast<DWORD>(child->pid());
  info->dwThreadId = static_cast<DWORD>(child->pid());
  return NT_RESULT(TRUE);
}

BOOL WINAPI GetExitCodeProcess(HANDLE process, LPDWORD exit_code) {
  NT_ENTRY(FALSE, process, exit_code);
  auto object = nt::lookup_handle_as<ProcessObject>(process);
  if (!object || !exit_code) {
    // A bad handle is reported ahead of a null exit_code when both are wrong.
    SetLastError(object ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
    return NT_RESULT(FALSE);
  }
  *exit_code = object->child->exit_code();
  return NT_RESULT(TRUE);
}

BOOL WINAPI TerminateProcess(HANDLE process, UINT exit_code) {
  NT_ENTRY(FALSE, process, exit_code);
  auto object = nt::lookup_handle_as<ProcessObject>(process);
  if (!object) {
    SetLastError(ERROR_INVALID_HANDLE);
    return NT_RESULT(FALSE);
  }
  // Returns once the child has been reaped, or at once if it had already ended; both count as
  // success.
  object->child->terminate(exit_code);
  return NT_RESULT(TRUE);
}

DWORD WINAPI GetCurrentProcessId(void) {
  NT_ENTRY_QUIET(0);
  // The host pid, the same numbering that CreateProcessA uses for dwProcessId.
  return NT_RESULT(static_cast<DWORD>(::getpid()));
}
