/*
 * Carries a driver stack's output to a connected socket and its input back up, through procedures
 * that TransportLoad puts in a slot table. All of them work on one Transport instance per load
 * record. Write gathers bytes in the send block, which goes out when it reaches the threshold or
 * on Flush, Shutdown, Close or an output wait. Receive reads one piece and hands it to the upcall
 * block installed last. Open must come before any I/O, since it supplies the socket; once the
 * connection is dropped or closed, reads, writes and flushes answer
 * STATUS_CONNECTION_DISCONNECTED.
 */
#include "hoststack/transport.h"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include "sys/hoststack.h"

namespace nt::hoststack {
namespace {

struct Transport {
  UniqueFd socket;
  PD_CONFIG_BLOCK config{};
  std::vector<PD_UPCALLS> upcalls;  // installed blocks; the last one is current
  // Bytes written and not yet sent: one block with room for a full send
  // buffer and one more frame, so a write is one copy with no growth check.
  std::unique_ptr<BYTE[]> block_storage = std::make_unique<BYTE[]>(TransportSendBlock::kSize);
  // Must stay declared after block_storage: members are initialised in declaration order, and this
  // one takes that pointer.
  TransportSendBlock block = make_block(block_storage.get());
  std::vector<BYTE> input = std::vector<BYTE>(kTransportReceiveBuffer);
  TransportInput seen;
  bool open = false;
  bool closing = false;  // close pending: no more writes
  bool closed = false;   // the connection is gone

  // The block's handle points at its own buffer, so a copied block could carry a stale one; take()
  // sets it again before handing it out.
  static TransportSendBlock make_block(BYTE* bytes) {
    TransportSendBlock b;
    b.bytes = bytes;
    b.buffer.StorageSize = static_cast<ULONG>(TransportSendBlock::kSize);
    b.buffer.MaxByteCount = kTransportLargestWrite;
    return b;
  }
  // The three flags change together here so that the block's accepting state, on which take() and
  // the short path in Write rely, cannot fall out of step with them.
  void set_state(bool now_open, bool now_closing, bool now_closed) {
    open = now_open;
    closing = now_closing;
    closed = now_closed;
    block.set_accepting(open && !closing && !closed);
  }

  // The pointer leads into the vector, so it holds only until upcalls are next installed or
  // restored.
  const PD_UPCALLS* current() const { return upcalls.empty() ? nullptr : &upcalls.back(); }

  void give_back(PPD_OUTPUT buffer) {
    if (block.give_back(buffer)) return;
    if (const PD_UPCALLS* up = current(); up && up->FreeOutput) up->FreeOutput(up->Context, buffer);
  }

  // Drops the connection and tells the layers above, once.
  void drop() {
    if (closed) return;
    // Marked closed before the upcall below, so a CloseIndicate that calls back into the transport
    // finds it closed and cannot start a second drop.
    set_state(open, closing, true);
    if (socket) ::shutdown(socket.get(), SHUT_RDWR);
    socket.reset();
    block.pending = 0;
    if (const PD_UPCALLS* up = current(); up && up->CloseIndicate) up->CloseIndicate(up->Context);
  }

  // Loops because a send may take fewer bytes than offered. With length 100 and max_chunk 40 the
  // offers are 40, 40 and 20 if each is taken whole; 0 means no limit.
  [[gnu::noinline]] NTSTATUS send_bytes(const BYTE* bytes, size_t length, ULONG max_chunk) {
    size_t sent = 0;
    while (sent < length) {
      size_t chunk = length - sent;
      if (max_chunk) chunk = std::min<size_t>(chunk, max_chunk);
      // MSG_NOSIGNAL turns a write to a broken connection into an error return instead of a
      // SIGPIPE that could end the process.
      ssize_t n = ::send(socket.get(), bytes + sent, chunk, MSG_NOSIGNAL);
      if (n < 0) {
        if (errno == EINTR) continue;
        drop();
        return STATUS_CONNECTION_DISCONNECTED;
      }
      sent += static_cast<size_t>(n);
    }
    return STATUS_SUCCESS;
  }

