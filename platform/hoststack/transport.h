// The platform's TCP transport driver: the bottom of every host stack. It has
// the same eleven-slot procedure table as any protocol driver, carries the
// bytes written to it over a connected TCP socket (PD_OPEN_PARAMS.ConnectionId)
// and hands what the socket gives up through DataReceive, in whatever pieces
// the socket gives. When the driver above answers a piece with
// STATUS_BUFFER_TOO_SMALL (a frame longer than it accepts), the stream's frame
// boundaries are lost: the transport closes the connection and indicates the
// close upward instead of reading further.
#pragma once

#include <cstddef>

#include <hostpd.h>

namespace nt::hoststack {

// Creates the transport's procedure table and instance in the load record.
NTSTATUS TransportLoad(PPD_LOAD_RECORD record);
NTSTATUS TransportUnload(PPD_LOAD_RECORD record);

// What a transport's connection has brought in so far: the number of bytes
// and the last two of them (whether the stream ended between two frames shows
// in its end).
struct TransportInput {
  unsigned long long bytes = 0;
  BYTE tail[2] = {0, 0};
};
TransportInput TransportInputSeen(const PD_LOAD_RECORD* record);

// Bytes gathered before the transport sends them on its own.
inline constexpr ULONG kTransportSendBuffer = 64 * 1024;
// Largest write gathered with others; a longer one goes out on its own.
inline constexpr ULONG kTransportLargestWrite = 65535 + 2;
// Largest piece read from the socket in one go.
inline constexpr ULONG kTransportReceiveBuffer = 64 * 1024;

// The transport's send block: the bytes written to it and not yet sent, with
// one output buffer lying at the block's end, so that a write coming down to
// the transport in that buffer is gathered without a copy. The host builds its
// outputs there while the buffer is in (not `out`) and the transport accepts
// writes; `header` bytes of headroom go in front of its Data for the drivers'
// prefixes. The buffer comes back through the transport's Write, or through
// the host's FreeOutput when a layer above gives it back unwritten. While it is
// out the transport gathers nothing else in the block (other writes go out
// directly), so its bytes stay where they are.
struct TransportSendBlock {
  static constexpr size_t kSize = kTransportSendBuffer + kTransportLargestWrite;
  BYTE* bytes = nullptr;  // kSize bytes
  size_t pending = 0;     // gathered and not yet sent
  PD_OUTPUT buffer{};
  PPD_OUTPUT handle = &buffer;  // what a write's parameter points to

  // The buffer at the end of the block with `header` bytes in front of Data and
  // the room set by set_room from Storage on; null when it cannot be had. The
  // answer is a pointer to the buffer's handle, the parameter of a write.
  PPD_OUTPUT* take(ULONG header) {
    if (static_cast<ptrdiff_t>(pending) > take_limit_) return nullptr;
    out_ = true;
    take_limit_ = -1;
    handle = &buffer;
    buffer.Storage = bytes + pending;
    buffer.Data = buffer.Storage + header;
    return &handle;
  }
  // Whether `output` is the block's buffer; takes it back when it is.
  bool give_back(const PD_OUTPUT* output) {
    if (output != &buffer) return false;
    set_out(false);
    return true;
  }
  // The buffer back while the block accepts writes (a shorter give_back).
  void returned_while_accepting() {
    out_ = false;
    take_limit_ = ready_limit_;
  }
  bool out() const { return out_; }
  bool accepting() const { return accepting_; }
  void set_out(bool out) {
    out_ = out;
    update();
  }
  // Open, neither closing nor closed.
  void set_accepting(bool accepting) {
    accepting_ = accepting;
    update();
  }
  // The bytes a taken buffer needs, headroom and trailer included.
  void set_room(size_t room) {
    ready_limit_ = room <= kSize ? static_cast<ptrdiff_t>(kSize - room) : -1;
    update();
  }

 private:
  void update() { take_limit_ = !out_ && accepting_ ? ready_limit_ : -1; }
  // The most `pending` can be for the buffer to be taken; -1 while it cannot be.
  ptrdiff_t take_limit_ = -1;
  // The same while the buffer is in and the block accepts writes.
  ptrdiff_t ready_limit_ = -1;
  bool out_ = false;
  bool accepting_ = false;
};
TransportSendBlock* TransportSendBlockOf(PPD_LOAD_RECORD record);

}  // namespace nt::hoststack
