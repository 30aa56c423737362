// TCP endpoints for the host stack: an owned descriptor, ADDR:PORT parsing,
// listening, accepting and connecting (IPv4).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace nt::hoststack {

class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  ~UniqueFd() { reset(); }
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void reset(int fd = -1);

 private:
  int fd_ = -1;
};

struct Endpoint {
  std::string host;  // dotted IPv4 address or "localhost"
  uint16_t port = 0;
  std::string text() const { return host + ":" + std::to_string(port); }
};

// "ADDR:PORT"; false with a reason in `error` when it is not one.
bool parse_endpoint(std::string_view text, Endpoint& out, std::string& error);

// Each returns an invalid descriptor and sets `error` (with the system's reason) on failure.
UniqueFd listen_on(const Endpoint& where, std::string& error);
uint16_t local_port(int fd);
UniqueFd accept_one(int listener, int timeout_ms, std::string& peer, std::string& error);
UniqueFd connect_to(const Endpoint& where, int timeout_ms, std::string& error);

}  // namespace nt::hoststack
