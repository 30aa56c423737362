/*
 * Turns address text into IPv4 TCP sockets for both ends of a connection. parse_endpoint,
 * listen_on and connect_to build their address through make_address, so they accept the same host
 * forms. Connected sockets from either side pass through tune before they are returned. On failure
 * the local UniqueFd closes whatever was opened, and the caller gets an empty one with a reason.
 */
#include "sys/hoststack.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstring>
#include <thread>

namespace nt::hoststack {

namespace {

// "\"text\"" followed by `rest`.
std::string quoted(std::string_view text, std::string_view rest) {
  std::string out;
  out.reserve(text.size() + rest.size() + 2);
  out.append(1, '"').append(text).append(1, '"').append(rest);
  return out;
}

bool make_address(const Endpoint& where, sockaddr_in& addr, std::string& error) {
  std::memset(&addr, 0, sizeof addr);
  addr.sin_family = AF_INET;
  addr.sin_port = htons(where.port);
  // inet_pton reads dotted numbers only and looks up no names, so "localhost" is mapped by hand.
  std::string host = where.host == "localhost" ? "127.0.0.1" : where.host;
  if (inet_pton(AF_INET, host.c_str(), &addr.sin_addr) != 1) {
    error = quoted(where.host, " is not an IPv4 address");
    return false;
  }
  return true;
}

std::string system_reason(const std::string& what, int code) { return what + ": " + std::strerror(code); }

void tune(int fd) {
  int one = 1;
  // Turns off Nagle's algorithm, so a small frame does not wait for earlier data to be
  // acknowledged. The result is ignored because the connection works without it.
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

}  // namespace

bool parse_endpoint(std::string_view text, Endpoint& out, std::string& error) {
  size_t colon = text.rfind(':');
  if (colon == std::string_view::npos || colon == 0 || colon + 1 == text.size()) {
    error = quoted(text, " is not ADDR:PORT");
    return false;
  }
  std::string_view port = text.substr(colon + 1);
  unsigned value = 0;
  auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
  // from_chars stops at the first non-digit, so "80x" is caught by the end test, while "70000"
  // parses and is caught by the range test.
  if (ec != std::errc() || end != port.data() + port.size() || value > 65535) {
    error = quoted(port, " is not a port number (0 to 65535)");
    return false;
  }
  Endpoint e{std::string(text.substr(0, colon)), static_cast<uint16_t>(value)};
  sockaddr_in addr;
  if (!make_address(e, addr, error)) return false;
  // Written only after the host has passed too; on failure the caller's endpoint keeps its old
  // value.
  out = e;
  return true;
}

UniqueFd listen_on(const Endpoint& where, std::string& error) {
  sockaddr_in addr;
  if (!make_address(where, addr, error)) return {};
  UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd) {
    error = system_reason("cannot create a socket", errno);
    return {};
  }
  int one = 1;
  // Lets a restarted listener bind its port while old connections on it are still in TIME_WAIT.
  setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    error = system_reason("cannot listen on " + where.text(), errno);
    return {};
  }
  // A listener serving many clients at once must not turn a burst of them away.
  if (::listen(fd.get(), SOMAXCONN) != 0) {
    error = system_reason("cannot listen on " + where.text(), errno);
    return {};
  }
  return fd;
}

// Finds the port the kernel picked when the endpoint asked for port 0; a return of 0 means the
// query failed.
uint16_t local_port(int fd) {
  sockaddr_in addr{};
  socklen_t len = sizeof addr;
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) return 0;
  return ntohs(addr.sin_port);
}

UniqueFd accept_one(int listener, int timeout_ms, std::string& peer, std::string& error) {
  pollfd p{listener, POLLIN, 0};
  int ready;
  // A signal restarts the wait with the full timeout. A negative timeout waits without limit.
  do {
    ready = ::poll(&p, 1, timeout_ms);
  } while (ready < 0 && errno == EINTR);
  if (ready == 0) {
    error = "no connection within " + std::to_string(timeout_ms) + " ms";
    return {};
  }
  sockaddr_in addr{};
  socklen_t len = sizeof addr;
  UniqueFd fd(::accept4(listener, reinterpret_cast<sockaddr*>(&addr), &len, SOCK_CLOEXEC));
  if (!fd) {
    error = system_reason("cannot accept a connection", errno);
    return {};
  }
  char text[INET_ADDRSTRLEN] = "?";
  inet_ntop(AF_INET, &addr.sin_addr, text, sizeof text);
  peer = std::string(text) + ":" + std::to_string(ntohs(addr.sin_port));
  tune(fd.get());
  return fd;
}

UniqueFd connect_to(const Endpoint& where, int timeout_ms, std::string& error) {
  sockaddr_in addr;
  if (!make_address(where, addr, error)) return {};
  // A listener started a moment ago may not be there yet: retry refused connections until the timeout.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    // Each attempt needs a new socket, since the state of one whose connect failed is unspecified.
    UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd) {
      error = system_reason("cannot create a socket", errno);
      return {};
    }
    if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
      tune(fd.get());
      return fd;
    }
    // Saved at once, because later calls may overwrite errno.
    int code = errno;
    // The deadline is tested after an attempt, so a timeout of 0 still tries once. Errors other
    // than a refusal end the loop at once.
    if (code != ECONNREFUSED || std::chrono::steady_clock::now() >= deadline) {
      error = system_reason("cannot connect to " + where.text(), code);
      return {};
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace nt::hoststack
