// The host protocol stack for the machine tools (pdstack), the driver's tests,
// benches and fuzzers (not for deliverables: pktdelim sees only <hostpd.h>):
// driver modules loaded from shared objects, TCP endpoints, the stack of one
// connection, and the host runtime's count of live blocks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <hostpd.h>

#include "sys/unique_fd.h"

namespace nt::hoststack {

struct TransportSendBlock;

// ---- Driver modules ---------------------------------------------------------
// A protocol driver module loaded from a shared object: the handle and its
// PdLoad and PdUnload entry points. Unloads the object when it goes away.

class DriverModule {
 public:
  DriverModule() = default;
  ~DriverModule();
  DriverModule(DriverModule&& other) noexcept;
  DriverModule& operator=(DriverModule&& other) noexcept;
  DriverModule(const DriverModule&) = delete;
  DriverModule& operator=(const DriverModule&) = delete;

  // Loads `path`; false with a reason in `error` when it cannot be loaded or
  // lacks PdLoad or PdUnload.
  bool load(const std::filesystem::path& path, std::string& error);
  PD_LOAD_ROUTINE pd_load() const { return load_; }
  PD_LOAD_ROUTINE pd_unload() const { return unload_; }
  void* handle() const { return handle_; }

 private:
  void* handle_ = nullptr;
  PD_LOAD_ROUTINE load_ = nullptr;
  PD_LOAD_ROUTINE unload_ = nullptr;
};

// The driver module shipped with the programs: NT_PD_PATH, else pktdelim.so
// in the lib directory next to the program's bin directory.
std::filesystem::path default_driver_path();

// ---- TCP endpoints ----------------------------------------------------------
// ADDR:PORT parsing, listening, accepting and connecting (IPv4 and IPv6),
// each returning an owned descriptor. A host name is resolved once per
// listen_on or connect_to; the first of its addresses that works is used.

struct Endpoint {
  std::string host;  // an IPv4 or IPv6 address (without brackets) or a host name
  uint16_t port = 0;
  std::string text() const;  // "host:port", "[v6]:port"
};

// "ADDR:PORT" with ADDR an IPv4 address, a host name or [an IPv6 address];
// false with a reason in `error` when it is not one.
bool parse_endpoint(std::string_view text, Endpoint& out, std::string& error);

// Each returns an invalid descriptor and sets `error` (with the system's reason) on failure.
UniqueFd listen_on(const Endpoint& where, std::string& error);
uint16_t local_port(int fd);
UniqueFd accept_one(int listener, int timeout_ms, std::string& peer, std::string& error);
UniqueFd connect_to(const Endpoint& where, int timeout_ms, std::string& error);

// ---- The stack of one connection --------------------------------------------
// The host protocol stack of one connection: the platform's TCP transport at
// the bottom, protocol driver modules chained above it through their load
// records, and the host's own upcalls on top. The stack opens the drivers from
// the bottom up with real open parameters, enables framing, hands output
// buffers with the headroom the drivers ask for down through the top driver's
// PdWrite, delivers what comes up through DataReceive to a handler, and closes
// and unloads everything from the top down.
//
// One thread drives a stack at a time, upcalls included.

struct StackOptions {
  std::vector<std::filesystem::path> drivers;  // bottom to top, above the transport
  ULONG max_frame = 65535;                     // longest frame payload accepted
  bool framing_allowed = true;                 // PD_HOST_CONFIG FramingAllowed
  bool enable_framing = true;                  // send PDINFO_ENABLE_FRAMING after opening
  ULONG stack_id = 1;
};

// "STATUS_NAME (0xXXXXXXXX)" for the statuses of the driver interface.
std::string status_text(NTSTATUS status);

class Stack {
 public:
  using FrameHandler = std::function<void(const BYTE* data, ULONG length)>;

  Stack();
  ~Stack();
  Stack(const Stack&) = delete;
  Stack& operator=(const Stack&) = delete;

  // Builds the stack on a connected socket. On failure everything loaded so far
  // is closed and unloaded again and `error` says what failed.
  NTSTATUS open(UniqueFd socket, const StackOptions& options, FrameHandler on_frame, std::string& error);

  // Sends one frame (at most 65535 bytes) through the top driver.
  NTSTATUS write(const void* data, size_t length, ULONG buf_flags = 0);
  // Pushes what the transport gathered; max_chunk limits each send (0: none).
  NTSTATUS flush(ULONG max_chunk = 0);
  // Waits up to timeout_ms for input and hands it up in pieces of at most
  // max_bytes (0: the transport's own). STATUS_CTX_CLOSE_PENDING once the
  // connection is closed.
  NTSTATUS receive(ULONG timeout_ms, ULONG max_bytes = 0, ULONG* bytes_read = nullptr);
  // After the connection closed: the bytes of a frame the stream ended inside
  // of, 0 when it ended between two frames. A last frame of length 0, which
  // the framing hands up only once a byte follows it, is delivered here.
  unsigned long long finish_stream();
  // Sends what is pending and ends the outgoing stream.
  NTSTATUS shutdown();
  // Any procedure of the top driver.
  NTSTATUS call(ULONG slot, PVOID parameter);
  // Closes and unloads every driver (also done by the destructor).
  void close();

  bool is_open() const { return opened_; }
  bool closed() const { return close_indicated_; }
  ULONG header_reserve() const { return header_reserve_; }
  ULONG trailer_reserve() const { return trailer_reserve_; }
  PD_HOST_CONFIG& host_config() { return host_config_; }
  unsigned long long frames_received() const { return frames_received_; }

 private:
  struct Layer;
  struct Buffer;

  PPD_OUTPUT take_buffer();
  NTSTATUS write_pooled(const void* data, size_t length, ULONG buf_flags);
  static NTSTATUS up_alloc_output(PVOID context, ULONG bytes, ULONG flags, PPD_OUTPUT* output);
  static NTSTATUS up_free_output(PVOID context, PPD_OUTPUT output);
  static NTSTATUS up_relay(PVOID context, ULONG_PTR argument);
  static NTSTATUS up_data_receive(PVOID context, PBYTE data, ULONG length);
  static NTSTATUS up_close_indicate(PVOID context);

  std::vector<std::unique_ptr<Layer>> layers_;  // bottom (transport) first
  TransportSendBlock* send_block_ = nullptr;  // the transport's, while open
  PD_LOAD_RECORD* top_ = nullptr;             // the top driver's record, while open
  std::vector<std::unique_ptr<Buffer>> buffers_;
  std::vector<PPD_OUTPUT> free_;
  PD_HOST_CONFIG host_config_{};
  PD_UPCALLS upcalls_{};
  FrameHandler on_frame_;
  ULONG header_reserve_ = 0;
  ULONG trailer_reserve_ = 0;
  ULONG writes_ = 0;
  bool opened_ = false;
  bool upcalls_installed_ = false;
  bool close_indicated_ = false;
  bool framing_ = false;
  unsigned long long frames_received_ = 0;
  unsigned long long payload_received_ = 0;
};

}  // namespace nt::hoststack

namespace nt::hostrt {

// The host runtime library (MemoryAllocate, MemoryFree) as the host sees it:
// the blocks handed out by MemoryAllocate and not yet given back.
long live_blocks();

}  // namespace nt::hostrt
