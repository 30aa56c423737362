/*
 * Runs programs as child processes for tests, captures what they print, and builds throwaway
 * machines for them to work on. Machine::run turns a program name into a path with bin(), adds the
 * machine's environment through options() and passes both to the free run(), which spawns the
 * child and pumps its three pipes until both outputs end. Machine and add_computer create their
 * machines by running ntsys init the same way, side by side under one network directory. A failed
 * init is recorded as a non-fatal test failure, so the object still comes into being.
 */
#include "testkit.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>

#include <gtest/gtest.h>

extern char** environ;

namespace fs = std::filesystem;

namespace nt::test {

namespace {

// A directory of the build: the variable when it is set (a build moved
// elsewhere, or another build's programs), else where CMake built this one.
fs::path configured(const char* variable, const char* built) {
  const char* dir = std::getenv(variable);
  // A variable that is set but empty counts as unset.
  return fs::path(dir && *dir ? dir : built);
}

}  // namespace

fs::path bin(std::string_view program) { return configured("NT_BIN_DIR", NT_TESTKIT_BIN_DIR) / std::string(program); }

fs::path source_dir() { return configured("NT_SOURCE_DIR", NT_TESTKIT_SOURCE_DIR); }

fs::path build_dir() { return configured("NT_BUILD_DIR", NT_TESTKIT_BUILD_DIR); }

// A file that cannot be opened gives an empty string, the same as an empty file.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The length in front keeps inputs of different sizes apart even if their hashes are equal.
std::string digest(std::string_view bytes) {
  uint64_t h = 1469598103934665603ull;  // 64-bit FNV-1a
  for (unsigned char c : bytes) h = (h ^ c) * 1099511628211ull;
  return std::to_string(bytes.size()) + ":" + std::to_string(h);
}

::testing::AssertionResult CanaryBuffer::untouched_past(size_t used) const {
  for (size_t i = used; i < bytes_.size(); ++i)
    if (bytes_[i] != kCanary)
      return ::testing::AssertionFailure() << "byte " << i << " of " << bytes_.size() << " overwritten with 0x"
                                           << std::hex << (static_cast<unsigned>(bytes_[i]) & 0xffu)
                                           << " (the call reported " << std::dec << used << ")";
  return ::testing::AssertionSuccess();
}

void write_file(const fs::path& path, std::string_view data) {
  // A bare file name has no parent path, so there is no directory to create.
  if (path.has_parent_path()) fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(data.data(), static_cast<std::streamsize>(data.size()));
}

RunResult run(const std::vector<std::string>& argv, const RunOptions& options) {
  // A child that exits before reading all of its input must not take the test
  // process down with SIGPIPE; the write just fails.
  static const bool ignore_sigpipe = [] { return std::signal(SIGPIPE, SIG_IGN) != SIG_ERR; }();
  (void)ignore_sigpipe;
  std::map<std::string, std::string> env;
  for (char** e = environ; *e; ++e) {
    const char* eq = std::strchr(*e, '=');
    if (eq) env[std::string(*e, static_cast<size_t>(eq - *e))] = eq + 1;
  }
  // Removals come before additions, so a name listed in both unset and env ends up set.
  for (const auto& name : options.unset) env.erase(name);
  for (const auto& [name, value] : options.env) env[name] = value;
  std::vector<std::string> env_strings;
  for (const auto& [name, value] : env) env_strings.push_back(name + "=" + value);
  // These pointers refer into env_strings and argv_copy, so both vectors must be complete before
  // the first pointer is taken and stay unchanged until the spawn.
  std::vector<char*> envp, args;
  for (auto& s : env_strings) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::vector<std::string> argv_copy = argv;
  for (auto& s : argv_copy) args.push_back(s.data());
  args.push_back(nullptr);

  int in_pipe[2], out_pipe[2], err_pipe[2];
  // Close-on-exec keeps the child from inheriting the parent's pipe ends; holding the write end of
  // its own input, it would never see end of file. The dup2 copies on 0, 1 and 2 stay open.
  if (pipe2(in_pipe, O_CLOEXEC) || pipe2(out_pipe, O_CLOEXEC) || pipe2(err_pipe, O_CLOEXEC))
    throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in_pipe[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
  if (!options.cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, options.cwd.c_str());
  pid_t pid = 0;
  int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // The parent drops the child's ends at once; while it held a write end of the output pipes, the
  // reads below would never reach end of file.
  close(in_pipe[0]);
  close(out_pipe[1]);
  close(err_pipe[1]);
  RunResult result;
  if (rc != 0) {
    close(in_pipe[1]);
    close(out_pipe[0]);
    close(err_pipe[0]);
    result.err = std::string("spawn failed: ") + std::strerror(rc) + ": " + argv[0];
    return result;
  }
  size_t written = 0;
  int in_fd = in_pipe[1];
  if (options.input.empty()) {
    close(in_fd);
    in_fd = -1;
  } else {
    // A blocking write of a large input could stall while the child itself waits for its full
    // output pipe to be drained, and neither side would move again.
    fcntl(in_fd, F_SETFL, O_NONBLOCK);
  }
  int fds[2] = {out_pipe[0], err_pipe[0]};
  std::string* sinks[2] = {&result.out, &result.err};
  bool open_fd[2] = {true, true};
  // Ends only when both outputs reach end of file or fail, so a background process that inherited
  // them keeps run() waiting.
  while (open_fd[0] || open_fd[1]) {
    pollfd p[3];
    int n = 0;
    int which[3];
    for (int i = 0; i < 2; ++i)
      if (open_fd[i]) { p[n] = {fds[i], POLLIN, 0}; which[n++] = i; }
    if (in_fd >= 0) { p[n] = {in_fd, POLLOUT, 0}; which[n++] = 2; }
    if (poll(p, n, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int k = 0; k < n; ++k) {
      // Any event counts, not just POLLIN: a hang-up without data must still reach read(), whose 0
      // closes the descriptor.
      if (!p[k].revents) continue;
      if (which[k] == 2) {
        ssize_t w = write(in_fd, options.input.data() + written, options.input.size() - written);
        if (w > 0) written += static_cast<size_t>(w);
        // EAGAIN is retried on the next round. Other errors, such as EPIPE from a child that
        // stopped reading, give up the rest of the input by counting it as written.
        if (w < 0 && errno != EAGAIN) written = options.input.size();
        if (written >= options.input.size()) { close(in_fd); in_fd = -1; }
        continue;
      }
      char buf[65536];
      ssize_t r = read(p[k].fd, buf, sizeof buf);
      if (r > 0) sinks[which[k]]->append(buf, static_cast<size_t>(r));
      else if (r == 0 || errno != EINTR) { close(p[k].fd); open_fd[which[k]] = false; }
    }
  }
  // The outputs can end before all input is taken; closing here gives a child still reading its
  // end of file, so that waitpid can return.
  if (in_fd >= 0) close(in_fd);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
  // An exit with status 3 gives 3; death by a signal gives -1.
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

TempDir::TempDir() {
  std::string pattern = (fs::temp_directory_path() / "nt-test-XXXXXX").string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ec;
  // Tests may leave read-only files behind; give the owner write access first.
  for (fs::recursive_directory_iterator it(path_, fs::directory_options::skip_permission_denied, ec), end;
       !ec && it != end; it.increment(ec)) {
    // Symbolic links are skipped because permissions() follows them and would change a target that
    // may lie outside this directory. A directory gets its rights before the iterator descends
    // into it.
    if (!it->is_symlink()) fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
  }
  fs::remove_all(path_, ec);
}

Machine::Machine(std::vector<std::string> init_args, std::string computer) {
  // Set before init runs, since options() passes root_ on as NT_ROOT.
  root_ = net_.path() / computer;
  std::vector<std::string> args = {"init", "--computer", computer};
  args.insert(args.end(), init_args.begin(), init_args.end());
  RunResult r = ntsys(args);
  if (r.exit_code != 0) ADD_FAILURE() << "ntsys init failed: " << r.out << r.err;
}

// The drive letter is dropped whatever it is, so "C:\WINNT\system32" becomes "WINNT/system32"
// below drive_c(). Leading slashes must go, because joining an absolute path would replace
// drive_c() altogether.
fs::path Machine::host(std::string_view windows_path) const {
  std::string p(windows_path);
  if (p.size() >= 2 && p[1] == ':') p = p.substr(2);
  for (char& c : p)
    if (c == '\\') c = '/';
  while (!p.empty() && p.front() == '/') p.erase(p.begin());
  return drive_c() / p;
}

RunOptions Machine::options(RunOptions extra) const {
  // Inserted in front because run() applies the list in order and the last entry wins, which lets
  // a caller override either variable.
  extra.env.insert(extra.env.begin(), {{"NT_ROOT", root_.string()}, {"NT_NETWORK", net_.path().string()}});
  return extra;
}

RunResult Machine::run(std::string_view program, const std::vector<std::string>& args, RunOptions extra) const {
  std::vector<std::string> argv = {bin(program).string()};
  argv.insert(argv.end(), args.begin(), args.end());
  return nt::test::run(argv, options(std::move(extra)));
}

fs::path Machine::add_computer(const std::string& name, std::vector<std::string> init_args) const {
  fs::path other = net_.path() / name;
  std::vector<std::string> argv = {bin("ntsys").string(), "init", "--computer", name};
  argv.insert(argv.end(), init_args.begin(), init_args.end());
  RunOptions o;
  // Built by hand instead of through options(), which would name this machine's own directory as
  // NT_ROOT.
  o.env = {{"NT_ROOT", other.string()}, {"NT_NETWORK", net_.path().string()}};
  RunResult r = nt::test::run(argv, o);
  if (r.exit_code != 0) ADD_FAILURE() << "ntsys init failed: " << r.out << r.err;
  return other;
}

}  // namespace nt::test
