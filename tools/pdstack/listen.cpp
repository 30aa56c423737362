// pdstack listen: one event loop serves every connection. Each connection has
// its own host stack; the loop reads a connection only when its socket has
// input, so a slow or idle sender holds up no other, and closes connections
// that stay idle past --idle-timeout.
#include <sys/epoll.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "pdstack.h"
#include "sys/hoststack.h"

namespace pdstack {
namespace {

using Clock = std::chrono::steady_clock;
using nt::hoststack::Endpoint;
using nt::hoststack::Stack;
using nt::hoststack::status_text;
using nt::UniqueFd;

// State of one accepted connection. It lives on the heap and keeps its address, because the frame
// callback given to its stack holds a raw pointer to it and updates frames and bytes from inside
// receive().
struct Connection {
  std::string peer;
  std::string tag;  // put in front of each line of this connection
  Stack stack;
  unsigned long long frames = 0, bytes = 0;
  Clock::time_point last_input;
};

// Runs the accept and receive loop on a single thread. run() waits in epoll and passes each event
// to accept_one() or serve(); serve() calls finish() when a stream ends, and close_idle() drops
// silent connections after each batch. No member is locked, so all calls must come from that one
// thread.
class Listener {
 public:
  explicit Listener(const Options& o) : o_(o) {}
  int run();

 private:
  // Zero connections means no limit. With a limit of 1, the first accept makes accepted_ 1, the
  // test 1 < 1 fails and the listening socket is closed.
  bool accepting() const { return o_.connections == 0 || accepted_ < o_.connections; }
  void accept_one();
  void serve(int fd, Clock::time_point now);
  void finish(int fd, NTSTATUS status);
  void close_idle(Clock::time_point now);
  int wait_ms(Clock::time_point now) const;
  void stop_accepting();

