// TCP endpoints for the host stack: ADDR:PORT parsing, listening, accepting
// and connecting (IPv4), each returning an owned descriptor.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/unique_fd.h"

namespace nt::hoststack {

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