  [[gnu::noinline]] NTSTATUS send_pending(ULONG max_chunk) {
    NTSTATUS status = send_bytes(block.bytes, block.pending, max_chunk);
    // Emptied on failure too: the connection is gone by then, so the bytes are not kept for
    // another try. With nothing pending the send loop does not run and the result is success.
    block.pending = 0;
    return status;
  }
};

Transport* self(PVOID instance) { return static_cast<Transport*>(instance); }

NTSTATUS Open(PVOID instance, PVOID parameter) {
  Transport* t = self(instance);
  auto* params = static_cast<PPD_OPEN_PARAMS>(parameter);
  t->socket.reset(static_cast<int>(params->ConnectionId));
  if (params->Config) t->config = *params->Config;
  // Set after the copy, so the stored block carries the transport's class whatever the caller's
  // block said.
  t->config.DriverClass = PDCLASS_TRANSPORT;
  params->HeaderReserve = 0;
  params->TrailerReserve = 0;
  params->OutReserved = 0;
  t->set_state(true, false, false);
  t->seen = TransportInput{};
  return STATUS_SUCCESS;
}

NTSTATUS Close(PVOID instance, PVOID) {
  Transport* t = self(instance);
  // Last chance for gathered bytes, so it precedes the socket reset. The result is ignored; a
  // failing send has already indicated the close upward through drop().
  if (!t->closed && t->socket) t->send_pending(0);
  t->socket.reset();
  t->set_state(false, t->closing, true);
  return STATUS_SUCCESS;
}

NTSTATUS Flush(PVOID instance, PVOID parameter) {
  Transport* t = self(instance);
  if (t->closed) return STATUS_CONNECTION_DISCONNECTED;
  auto* params = static_cast<PPD_FLUSH_PARAMS>(parameter);
  return t->send_pending(params ? params->MaxChunk : 0);
}

NTSTATUS Receive(PVOID instance, PVOID parameter) {
  Transport* t = self(instance);
  auto* params = static_cast<PPD_RECEIVE_PARAMS>(parameter);
  params->BytesRead = 0;
  if (t->closed) return STATUS_CONNECTION_DISCONNECTED;
  // poll takes a signed int in which a negative value means no limit. 0xFFFFFFFF maps to -1 on
  // purpose; other large values are capped, so 0x80000000 becomes 0x7FFFFFFF rather than turning
  // negative.
  int timeout = params->TimeoutMs == 0xFFFFFFFFu ? -1 : static_cast<int>(std::min<ULONG>(params->TimeoutMs, 0x7FFFFFFF));
  size_t room = t->input.size();
  if (params->MaxBytes) room = std::min<size_t>(room, params->MaxBytes);
  // Data that is already there is taken at once; only an empty socket is
  // waited for, so a busy stream costs one system call per read.
  ssize_t n;
  do {
    n = ::recv(t->socket.get(), t->input.data(), room, MSG_DONTWAIT);
  } while (n < 0 && errno == EINTR);
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
    pollfd p{t->socket.get(), POLLIN, 0};
    int ready;
    do {
      ready = ::poll(&p, 1, timeout);
    } while (ready < 0 && errno == EINTR);
    if (ready == 0) return STATUS_TIMEOUT;
    do {
      n = ::recv(t->socket.get(), t->input.data(), room, 0);
    } while (n < 0 && errno == EINTR);
  }
  // room is at least 1, so zero can only mean end of stream. The caller sees success with
  // BytesRead 0 and learns of the close through CloseIndicate.
  if (n == 0) {
    t->drop();  // the peer finished: the end of the stream
    return STATUS_SUCCESS;
  }
  if (n < 0) {
    t->drop();
    return STATUS_CONNECTION_DISCONNECTED;
  }
  params->BytesRead = static_cast<ULONG>(n);
  t->seen.bytes += static_cast<unsigned long long>(n);
  if (n >= 2) {
    t->seen.tail[0] = t->input[static_cast<size_t>(n) - 2];
  } else {
    // A one-byte piece shifts the tail: after {A, B}, reading C gives {B, C}. This must run before
    // tail[1] is overwritten.
    t->seen.tail[0] = t->seen.tail[1];
  }
  t->seen.tail[1] = t->input[static_cast<size_t>(n) - 1];
  const PD_UPCALLS* up = t->current();
  if (!up || !up->DataReceive) return STATUS_SUCCESS;
  NTSTATUS status = up->DataReceive(up->Context, t->input.data(), static_cast<ULONG>(n));
  if (status == STATUS_BUFFER_TOO_SMALL) {
    t->drop();
    return status;
  }
  // Other failures from above are passed on without dropping the connection here.
  return status;
}

NTSTATUS Report(PVOID, PVOID) { return STATUS_SUCCESS; }

NTSTATUS Shutdown(PVOID instance, PVOID) {
  Transport* t = self(instance);
  if (t->closed) return STATUS_CONNECTION_DISCONNECTED;
  // Gathered bytes must leave before the sending side is shut. Only that side ends, so Receive can
  // still read what the peer sends.
  NTSTATUS status = t->send_pending(0);
  if (!NT_SUCCESS(status)) return status;
  ::shutdown(t->socket.get(), SHUT_WR);
  return STATUS_SUCCESS;
}

NTSTATUS QueryInformation(PVOID instance, PVOID parameter) {
  Transport* t = self(instance);
  auto* info = static_cast<PPD_INFO>(parameter);
  // The caller fills in DriverClass beforehand to name the driver it asks; class and length are
  // checked first, before the buffer is read as a config block.
  if (info->Class == PDINFO_CONFIG && info->Length == sizeof(PD_CONFIG_BLOCK) &&
      static_cast<PPD_CONFIG_BLOCK>(info->Buffer)->DriverClass == PDCLASS_TRANSPORT) {
    *static_cast<PPD_CONFIG_BLOCK>(info->Buffer) = t->config;
    return STATUS_SUCCESS;
  }
  return STATUS_NOT_SUPPORTED;
}

NTSTATUS SetInformation(PVOID instance, PVOID parameter) {
  Transport* t = self(instance);
  auto* info = static_cast<PPD_INFO>(parameter);
  switch (info->Class) {
    case PDINFO_SET_UPCALLS:
      if (!info->Buffer || info->Length < sizeof(PD_UPCALLS)) return STATUS_INVALID_PARAMETER;
      // The block is copied and hides the earlier ones until PDINFO_RESTORE_UPCALLS removes it.
      t->upcalls.push_back(*static_cast<const PD_UPCALLS*>(info->Buffer));
      return STATUS_SUCCESS;
    case PDINFO_RESTORE_UPCALLS:
      if (!t->upcalls.empty()) t->upcalls.pop_back();
      return STATUS_SUCCESS;
    case PDINFO_CLOSE_PENDING:
      // Stops new writes only; bytes already gathered can still be flushed and input still read.
      t->set_state(t->open, true, t->closed);
      return STATUS_SUCCESS;
    case PDINFO_WAIT_OUTPUT:
      return t->closed ? STATUS_CONNECTION_DISCONNECTED : t->send_pending(0);
    case 4:
    case PDINFO_ENABLE_FRAMING:
      return STATUS_SUCCESS;
    default:
      return STATUS_NOT_SUPPORTED;
  }
}

// A write other than the send block's buffer gathered where it lies.
[[gnu::noinline]] NTSTATUS WriteOther(Transport* t, PPD_OUTPUT buffer) {
  TransportSendBlock& block = t->block;
  if (t->closed || t->closing) {
    t->give_back(buffer);
    return STATUS_CONNECTION_DISCONNECTED;
  }
  if (buffer == &block.buffer) {
    // The block's buffer, moved by a layer above: gathered behind what is
    // pending when it still lies in the block.
    block.set_out(false);
    // The count is checked first, so kSize - ByteCount in the last test cannot wrap below zero.
    if (buffer->Data < block.bytes || buffer->ByteCount > TransportSendBlock::kSize - block.pending ||
        static_cast<size_t>(buffer->Data - block.bytes) > TransportSendBlock::kSize - buffer->ByteCount)
      return STATUS_INVALID_PARAMETER;
    // Source and target may overlap, hence memmove. If the buffer was taken at pending 100 and a
    // flush then emptied the block, its data moves from around offset 100 down to 0.
    std::memmove(block.bytes + block.pending, buffer->Data, buffer->ByteCount);
    block.pending += buffer->ByteCount;
    return block.pending >= kTransportSendBuffer ? t->send_pending(0) : STATUS_SUCCESS;
  }
  if (buffer->ByteCount > kTransportLargestWrite || block.out()) {
    // More than one frame can hold, or the send block's buffer is out and its
    // bytes must stay where they are: send what is gathered, then this buffer itself.
    NTSTATUS status = t->send_pending(0);
    // Earlier bytes go first to keep stream order; if they fail, the socket is gone and this
    // buffer is not tried.
    if (NT_SUCCESS(status)) {
      status = t->send_bytes(buffer->Data, buffer->ByteCount, 0);
    }
    t->give_back(buffer);
    return status;
  }
  // This fits without a check: pending is below 65536 between writes and ByteCount is at most
  // 65537, so the sum stays within kSize, 131073.
  std::memcpy(block.bytes + block.pending, buffer->Data, buffer->ByteCount);
  block.pending += buffer->ByteCount;
  t->give_back(buffer);
  if (block.pending >= kTransportSendBuffer) return t->send_pending(0);
  return STATUS_SUCCESS;
}

NTSTATUS Write(PVOID instance, PVOID parameter) {
  Transport* t = self(instance);
  PPD_OUTPUT buffer = *static_cast<PPD_OUTPUT*>(parameter);
  // With pending at 1000, take(12) puts Data at 1012. Prefixes of 12 bytes in all bring it back to
  // 1000 and the short path applies; 7 bytes leave it at 1005, and WriteOther moves it down by 5.
  TransportSendBlock& block = t->block;
  // Mostly the send block's buffer, built behind what is gathered: the drivers
  // above put their headers into its headroom, so it starts right at the end
  // and is gathered where it lies.
  if (buffer != &block.buffer || !block.accepting() || buffer->Data != block.bytes + block.pending ||
      buffer->ByteCount > TransportSendBlock::kSize - block.pending)
    return WriteOther(t, buffer);
  // The shorter return is valid because accepting() was just tested. Advancing pending is then all
  // it takes to gather the bytes.
  block.returned_while_accepting();
  block.pending += buffer->ByteCount;
  if (block.pending >= kTransportSendBuffer) return t->send_pending(0);
  return STATUS_SUCCESS;
}

}  // namespace