  // Held by reference, so the options must outlive the listener.
  const Options& o_;
  UniqueFd listener_;
  UniqueFd epoll_;
  // Keyed by the socket's descriptor, the same number each epoll event carries in data.fd.
  std::map<int, std::unique_ptr<Connection>> open_;
  unsigned long accepted_ = 0;
  // Once set to failed it stays so: one bad connection decides the exit code, but the others are
  // still served to their end.
  int result_ = kExitOk;
  // When the listener last had no connection open: --timeout counts from here.
  Clock::time_point idle_since_;
  // Set by accept_one(), which returns nothing. run() checks it after each event and ends the
  // whole command if it isn't empty.
  std::string fatal_;
};

void Listener::stop_accepting() {
  if (!listener_) return;
  // Removed from epoll while the descriptor is still open, since reset() closes it and the number
  // could then belong to something else.
  epoll_ctl(epoll_.get(), EPOLL_CTL_DEL, listener_.get(), nullptr);
  listener_.reset();
}

void Listener::accept_one() {
  std::string peer, error;
  UniqueFd socket = nt::hoststack::accept_one(listener_.get(), 0, peer, error);
  if (!socket) return;  // the client gave up before it was accepted
  ++accepted_;
  // Closing the listener here, as soon as the last allowed connection is in, lets run() end once
  // the open connections are done.
  if (!accepting()) stop_accepting();
  if (!o_.quiet) std::printf("connection from %s\n", peer.c_str());
  auto c = std::make_unique<Connection>();
  c->peer = peer;
  // With exactly one connection the lines need no sender. Any other setting, including 0 for no
  // limit, adds the tag.
  if (o_.connections != 1) c->tag = "[" + peer + "] ";
  c->last_input = Clock::now();
  Connection* raw = c.get();
  auto on_frame = [this, raw](const BYTE* data, ULONG length) {
    ++raw->frames;
    raw->bytes += length;
    if (!o_.quiet) std::printf("%s%s\n", raw->tag.c_str(), frame_line(data, length, o_.digest).c_str());
  };
  // Read before the move below, which leaves socket empty.
  int fd = socket.get();
  NTSTATUS status = c->stack.open(std::move(socket), stack_options(o_), on_frame, error);
  if (!NT_SUCCESS(status)) {
    fatal_ = error;
    return;
  }
  epoll_event event{};
  event.events = EPOLLIN | EPOLLRDHUP;
  event.data.fd = fd;
  if (epoll_ctl(epoll_.get(), EPOLL_CTL_ADD, fd, &event) != 0) {
    fatal_ = std::string("cannot watch a connection: ") + std::strerror(errno);
    return;
  }
  // Moving the unique_ptr into the map doesn't move the Connection, so the raw pointer in on_frame
  // stays valid.
  open_[fd] = std::move(c);
}

void Listener::serve(int fd, Clock::time_point now) {
  auto it = open_.find(fd);
  if (it == open_.end()) return;
  Connection& c = *it->second;
  ULONG read = 0;
  // The socket has input (or its end): this reads what is there without waiting.
  NTSTATUS status = c.stack.receive(0, 0, &read);
  // Only a receive that read something restarts the idle clock; a wake-up without data does not.
  if (read) c.last_input = now;
  if (status == STATUS_SUCCESS || status == STATUS_TIMEOUT) return;
  finish(fd, status);
}

// Prints how a connection ended and removes it. A peer's close counts as success only when no part
// of a frame is left over. The caller must have checked that fd is in open_, because the lookup
// here isn't tested.
void Listener::finish(int fd, NTSTATUS status) {
  auto it = open_.find(fd);
  Connection& c = *it->second;
  // Points into the Connection, so every message has to be printed before the erase below.
  const char* tag = c.tag.c_str();
  if (status == STATUS_BUFFER_TOO_SMALL) {
    std::printf("%sconnection closed after %s: a frame longer than %lu bytes arrived, %s\n", tag,
                count(c.frames, "frame").c_str(), static_cast<unsigned long>(o_.max_frame), status_text(status).c_str());
    result_ = kExitFailed;
  } else if (status == STATUS_CTX_CLOSE_PENDING) {
    unsigned long long partial = c.stack.finish_stream();
    if (partial) {
      std::printf("%sconnection ended inside a frame after %s, %s: %s of the next frame arrived\n", tag,
                  count(c.frames, "frame").c_str(), count(c.bytes, "byte").c_str(), count(partial, "byte").c_str());
      result_ = kExitFailed;
    } else {
      std::printf("%sconnection closed: %s, %s\n", tag, count(c.frames, "frame").c_str(), count(c.bytes, "byte").c_str());
    }
  } else {
    std::printf("%sconnection lost after %s: %s\n", tag, count(c.frames, "frame").c_str(), status_text(status).c_str());
    result_ = kExitFailed;
  }
  epoll_ctl(epoll_.get(), EPOLL_CTL_DEL, fd, nullptr);
  open_.erase(it);  // closes the stack and its socket
  if (open_.empty()) idle_since_ = Clock::now();
}

void Listener::close_idle(Clock::time_point now) {
  if (o_.idle_timeout_s == 0) return;
  auto limit = std::chrono::seconds(o_.idle_timeout_s);
  bool closed = false;
  for (auto it = open_.begin(); it != open_.end();) {
    Connection& c = *it->second;
    // A connection is closed when its silence reaches the limit: with 60 s, one last heard 59.9 s
    // ago stays and one at exactly 60 s goes.
    if (now - c.last_input < limit) {
      ++it;
      continue;
    }
    std::printf("%sconnection closed after %s, %s: idle for %d s\n", c.tag.c_str(), count(c.frames, "frame").c_str(),
                count(c.bytes, "byte").c_str(), o_.idle_timeout_s);
    result_ = kExitFailed;
    epoll_ctl(epoll_.get(), EPOLL_CTL_DEL, it->first, nullptr);
    it = open_.erase(it);
    closed = true;
  }
  // Restarted only if this call closed something. Without the closed test, every pass with nothing
  // open would push the accept timeout further away and it would never expire.
  if (closed && open_.empty()) idle_since_ = now;
}

// Until the nearest deadline: the accept timeout while nothing is open, the
// idle timeout of the connection that has waited longest.
int Listener::wait_ms(Clock::time_point now) const {
  std::optional<Clock::time_point> next;
  if (open_.empty() && listener_) next = idle_since_ + std::chrono::seconds(o_.timeout_s);
  if (o_.idle_timeout_s != 0)
    for (const auto& [fd, c] : open_) {
      Clock::time_point due = c->last_input + std::chrono::seconds(o_.idle_timeout_s);
      if (!next || due < *next) next = due;
    }
  // With no deadline, -1 makes epoll_wait block until an event. This happens when connections are
  // open and the idle timeout is off.
  if (!next) return -1;
  if (*next <= now) return 0;
  // Rounded up, so the loop wakes at or after the deadline, never just before it.
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(*next - now).count() + 1;
  // The cap of one day keeps the value within int. Waking early does no harm, since the loop
  // checks the deadlines again and computes a new wait.
  return static_cast<int>(std::min<long long>(ms, 24 * 3600 * 1000));
}

int Listener::run() {
  Endpoint where;
  std::string error;
  if (!nt::hoststack::parse_endpoint(o_.endpoint, where, error)) return usage_error(error);
  if (!check_driver(o_, error)) return failure(error);
  listener_ = nt::hoststack::listen_on(where, error);
  if (!listener_) return failure(error);
  where.port = nt::hoststack::local_port(listener_.get());
  std::printf("listening on %s\n", where.text().c_str());
  // Output to a pipe is buffered, so without the flush a program that started the listener with
  // port 0 could wait in vain for the port number.
  std::fflush(stdout);

  epoll_ = UniqueFd(epoll_create1(EPOLL_CLOEXEC));
  epoll_event event{};
  event.events = EPOLLIN;
  event.data.fd = listener_.get();
  if (!epoll_ || epoll_ctl(epoll_.get(), EPOLL_CTL_ADD, listener_.get(), &event) != 0)
    return failure(std::string("cannot watch the listening socket: ") + std::strerror(errno));
  // Kept apart because listener_ may be reset inside the loop.
  int listening_fd = listener_.get();
  idle_since_ = Clock::now();

  epoll_event ready[64];
  while (listener_ || !open_.empty()) {
    int n = epoll_wait(epoll_.get(), ready, 64, wait_ms(Clock::now()));
    // After a signal n is -1, so the event loop below is skipped but the deadlines are still
    // checked.
    if (n < 0 && errno != EINTR) return failure(std::string("cannot wait for connections: ") + std::strerror(errno));
    Clock::time_point now = Clock::now();
    for (int i = 0; i < n; ++i) {
      if (listener_ && ready[i].data.fd == listening_fd) accept_one();
      else serve(ready[i].data.fd, now);
      if (!fatal_.empty()) return failure(fatal_);
    }
    close_idle(now);
    std::fflush(stdout);
    // Applies before the first connection and again whenever the last open one has gone while more
    // may be accepted. open_ must be empty, as idle_since_ is not updated while connections are
    // open.
    if (listener_ && open_.empty() && now - idle_since_ >= std::chrono::seconds(o_.timeout_s))
      return failure("no connection within " + std::to_string(o_.timeout_s * 1000) + " ms");
  }
  return result_;
}

}  // namespace

int listen_command(const Options& o) { return Listener(o).run(); }

}  // namespace pdstack
