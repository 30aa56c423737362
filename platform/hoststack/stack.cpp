/*
 * Builds a stack of protocol drivers over a connected TCP socket and moves frames through it. The
 * transport sits at the bottom and each driver is linked on top of the previous one; writes and
 * control calls enter at the top layer's procedure table, and received frames come back through
 * the upcall block to the frame handler. Opening loads all layers, opens them from the bottom up
 * to learn how much room each needs around a payload, and only then installs the upcalls. Closing
 * undoes whatever part of that was reached, from the top down. Output buffers come from the
 * transport's send block or, failing that, from a pool kept here.
 */
#include "sys/hoststack.h"

#include <cstdio>
#include <cstring>

#include "hoststack/transport.h"

namespace nt::hoststack {

// Largest payload a 16-bit length prefix can describe; every buffer holds one.
constexpr ULONG kMaxPayload = 65535;
// The little-endian length in front of every frame on the wire.
constexpr ULONG kPrefixBytes = 2;

// One level of the stack. Neighbours and drivers hold pointers to `record`, and record.Name points
// into `name`, so a Layer is allocated on its own and must not move once loaded.
struct Stack::Layer {
  PD_LOAD_RECORD record{};
  DriverModule module;  // empty for the transport
  PD_CONFIG_BLOCK config{};
  std::string name;
  // `loaded` and `opened` record how far open() got with this layer, so that close() undoes
  // exactly that much.
  bool loaded = false;
  bool opened = false;
  bool transport = false;
};

// A pooled output buffer: `output` is what drivers see, and its Storage points into `storage`.
// buffers_ owns these objects, while free_ only lists the idle ones.
struct Stack::Buffer {
  PD_OUTPUT output{};
  std::unique_ptr<BYTE[]> storage;
};

// A listed status gives its name and value, such as "STATUS_NO_MEMORY (0xC0000017)"; another gives
// "status " and the eight hex digits.
std::string status_text(NTSTATUS status) {
  static const struct {
    NTSTATUS status;
    const char* name;
  } names[] = {
      {STATUS_SUCCESS, "STATUS_SUCCESS"},
      {STATUS_TIMEOUT, "STATUS_TIMEOUT"},
      {STATUS_INVALID_PARAMETER, "STATUS_INVALID_PARAMETER"},
      {STATUS_NO_SUCH_DEVICE, "STATUS_NO_SUCH_DEVICE"},
      {STATUS_NO_MEMORY, "STATUS_NO_MEMORY"},
      {STATUS_BUFFER_TOO_SMALL, "STATUS_BUFFER_TOO_SMALL"},
      {STATUS_NOT_SUPPORTED, "STATUS_NOT_SUPPORTED"},
      {STATUS_CANT_WAIT, "STATUS_CANT_WAIT"},
      {STATUS_INVALID_BUFFER_SIZE, "STATUS_INVALID_BUFFER_SIZE"},
      {STATUS_CONNECTION_DISCONNECTED, "STATUS_CONNECTION_DISCONNECTED"},
      {STATUS_CTX_CLOSE_PENDING, "STATUS_CTX_CLOSE_PENDING"},
  };
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%08X", static_cast<unsigned>(status));
  for (const auto& n : names)
    if (n.status == status) return std::string(n.name) + " (" + hex + ")";
  return std::string("status ") + hex;
}

Stack::Stack() {
  // Context leads the static upcalls back to this object, so a Stack must keep its address while
  // drivers hold the block.
  upcalls_.Context = this;
  upcalls_.AllocOutput = up_alloc_output;
  upcalls_.FreeOutput = up_free_output;
  upcalls_.RelayProc = up_relay;
  upcalls_.DataReceive = up_data_receive;
  upcalls_.CloseIndicate = up_close_indicate;
}

Stack::~Stack() { close(); }

NTSTATUS Stack::open(UniqueFd socket, const StackOptions& options, FrameHandler on_frame, std::string& error) {
  // Opening an open stack first tears the old one down; the counters and reserves below then start
  // from zero.
  close();
  on_frame_ = std::move(on_frame);
  close_indicated_ = false;
  framing_ = false;
  frames_received_ = payload_received_ = 0;
  header_reserve_ = trailer_reserve_ = 0;
  host_config_ = PD_HOST_CONFIG{};
  if (options.framing_allowed) host_config_.Flags |= PD_HOST_FRAMING_ALLOWED;

  // `what` is taken by value, so a message built from layer->name is complete before close()
  // destroys the layers.
  auto fail = [&](NTSTATUS status, std::string what) {
    error = std::move(what);
    close();
    return status;
  };

  // Load: the transport first, then each driver on top of the one before.
  auto bottom = std::make_unique<Layer>();
  bottom->transport = true;
  bottom->name = "TCP transport";
  bottom->record.Name = "tcp";
  bottom->record.HostContext = this;
  bottom->config.DriverClass = PDCLASS_TRANSPORT;
  NTSTATUS status = TransportLoad(&bottom->record);
  if (!NT_SUCCESS(status)) return fail(status, "cannot load the TCP transport: " + status_text(status));
  bottom->loaded = true;
  layers_.push_back(std::move(bottom));
  for (const auto& path : options.drivers) {
    auto layer = std::make_unique<Layer>();
    layer->name = path.filename().string();
    if (!layer->module.load(path, error)) return fail(STATUS_NO_SUCH_DEVICE, error);
    layer->record.Module = layer->module.handle();
    layer->record.Name = layer->name.c_str();
    layer->record.HostContext = this;
    layer->record.Lower = &layers_.back()->record;
    layer->config.DriverClass = PDCLASS_FRAME;
    // The link to the layer below is already in place when PdLoad runs. The link back up is made
    // only after it succeeds, so a driver that fails to load is never reachable from the layer
    // beneath.
    status = layer->module.pd_load()(&layer->record);
    if (!NT_SUCCESS(status)) return fail(status, "cannot load " + layer->name + ": " + status_text(status));
    layer->loaded = true;
    layers_.back()->record.Upper = &layer->record;
    layers_.push_back(std::move(layer));
  }

  // Open from the bottom up; each driver says how much room it needs around output data.
  int fd = socket.release();
  for (auto& layer : layers_) {
    PD_OPEN_PARAMS params{};
    params.StackId = options.stack_id;
    params.ConnectionId = static_cast<ULONG>(fd);
    params.HostConfig = &host_config_;
    params.MaxFrame = options.max_frame;
    params.Timeout = 60000;
    params.CloseIndicate = up_close_indicate;
    params.Config = &layer->config;
    status = layer->record.Procedures->Slot[PD_SLOT_OPEN](layer->record.Instance, &params);
    if (!NT_SUCCESS(status)) {
      // Only a transport that failed to open leaves the descriptor to be closed here; when a later
      // driver fails, the transport is already open and close() takes it down.
      if (layer->transport) UniqueFd(fd).reset();
      return fail(status, "cannot open " + layer->name + ": " + status_text(status));
    }
    layer->opened = true;
    // Each layer's wish is added up, so the payload starts behind the headers of all of them
    // together.
    header_reserve_ += params.HeaderReserve;
    trailer_reserve_ += params.TrailerReserve;
  }
  send_block_ = TransportSendBlockOf(&layers_.front()->record);
  // The room can be set only now that every layer has reported. With reserves of 2 and 0 it is 2 +
  // 65535 = 65537 bytes.
  send_block_->set_room(header_reserve_ + kMaxPayload + trailer_reserve_);
  top_ = &layers_.back()->record;
  opened_ = true;

  PD_INFO info{PDINFO_SET_UPCALLS, &upcalls_, sizeof(PD_UPCALLS)};
  status = call(PD_SLOT_SET_INFO, &info);
  if (!NT_SUCCESS(status)) return fail(status, "cannot install the host's upcalls: " + status_text(status));
  upcalls_installed_ = true;
  if (options.enable_framing) {
    PD_INFO framing{PDINFO_ENABLE_FRAMING, nullptr, 0};
    status = call(PD_SLOT_SET_INFO, &framing);
    if (!NT_SUCCESS(status)) return fail(status, "cannot enable framing: " + status_text(status));
    // Remembers whether prefixes really are on the wire: framing must be requested, allowed, and
    // have a driver to do it. finish_stream() relies on this.
    framing_ = options.framing_allowed && !options.drivers.empty();
  }
  return STATUS_SUCCESS;
}

// Hands a request to the top layer, which may pass it further down. An empty slot gives
// STATUS_NOT_SUPPORTED; `slot` indexes the table directly, so it must lie within it.
NTSTATUS Stack::call(ULONG slot, PVOID parameter) {
  if (layers_.empty()) return STATUS_NO_SUCH_DEVICE;
  PD_LOAD_RECORD& top = layers_.back()->record;
  PD_PROCEDURE procedure = top.Procedures->Slot[slot];
  if (!procedure) return STATUS_NOT_SUPPORTED;
  return procedure(top.Instance, parameter);
}

// Takes the buffer returned last, if any is idle, and allocates only when none is. Data, counts
// and flags are left for the caller to set.
PPD_OUTPUT Stack::take_buffer() {
  if (!free_.empty()) {
    PPD_OUTPUT b = free_.back();
    free_.pop_back();
    return b;
  }
  auto buffer = std::make_unique<Buffer>();
  ULONG size = header_reserve_ + kMaxPayload + trailer_reserve_;
  buffer->storage = std::make_unique<BYTE[]>(size);
  buffer->output.Storage = buffer->storage.get();
  buffer->output.StorageSize = size;
  buffer->output.Pool = this;
  PPD_OUTPUT b = &buffer->output;
  buffers_.push_back(std::move(buffer));
  return b;
}

namespace {

// The payload into its buffer: short ones, the most frequent, with a few
// overlapping fixed-size moves in place of a library call.
inline void copy_payload(BYTE* to, const BYTE* from, size_t length) {
  // For 40 bytes the four moves cover 0-15, 24-39, 16-31 and 8-23, which together is everything.
  // For 20 bytes the first two, 0-15 and 4-19, are enough. No move reaches past `length` on either
  // side.
  if (length >= 16 && length <= 64) {
    std::memcpy(to, from, 16);
    std::memcpy(to + length - 16, from + length - 16, 16);
    if (length > 32) {
      std::memcpy(to + 16, from + 16, 16);
      std::memcpy(to + length - 32, from + length - 32, 16);
    }
  } else if (length) {
    // A length of zero skips the call, so an empty payload may come with a null pointer.
    std::memcpy(to, from, length);
  }
}

}  // namespace

NTSTATUS Stack::write(const void* data, size_t length, ULONG buf_flags) {
  // Mostly the buffer lies in the transport's send block, where the frame is
  // then gathered as it is: the payload's one copy is the one into it.
  PPD_OUTPUT* handle = opened_ && length <= kMaxPayload ? send_block_->take(header_reserve_) : nullptr;
  PD_PROCEDURE procedure = handle ? top_->Procedures->Slot[PD_SLOT_WRITE] : nullptr;
  if (!procedure) {
    // Puts the unused buffer back, then lets write_pooled() handle the case: it also repeats the
    // checks and picks the status for a closed stack, an oversize payload or a missing write slot.
    if (handle) send_block_->give_back(*handle);
    return write_pooled(data, length, buf_flags);
  }
  PPD_OUTPUT b = *handle;
  b->MaxByteCount = kMaxPayload;
  b->ByteCount = static_cast<ULONG>(length);
  b->BufFlags = buf_flags;
  // Both write paths count in writes_, so sequence numbers keep rising whichever buffer a frame
  // uses.
  b->Sequence = ++writes_;
  copy_payload(b->Data, static_cast<const BYTE*>(data), length);
  // The buffer now belongs to the drivers and comes back through up_free_output(), so it is not
  // touched after this call.
  return procedure(top_->Instance, handle);
}

NTSTATUS Stack::write_pooled(const void* data, size_t length, ULONG buf_flags) {
  if (!opened_) return STATUS_NO_SUCH_DEVICE;
  if (length > kMaxPayload) return STATUS_INVALID_PARAMETER;
  PD_PROCEDURE procedure = top_->Procedures->Slot[PD_SLOT_WRITE];
  if (!procedure) return STATUS_NOT_SUPPORTED;
  PPD_OUTPUT b = take_buffer();
  // Leaves the headroom free in front, so drivers can put their headers there without moving the
  // payload.
  b->Data = b->Storage + header_reserve_;
  b->MaxByteCount = kMaxPayload;
  b->ByteCount = static_cast<ULONG>(length);
  b->BufFlags = buf_flags;
  b->Sequence = ++writes_;
  copy_payload(b->Data, static_cast<const BYTE*>(data), length);
  PPD_OUTPUT handed = b;
  return procedure(top_->Instance, &handed);
}

NTSTATUS Stack::flush(ULONG max_chunk) {
  if (!opened_) return STATUS_NO_SUCH_DEVICE;
  PD_FLUSH_PARAMS params{max_chunk};
  return call(PD_SLOT_FLUSH, &params);
}

NTSTATUS Stack::receive(ULONG timeout_ms, ULONG max_bytes, ULONG* bytes_read) {
  if (!opened_) return STATUS_NO_SUCH_DEVICE;
  PD_RECEIVE_PARAMS params{timeout_ms, max_bytes, 0};
  NTSTATUS status = call(PD_SLOT_RECEIVE, &params);
  // The count is stored whatever the status. Payloads do not come back here; they go to on_frame_.
  if (bytes_read) *bytes_read = params.BytesRead;
  return status;
}

// Accounts for the bytes left after the last delivered frame and returns how many belong to an
// incomplete one. A trailing empty frame consists of its prefix alone, and is delivered here.
unsigned long long Stack::finish_stream() {
  if (!framing_ || layers_.empty()) return 0;
  TransportInput input = TransportInputSeen(&layers_.front()->record);
  // Two frames of 5 and 3 bytes account for 8 + 2 * 2 = 12 bytes. With 13 seen the result is 1;
  // with 14 seen and two zero bytes at the end, an empty frame is delivered and the result is 0.
  unsigned long long framed = payload_received_ + frames_received_ * kPrefixBytes;
  unsigned long long rest = input.bytes > framed ? input.bytes - framed : 0;
  if (rest == kPrefixBytes && input.tail[0] == 0 && input.tail[1] == 0) {
    static const BYTE nothing = 0;
    // Counting the frame makes a second call find nothing left, so it is not delivered twice.
    ++frames_received_;
    if (on_frame_) on_frame_(&nothing, 0);
    return 0;
  }
  return rest;
}

NTSTATUS Stack::shutdown() {
  if (!opened_) return STATUS_NO_SUCH_DEVICE;
  return call(PD_SLOT_SHUTDOWN, nullptr);
}

// Works on a stack opened fully, partly or not at all, and may be repeated, since each step clears
// its own mark.
void Stack::close() {
  if (upcalls_installed_) {
    PD_INFO restore{PDINFO_RESTORE_UPCALLS, nullptr, 0};
    // Goes through the top layer, so it has to happen before that layer is closed.
    call(PD_SLOT_SET_INFO, &restore);
    upcalls_installed_ = false;
  }
  for (auto it = layers_.rbegin(); it != layers_.rend(); ++it) {
    Layer& layer = **it;
    if (!layer.opened) continue;
    ULONG close_param = 0;
    layer.record.Procedures->Slot[PD_SLOT_CLOSE](layer.record.Instance, &close_param);
    layer.opened = false;
  }
  // A second pass, so that no layer is unloaded while one above it is still open and may call
  // down.
  for (auto it = layers_.rbegin(); it != layers_.rend(); ++it) {
    Layer& layer = **it;
    if (!layer.loaded) continue;
    if (layer.transport)
      TransportUnload(&layer.record);
    else
      layer.module.pd_unload()(&layer.record);
    layer.loaded = false;
  }
  // Kept until the layers are closed and unloaded, because up_free_output() consults it when a
  // driver hands buffers back.
  send_block_ = nullptr;
  top_ = nullptr;
  layers_.clear();  // unloads the modules, top first
  // The report block is released with MemoryFree to keep the count of live blocks even; clearing
  // the pointer stops the next close() from freeing it again.
  if (host_config_.Report) {
    MemoryFree(host_config_.Report);
    host_config_.Report = nullptr;
  }
  opened_ = false;
}

// The requested size is only checked against the limit: the buffer handed out has room for a full
// payload behind the headroom.
NTSTATUS Stack::up_alloc_output(PVOID context, ULONG bytes, ULONG, PPD_OUTPUT* output) {
  auto* stack = static_cast<Stack*>(context);
  if (bytes > kMaxPayload) return STATUS_INVALID_PARAMETER;
  PPD_OUTPUT b = stack->take_buffer();
  b->Data = b->Storage + stack->header_reserve_;
  b->MaxByteCount = kMaxPayload;
  b->ByteCount = 0;
  b->BufFlags = 0;
  *output = b;
  return STATUS_SUCCESS;
}

NTSTATUS Stack::up_free_output(PVOID context, PPD_OUTPUT output) {
  auto* stack = static_cast<Stack*>(context);
  if (!output) return STATUS_SUCCESS;
  // The send block gets the first say. A buffer it does not take back is a pooled one and joins
  // the free list.
  if (!stack->send_block_ || !stack->send_block_->give_back(output)) stack->free_.push_back(output);
  return STATUS_SUCCESS;
}

NTSTATUS Stack::up_relay(PVOID, ULONG_PTR) { return STATUS_SUCCESS; }

NTSTATUS Stack::up_data_receive(PVOID context, PBYTE data, ULONG length) {
  auto* stack = static_cast<Stack*>(context);
  ++stack->frames_received_;
  // Counts payload without prefixes; finish_stream() adds those from the number of frames.
  stack->payload_received_ += length;
  if (stack->on_frame_) stack->on_frame_(data, length);
  return STATUS_SUCCESS;
}

// Only raises a flag. Closing here would destroy the very driver that is making the call.
NTSTATUS Stack::up_close_indicate(PVOID context) {
  // Until the host's block is installed the drivers call this with no context.
  if (context) static_cast<Stack*>(context)->close_indicated_ = true;
  return STATUS_SUCCESS;
}

}  // namespace nt::hoststack
