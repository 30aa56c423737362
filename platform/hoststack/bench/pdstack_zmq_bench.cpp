// Frames per second over loopback TCP: two pdstack processes (`pdstack bench`)
// against ZeroMQ PUSH/PULL between two processes, same message sizes, same
// run, and bytes per second on the wire against raw loopback TCP moving the
// same number of bytes in 64 KiB writes and reads between two processes.
// Prints each pdstack figure as a ratio to its baseline.
//   pdstack_zmq_bench [--frames N] [--rounds R]
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zmq.h>
#include <netinet/in.h>
#include <arpa/inet.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

// posix_spawn takes the environment as an argument; handing this one on gives each child the same
// variables as the bench itself.
extern char** environ;

namespace {

// Resolves the running program's own path through the kernel's link, so zmq_rate and raw_rate can
// start this same binary again in its push and rawsend roles, whatever argv[0] or the working
// directory is.
std::string self_path() { return std::filesystem::read_symlink("/proc/self/exe").string(); }

// Runs argv and returns what it printed on standard output.
std::string capture(std::vector<std::string> args, int& exit_code) {
  int fds[2];
  // exit_code keeps the caller's value on this path. pdstack_rate still notices, because an empty
  // output holds no " s: ".
  if (pipe(fds) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  std::vector<char*> argv;
  // The pointers lead into the strings of args, which is a by-value parameter and so outlives the
  // spawn. The list must end in a null pointer.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent's copy of the write end has to go before the read loop: read reports the end of the
  // stream only once no write end is open, so the loop would otherwise never finish.
  close(fds[1]);
  std::string out;
  if (rc == 0) {
    char buf[4096];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
    int status = 0;
    // Waiting comes after the pipe is drained. The other way round, a child with more output than
    // the pipe holds would block on writing while this process blocked on its exit.
    waitpid(pid, &status, 0);
    exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  } else {
    exit_code = -1;
  }
  close(fds[0]);
  return out;
}

double pdstack_rate(unsigned long frames, unsigned size) {
  // Goes two levels up from this executable and down into bin: a bench at /b/bench/x runs
  // /b/bin/pdstack.
  std::filesystem::path pdstack = std::filesystem::path(self_path()).parent_path().parent_path() / "bin" / "pdstack";
  int code = 0;
  std::string out = capture({pdstack.string(), "bench", "--frames", std::to_string(frames), "--size",
                             std::to_string(size)}, code);
  size_t at = out.find(" s: ");
  if (code != 0 || at == std::string::npos) {
    std::fprintf(stderr, "pdstack bench failed (exit %d): %s\n", code, out.c_str());
    std::exit(1);
  }
  // Skips the four characters of " s: " and reads the number behind them; strtod stops at the
  // first character that cannot belong to it. Output holding "2 s: 500000 x" yields 500000.
  return std::strtod(out.c_str() + at + 4, nullptr);
}

int push(const char* endpoint, unsigned long frames, unsigned size) {
  void* ctx = zmq_ctx_new();
  void* sock = zmq_socket(ctx, ZMQ_PUSH);
  if (zmq_connect(sock, endpoint) != 0) return 1;
  std::vector<char> payload(size, 'z');
  // With flags 0 a send on a PUSH socket blocks while the queue is full, or while no peer is
  // connected yet, so the loop is paced by the receiver and drops no message.
  for (unsigned long i = 0; i < frames; ++i) zmq_send(sock, payload.data(), payload.size(), 0);
  zmq_close(sock);  // lingers until everything is delivered
  zmq_ctx_term(ctx);
  return 0;
}

double zmq_rate(unsigned long frames, unsigned size) {
  void* ctx = zmq_ctx_new();
  void* sock = zmq_socket(ctx, ZMQ_PULL);
  if (zmq_bind(sock, "tcp://127.0.0.1:*") != 0) {
    std::fprintf(stderr, "zmq_bind: %s\n", zmq_strerror(zmq_errno()));
    std::exit(1);
  }
  char endpoint[256];
  size_t len = sizeof endpoint;
  // The bind left the port to the system, so the real endpoint has to be read back before the
  // child can be told where to connect.
  zmq_getsockopt(sock, ZMQ_LAST_ENDPOINT, endpoint, &len);
  std::string self = self_path(), count = std::to_string(frames), bytes = std::to_string(size);
  std::vector<char*> argv = {self.data(), const_cast<char*>("push"), endpoint, count.data(), bytes.data(), nullptr};
  pid_t pid = 0;
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) std::exit(1);
  std::vector<char> buf(size + 1);
  // The first message is taken before the clock starts, which keeps process start and connection
  // setup out of the figure. The timed loop therefore begins at 1 and the rate divides frames - 1:
  // of 1,000,000 messages, 999,999 are timed.
  zmq_recv(sock, buf.data(), buf.size(), 0);
  auto start = std::chrono::steady_clock::now();
  for (unsigned long i = 1; i < frames; ++i) zmq_recv(sock, buf.data(), buf.size(), 0);
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  int status = 0;
  waitpid(pid, &status, 0);
  zmq_close(sock);
  zmq_ctx_term(ctx);
  return (frames - 1) / seconds;
}

constexpr size_t kRawChunk = 64 * 1024;

// The child side of raw_rate: connects to the given loopback port, writes the requested number of
// bytes and closes, which is what ends the parent's read loop.
int raw_send(const char* port, unsigned long long bytes) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<uint16_t>(std::atoi(port)));
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) return 1;
  std::vector<char> chunk(kRawChunk, 'r');
  while (bytes > 0) {
    // The last write is cut to what remains: 100,000 bytes go out as 65,536 and then 34,464, if
    // each send takes all it is offered.
    size_t n = static_cast<size_t>(std::min<unsigned long long>(bytes, chunk.size()));
    // MSG_NOSIGNAL turns a vanished reader into an error return, and so into exit code 1, in place
    // of a SIGPIPE.
    ssize_t w = send(fd, chunk.data(), n, MSG_NOSIGNAL);
    if (w <= 0) return 1;
    // send may take fewer bytes than offered, so the count falls by what was taken. Each send can
    // start at the front of the chunk because its bytes are all alike.
    bytes -= static_cast<unsigned long long>(w);
  }
  close(fd);
  return 0;
}

