/*
 * Turns ADDR:PORT text into endpoints and endpoints into connected or listening TCP sockets, for
 * IPv4 and IPv6 alike. Text is parsed into a host and port, the host is resolved to a list of
 * addresses, and listening and connecting walk that list until one works. Descriptors travel in
 * UniqueFd, so a failed attempt closes its socket on the way to the next. Failures come back as an
 * empty descriptor or false, with a readable reason in `error`. Accepted and connected sockets
 * both get the same tuning before they are handed over.
 */
#include "sys/hoststack.h"

#include <arpa/inet.h>
#include <netdb.h>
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

// The addresses of an endpoint, resolved once (getaddrinfo: a literal
// without asking anyone, a name through the host's resolver), in the order
// the resolver prefers them.
struct Addresses {
  // Owned by this struct: the list is freed when the caller's Addresses leaves scope, so pointers
  // into it must not outlive that.
  addrinfo* list = nullptr;
  ~Addresses() {
    if (list) freeaddrinfo(list);
  }
};

bool resolve(const Endpoint& where, bool passive, Addresses& out, std::string& error) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  // The port is always passed as decimal digits, so no service name lookup is wanted.
  hints.ai_flags = AI_NUMERICSERV | (passive ? AI_PASSIVE : 0);
  std::string port = std::to_string(where.port);
  int rc = getaddrinfo(where.host.c_str(), port.c_str(), &hints, &out.list);
  if (rc != 0 || !out.list) {
    // For EAI_SYSTEM the real reason is in errno; other codes have their own text from
    // gai_strerror.
    error = "cannot resolve " + quoted(where.host, ": ") + (rc == EAI_SYSTEM ? std::strerror(errno) : gai_strerror(rc));
    return false;
  }
  return true;
}

// "a.b.c.d:port" or "[v6]:port" of a socket address.
std::string address_text(const sockaddr_storage& addr) {
  char text[INET6_ADDRSTRLEN] = "?";
  if (addr.ss_family == AF_INET6) {
    const auto& a = reinterpret_cast<const sockaddr_in6&>(addr);
    inet_ntop(AF_INET6, &a.sin6_addr, text, sizeof text);
    return "[" + std::string(text) + "]:" + std::to_string(ntohs(a.sin6_port));
  }
  const auto& a = reinterpret_cast<const sockaddr_in&>(addr);
  inet_ntop(AF_INET, &a.sin_addr, text, sizeof text);
  return std::string(text) + ":" + std::to_string(ntohs(a.sin_port));
}

std::string system_reason(const std::string& what, int code) { return what + ": " + std::strerror(code); }

// Turns off the delay that holds back small segments until earlier data is acknowledged. The
// result is ignored, since the connection works without it.
void tune(int fd) {
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

}  // namespace

// The reverse of parse_endpoint: a host with a colon in it is an IPv6 address and gets its
// brackets back, so "::1" with port 7000 reads "[::1]:7000".
std::string Endpoint::text() const {
  std::string port = ":" + std::to_string(this->port);
  return host.find(':') == std::string::npos ? host + port : "[" + host + "]" + port;
}

bool parse_endpoint(std::string_view text, Endpoint& out, std::string& error) {
  // The last colon separates the port, which leaves the colons of an IPv6 address in the host:
  // "[::1]:7000" splits into "[::1]" and "7000".
  size_t colon = text.rfind(':');
  if (colon == std::string_view::npos || colon == 0 || colon + 1 == text.size()) {
    error = quoted(text, " is not ADDR:PORT");
    return false;
  }
  std::string_view port = text.substr(colon + 1);
  unsigned value = 0;
  auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
  // The digits must fill the whole port text: "80x" stops early, "-1" does not parse as unsigned,
  // and 65536 is out of range. Port 0 passes, which lets a listener have one chosen for it.
  if (ec != std::errc() || end != port.data() + port.size() || value > 65535) {
    error = quoted(port, " is not a port number (0 to 65535)");
    return false;
  }
  std::string_view host = text.substr(0, colon);
  if (host.front() == '[') {
    // An IPv6 address in brackets, as in URLs: [::1]:7000.
    in6_addr v6;
    // inet_pton needs a terminated string, hence the copy. The size test keeps a lone "[" from
    // wrapping size - 2 around.
    std::string inside(host.substr(1, host.size() >= 2 ? host.size() - 2 : 0));
    if (host.size() < 3 || host.back() != ']' || inet_pton(AF_INET6, inside.c_str(), &v6) != 1) {
      error = quoted(host, " is not an IPv6 address in brackets");
      return false;
    }
    host = host.substr(1, host.size() - 2);
  } else if (host.find_first_of(":[]") != std::string_view::npos) {
    error = quoted(text, " is not ADDR:PORT (an IPv6 address goes in brackets: [::1]:PORT)");
    return false;
  }
  // `out` is written only here, so a refused text leaves the caller's endpoint as it was.
  out = Endpoint{std::string(host), static_cast<uint16_t>(value)};
  return true;
}

