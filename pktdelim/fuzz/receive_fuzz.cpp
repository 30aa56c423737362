// Input: two bytes of MaxFrame, then operations. An operation byte n < 0xF0
// feeds the next n bytes (or what is left) as one input; 0xF0 switches the
// host's FramingAllowed bit; 0xF1 switches framing with class 11 / a new open.
// Every indication upward is compared with a byte-at-a-time model.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "pktdelim.h"

namespace {

// Plays the driver underneath. The procedures registered with it end up in up, and the main loop
// pushes its input through them.
struct Lower {
  PD_PROCEDURES table{};
  PD_LOAD_RECORD record{};
  PD_UPCALLS up{};
};

NTSTATUS LowerSetInformation(PVOID instance, PVOID parameter) {
  auto* lower = static_cast<Lower*>(instance);
  auto* info = static_cast<PPD_INFO>(parameter);
  // Keeps a copy of the block, so a later registration simply replaces it. Other classes are
  // accepted and ignored.
  if (info->Class == PDINFO_SET_UPCALLS) lower->up = *static_cast<PPD_UPCALLS>(info->Buffer);
  return STATUS_SUCCESS;
}

// Rebuilds frames from a two-byte little-endian length and that many bytes. State 0 awaits the low
// byte, 1 the high byte and 2 the payload, and it carries over between inputs: 03 00 41 42 and
// then 43 yield one frame, 41 42 43.
struct Model {
  ULONG max_frame = 0;
  int state = 0;
  ULONG length = 0;
  std::string gathered;
  std::vector<std::string> expected;

  NTSTATUS feed(const uint8_t* p, size_t n) {
    for (size_t i = 0; i < n;) {
      if (state == 0) {
        length = p[i++];
        state = 1;
      } else if (state == 1) {
        length |= static_cast<ULONG>(p[i++]) << 8;
        // An oversized length discards the rest of this input, and the next input starts with a
        // new header. With a maximum of 2, the input 03 00 41 fails before 41 is looked at.
        if (length > max_frame) {
          state = 0;
          return STATUS_BUFFER_TOO_SMALL;
        }
        state = 2;
        gathered.clear();
      } else {
        // For a length of 0 this takes nothing and completes an empty frame at once, but only if
        // bytes follow the header; otherwise the frame waits for the next input that has some.
        size_t take = std::min<size_t>(length - gathered.size(), n - i);
        gathered.append(reinterpret_cast<const char*>(p + i), take);
        i += take;
        if (gathered.size() == length) {
          expected.push_back(gathered);
          state = 0;
        }
      }
    }
    return STATUS_SUCCESS;
  }
};

struct Upper {
  std::vector<std::string> frames;
  ULONG max_frame = 0;
};

NTSTATUS UpperReceive(PVOID context, PBYTE data, ULONG length) {
  auto* upper = static_cast<Upper*>(context);
  // Copies the bytes, because they are compared only after the call has returned.
  upper->frames.emplace_back(reinterpret_cast<const char*>(data), length);
  return STATUS_SUCCESS;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  Lower lower;
  lower.table.Slot[PD_SLOT_SET_INFO] = LowerSetInformation;
  lower.record.Procedures = &lower.table;
  lower.record.Instance = &lower;
  PD_LOAD_RECORD record{};
  record.Lower = &lower.record;
  if (PdLoad(&record) != STATUS_SUCCESS) abort();

  PD_HOST_CONFIG host{};
  host.Flags = PD_HOST_FRAMING_ALLOWED;
  PD_CONFIG_BLOCK config{};
  PD_OPEN_PARAMS params{};
  params.HostConfig = &host;
  params.Config = &config;
  // The low byte comes first, so the limit ranges from 0 to 65535.
  params.MaxFrame = data[0] | (data[1] << 8);
  data += 2;
  size -= 2;
  PD_PROCEDURE* slot = record.Procedures->Slot;
  if (slot[PD_SLOT_OPEN](record.Instance, &params) != STATUS_SUCCESS) abort();
  Upper upper;
  PD_UPCALLS block{};
  block.Context = &upper;
  block.DataReceive = UpperReceive;
  PD_INFO info{PDINFO_SET_UPCALLS, &block, sizeof block};
  slot[PD_SLOT_SET_INFO](record.Instance, &info);
  PD_INFO framing{PDINFO_ENABLE_FRAMING, nullptr, 0};
  slot[PD_SLOT_SET_INFO](record.Instance, &framing);
  bool framing_on = true;

  Model model;
  model.max_frame = params.MaxFrame;
  while (size > 0) {
    uint8_t op = *data++;
    --size;
    if (op == 0xF0) {
      // The flag changes in the structure handed over at open, with no call to announce it; the
      // check after each input expects it to take effect at once.
      host.Flags ^= PD_HOST_FRAMING_ALLOWED;
      continue;
    }
    if (op == 0xF1) {
      // Close and open again: framing off and a fresh deframing state.
      PD_INFO restore{PDINFO_RESTORE_UPCALLS, nullptr, 0};
      slot[PD_SLOT_SET_INFO](record.Instance, &restore);
      slot[PD_SLOT_CLOSE](record.Instance, nullptr);
      if (slot[PD_SLOT_OPEN](record.Instance, &params) != STATUS_SUCCESS) abort();
      slot[PD_SLOT_SET_INFO](record.Instance, &info);
      framing_on = !framing_on;
      if (framing_on) slot[PD_SLOT_SET_INFO](record.Instance, &framing);
      // Model and recorded frames are emptied together, so that equal indexes keep meaning the
      // same frame. The host's flag stays as it was.
      model = Model();
      model.max_frame = params.MaxFrame;
      upper.frames.clear();
      continue;
    }
    // Values 0xF2 to 0xFF also arrive here and feed up to 242 to 255 bytes. A value of 0 makes an
    // empty input.
    size_t n = std::min<size_t>(op, size);
    // A private copy, so reads past the input are caught.
    std::vector<uint8_t> piece(data, data + n);
    data += n;
    size -= n;
    size_t before = upper.frames.size();
    NTSTATUS status = lower.up.DataReceive(lower.up.Context, piece.data(), static_cast<ULONG>(piece.size()));
    if (framing_on && (host.Flags & PD_HOST_FRAMING_ALLOWED)) {
      // The model sees the input only while framing is in force, so a half-gathered frame must
      // survive a spell with the flag off.
      if (status != model.feed(piece.data(), piece.size())) abort();
      if (upper.frames.size() != model.expected.size()) abort();
      for (size_t i = before; i < upper.frames.size(); ++i)
        if (upper.frames[i] != model.expected[i] || upper.frames[i].size() > params.MaxFrame) abort();
    } else {
      // Without framing each input, even an empty one, must come up unchanged as exactly one
      // indication.
      if (status != STATUS_SUCCESS || upper.frames.size() != before + 1) abort();
      if (upper.frames.back() != std::string(piece.begin(), piece.end())) abort();
      // Recorded in the model as well, or the counts and indexes would no longer agree once
      // framing is back.
      model.expected.push_back(upper.frames.back());
    }
  }
  PD_INFO restore{PDINFO_RESTORE_UPCALLS, nullptr, 0};
  slot[PD_SLOT_SET_INFO](record.Instance, &restore);
  slot[PD_SLOT_CLOSE](record.Instance, nullptr);
  PdUnload(&record);
  return 0;
}