NTSTATUS TransportLoad(PPD_LOAD_RECORD record) {
  // Value-initialised, so slots 4 and 7, which are not filled below, stay null.
  auto procedures = std::make_unique<PD_PROCEDURES>();
  procedures->Slot[PD_SLOT_OPEN] = Open;
  procedures->Slot[PD_SLOT_CLOSE] = Close;
  procedures->Slot[PD_SLOT_FLUSH] = Flush;
  procedures->Slot[PD_SLOT_RECEIVE] = Receive;
  procedures->Slot[PD_SLOT_REPORT] = Report;
  procedures->Slot[PD_SLOT_SHUTDOWN] = Shutdown;
  procedures->Slot[PD_SLOT_QUERY_INFO] = QueryInformation;
  procedures->Slot[PD_SLOT_SET_INFO] = SetInformation;
  procedures->Slot[PD_SLOT_WRITE] = Write;
  auto transport = std::make_unique<Transport>();
  // Released only after both allocations succeeded, so a throwing one leaks nothing and leaves the
  // record untouched.
  record->Instance = transport.release();
  record->Procedures = procedures.release();
  return STATUS_SUCCESS;
}

TransportInput TransportInputSeen(const PD_LOAD_RECORD* record) {
  return record && record->Instance ? self(record->Instance)->seen : TransportInput{};
}

// The pointer is into the instance and ends with TransportUnload.
TransportSendBlock* TransportSendBlockOf(PPD_LOAD_RECORD record) {
  return record && record->Instance ? &self(record->Instance)->block : nullptr;
}

// Frees both objects on return. Gathered bytes are not sent here, so Close has to come first. The
// record itself must not be null.
NTSTATUS TransportUnload(PPD_LOAD_RECORD record) {
  std::unique_ptr<Transport> transport(self(record->Instance));
  std::unique_ptr<PD_PROCEDURES> procedures(record->Procedures);
  record->Instance = nullptr;
  record->Procedures = nullptr;
  return STATUS_SUCCESS;
}

}  // namespace nt::hoststack