UniqueFd listen_on(const Endpoint& where, std::string& error) {
  Addresses addresses;
  if (!resolve(where, true, addresses, error)) return {};
  // The first address that can be bound.
  int code = 0;
  for (addrinfo* a = addresses.list; a; a = a->ai_next) {
    UniqueFd fd(::socket(a->ai_family, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd) {
      code = errno;
      continue;
    }
    int one = 1;
    // Lets a restarted listener bind its port while old connections on it still linger in
    // TIME_WAIT.
    setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    // A listener serving many clients at once must not turn a burst of them away.
    if (::bind(fd.get(), a->ai_addr, a->ai_addrlen) == 0 && ::listen(fd.get(), SOMAXCONN) == 0) return fd;
    // Saved before fd goes out of scope, as closing it may change errno. If no address works, the
    // last failure is the one reported.
    code = errno;
  }
  error = system_reason("cannot listen on " + where.text(), code);
  return {};
}

// Tells which port the system chose when the socket was bound to port 0; returns 0 if the socket's
// address cannot be read.
uint16_t local_port(int fd) {
  sockaddr_storage addr{};
  socklen_t len = sizeof addr;
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) return 0;
  if (addr.ss_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6&>(addr).sin6_port);
  return ntohs(reinterpret_cast<const sockaddr_in&>(addr).sin_port);
}

UniqueFd accept_one(int listener, int timeout_ms, std::string& peer, std::string& error) {
  pollfd p{listener, POLLIN, 0};
  int ready;
  do {
    // An interrupted poll starts again with the full timeout, so signals can stretch the wait. A
    // negative timeout waits without limit.
    ready = ::poll(&p, 1, timeout_ms);
  } while (ready < 0 && errno == EINTR);
  if (ready == 0) {
    error = "no connection within " + std::to_string(timeout_ms) + " ms";
    return {};
  }
  sockaddr_storage addr{};
  socklen_t len = sizeof addr;
  UniqueFd fd(::accept4(listener, reinterpret_cast<sockaddr*>(&addr), &len, SOCK_CLOEXEC));
  if (!fd) {
    error = system_reason("cannot accept a connection", errno);
    return {};
  }
  // `peer` is set only for an accepted connection.
  peer = address_text(addr);
  tune(fd.get());
  return fd;
}

UniqueFd connect_to(const Endpoint& where, int timeout_ms, std::string& error) {
  Addresses addresses;
  if (!resolve(where, false, addresses, error)) return {};
  // The first address that connects is used. A listener started a moment ago
  // may not be there yet: while every address refuses, try again until the timeout.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    int code = ECONNREFUSED;
    for (addrinfo* a = addresses.list; a; a = a->ai_next) {
      // Every attempt gets a fresh socket, because the state of one whose connect failed is
      // unspecified.
      UniqueFd fd(::socket(a->ai_family, SOCK_STREAM | SOCK_CLOEXEC, 0));
      if (!fd) {
        error = system_reason("cannot create a socket", errno);
        return {};
      }
      if (::connect(fd.get(), a->ai_addr, a->ai_addrlen) == 0) {
        tune(fd.get());
        return fd;
      }
      // A refusal of one address leaves the reason of another standing.
      if (errno != ECONNREFUSED || code == ECONNREFUSED) code = errno;
    }
    // One refused and one unreachable address give the unreachable one's code, in either order,
    // and that ends the loop at once. The deadline is looked at after a pass, so even a timeout of
    // 0 tries each address once.
    if (code != ECONNREFUSED || std::chrono::steady_clock::now() >= deadline) {
      error = system_reason("cannot connect to " + where.text(), code);
      return {};
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace nt::hoststack