// Bytes per second of raw TCP over loopback: a child process writes `bytes` in
// 64 KiB writes, this one reads with 64 KiB reads until the end of the stream.
double raw_rate(unsigned long long bytes) {
  int listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof at;
  // sin_port is still zero here, so the system picks a free port, and getsockname writes that
  // choice back into the same structure for the child's command line.
  if (bind(listener, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 || listen(listener, 1) != 0 ||
      getsockname(listener, reinterpret_cast<sockaddr*>(&at), &len) != 0) {
    std::perror("raw TCP listener");
    std::exit(1);
  }
  std::string self = self_path(), port = std::to_string(ntohs(at.sin_port)), count = std::to_string(bytes);
  std::vector<char*> argv = {self.data(), const_cast<char*>("rawsend"), port.data(), count.data(), nullptr};
  pid_t pid = 0;
  // The child is started only once the socket listens, so its connect is queued even if accept has
  // not been reached yet.
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) std::exit(1);
  int fd = accept(listener, nullptr, nullptr);
  close(listener);
  std::vector<char> buf(kRawChunk);
  unsigned long long got = 0;
  auto start = std::chrono::steady_clock::now();
  ssize_t n;
  while ((n = recv(fd, buf.data(), buf.size(), 0)) > 0) got += static_cast<unsigned long long>(n);
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  close(fd);
  int status = 0;
  waitpid(pid, &status, 0);
  // Uses the bytes that actually arrived, not the number asked for.
  return got / seconds;
}

}  // namespace

int main(int argc, char** argv) {
  // The two child roles are recognised first, by argument count and first word together, so a
  // spawned copy does its one job and never reaches the measuring loop.
  if (argc == 5 && std::strcmp(argv[1], "push") == 0)
    return push(argv[2], std::strtoul(argv[3], nullptr, 10), static_cast<unsigned>(std::strtoul(argv[4], nullptr, 10)));
  if (argc == 4 && std::strcmp(argv[1], "rawsend") == 0) return raw_send(argv[2], std::strtoull(argv[3], nullptr, 10));
  unsigned long frames = 1000000;
  int rounds = 3;
  // Options are read as name and value pairs. A last name without a value is ignored, as is a pair
  // with an unknown name.
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--frames") == 0) frames = std::strtoul(argv[i + 1], nullptr, 10);
    if (std::strcmp(argv[i], "--rounds") == 0) rounds = std::atoi(argv[i + 1]);
  }
  std::printf("%lu messages per run, best of %d runs, over loopback TCP\n", frames, rounds);
  for (unsigned size : {64u, 1024u}) {
    double ours = 0, theirs = 0, raw = 0;
    // Each frame carries a two-byte length prefix on the wire, so the raw run moves the same
    // total: 1,000,000 frames of 64 bytes make 66,000,000 bytes.
    const unsigned long long wire = static_cast<unsigned long long>(frames) * (size + 2);
    // Alternate them so a change in machine load hits all alike.
    for (int r = 0; r < rounds; ++r) {
      // Each figure keeps its best round, so one disturbed run does not drag the result down.
      ours = std::max(ours, pdstack_rate(frames, size));
      theirs = std::max(theirs, zmq_rate(frames, size));
      raw = std::max(raw, raw_rate(wire));
    }
    std::printf("%5u-byte messages: pdstack %.0f frames/s, ZeroMQ PUSH/PULL %.0f messages/s, ratio %.2f\n", size,
                ours, theirs, ours / theirs);
    std::printf("%5u-byte frames on the wire: pdstack %.0f MB/s, raw TCP with 64 KiB writes %.0f MB/s, ratio %.2f\n",
                size, ours * (size + 2) / 1e6, raw / 1e6, ours * (size + 2) / raw);
  }
  return 0;
}
