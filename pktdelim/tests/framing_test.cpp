// Framing: the length prefix on output and the deframer on input.
#include <random>

#include "harness.h"

using namespace pdtest;

namespace {

// One row drives one Driver instance. inputs and statuses run in parallel, one status per indicate
// call, so both need the same length. frames is the total over the whole row, and a single input
// may add none, one or several entries to it.
struct ReceiveCase {
  const char* name;
  std::vector<std::string> inputs;
  std::vector<NTSTATUS> statuses;     // per input
  std::vector<std::string> frames;    // delivered, in order
  std::vector<bool> in_place;         // per frame: points into the input that completed it
};

TEST(FrameReceive, CutsTheStreamIntoFrames) {
  // Driver sets MaxFrame to 16 by default, so these are the longest payload that fits and the
  // shortest one that doesn't.
  std::string max(16, 'M'), over(17, 'O');
  // In the split row, 3 is kept as the low length byte, 0 completes the length 3, and 'A' has to
  // wait for "BC". The frame is therefore put together in RxBuffer and in_place is false. When a
  // prefix arrives alone and the payload then comes whole, nothing needs joining and the frame
  // still points into the input. A length of 17 makes the driver drop the rest of that input, even
  // the well-formed frame 1, 0, 'k' behind it, so "k" is delivered once, from the second input.
  const ReceiveCase cases[] = {
      {"whole frame in one input", {hex({3, 0, 'A', 'B', 'C'})}, {0}, {"ABC"}, {true}},
      {"split 03 | 00 41 | 42 43", {hex({3}), hex({0, 'A'}), hex({'B', 'C'})}, {0, 0, 0}, {"ABC"}, {false}},
      {"two whole frames", {hex({1, 0, 'x', 2, 0, 'y', 'z'})}, {0}, {"x", "yz"}, {true, true}},
      {"frame of MaxFrame bytes", {hex({16, 0}) + max}, {0}, {max}, {true}},
      {"MaxFrame + 1 discards the rest of the input",
       {hex({17, 0}) + over + hex({1, 0, 'k'}), hex({1, 0, 'k'})},
       {STATUS_BUFFER_TOO_SMALL, 0},
       {"k"},
       {true}},
      {"oversize length split between inputs", {hex({17}), hex({0, 'a', 'b'}), hex({1, 0, 'q'})},
       {0, STATUS_BUFFER_TOO_SMALL, 0}, {"q"}, {true}},
      {"no resync: the next input starts a new length", {hex({0xFF, 0xFF}), hex({2, 0, 'h', 'i'})},
       {STATUS_BUFFER_TOO_SMALL, 0}, {"hi"}, {true}},
      {"zero-length frame waits for one more byte", {hex({0, 0}), hex({1, 0, 'z'})}, {0, 0}, {"", "z"}, {true, true}},
      {"zero-length frame with a byte in hand", {hex({0, 0, 1}), hex({0, 'z'})}, {0, 0}, {"", "z"}, {true, true}},
      {"count 0 does nothing", {"", hex({1}), "", hex({0, 'w'})}, {0, 0, 0, 0}, {"w"}, {true}},
      {"payload split over three inputs", {hex({5, 0, 'a'}), "bc", "de" + hex({1, 0, 'f'})}, {0, 0, 0},
       {"abcde", "f"}, {false, true}},
      {"prefix alone then whole payload", {hex({2, 0}), "xy"}, {0, 0}, {"xy"}, {true}},
  };
  for (const ReceiveCase& c : cases) {
    Driver d;
    d.ready();
    std::vector<std::string> held;  // keep inputs alive to compare pointers
    std::vector<std::pair<const BYTE*, const BYTE*>> ranges;
    for (size_t i = 0; i < c.inputs.size(); ++i) {
      held.push_back(c.inputs[i]);
      EXPECT_EQ(d.lower.indicate(held.back()), c.statuses[i]) << c.name << " input " << i;
    }
    // Frames pile up over the inputs of the row. Their bytes were copied at delivery, so the
    // comparison holds even though RxBuffer has been reused since.
    EXPECT_EQ(d.upper.frame_bytes(), c.frames) << c.name;
    for (size_t f = 0; f < d.upper.frames.size() && f < c.in_place.size(); ++f) {
      // A frame counts as in place when its address lies outside the MaxFrame bytes of RxBuffer.
      // This has to run before the close below, while the instance still has that buffer.
      bool inside_rx = d.upper.frames[f].data >= d.instance()->RxBuffer &&
                       d.upper.frames[f].data < d.instance()->RxBuffer + d.instance()->MaxFrame;
      EXPECT_EQ(!inside_rx, c.in_place[f]) << c.name << " frame " << f;
    }
    // The upper block comes off before the close, the same order ~Driver uses. The destructor
    // repeats a step only if Upcalls.Link or RxBuffer is still set.
    d.set(PDINFO_RESTORE_UPCALLS);
    d.call(PD_SLOT_CLOSE, nullptr);
  }
}

TEST(FrameReceive, WholeFrameIsHandedUpInsideTheCallersData) {
  Driver d;
  d.ready();
  std::string input = hex({3, 0, 'A', 'B', 'C'});
  ASSERT_EQ(d.lower.indicate(input), STATUS_SUCCESS);
  ASSERT_EQ(d.upper.frames.size(), 1u);
  // The payload starts two bytes in, right behind the length prefix, so an equal address proves
  // that no copy was made.
  EXPECT_EQ(d.upper.frames[0].data, reinterpret_cast<const BYTE*>(input.data()) + 2);
  d.set(PDINFO_RESTORE_UPCALLS);
  d.call(PD_SLOT_CLOSE, nullptr);
}

TEST(FrameReceive, OversizeFramesAreCountedAndNothingIsDelivered) {
  Driver d;
  d.ready();
  std::string input = hex({17, 0}) + std::string(17, 'x');
  EXPECT_EQ(d.lower.indicate(input), STATUS_BUFFER_TOO_SMALL);
  // The same input gives the same result because the first refusal put the deframer back to the
  // start of a length: 17, 0 is read as a prefix again, not as payload of the refused frame.
  EXPECT_EQ(d.lower.indicate(input), STATUS_BUFFER_TOO_SMALL);
  EXPECT_TRUE(d.upper.frames.empty());
  EXPECT_EQ(d.instance()->FrameState->State, FRAME_LEN_LOW);
  d.set(PDINFO_RESTORE_UPCALLS);
  d.call(PD_SLOT_CLOSE, nullptr);
}

// Framing takes effect only when class 11 was sent and the host sets its flag. Each row takes away
// one of the two.
struct PassCase {
  const char* name;
  bool framing;
  BYTE host_flags;
  bool upper_receive;
};

TEST(FrameReceive, WithoutFramingInputsPassUpUnchanged) {
  const PassCase cases[] = {
      {"framing off", false, PD_HOST_FRAMING_ALLOWED, true},
      {"host does not allow framing", true, 0, true},
      {"host flag bits other than bit 0", true, 0xFE, true},
  };
  for (const PassCase& c : cases) {
    Driver d;
    d.ready(c.framing);
    // params.HostConfig points at this struct, so a change made after the open still reaches the
    // running instance.
    d.host.Flags = c.host_flags;
    // A failure code and, further down, a nonzero success code show that the upper layer's status
    // comes back unchanged and isn't reduced to plain success or failure.
    d.upper.receive_status = (NTSTATUS)0xC0000001;
    std::string input = hex({3, 0, 'A'});
    EXPECT_EQ(d.lower.indicate(input), (NTSTATUS)0xC0000001) << c.name;
    d.upper.receive_status = (NTSTATUS)0x40000000;
    // Without framing an empty input is still handed up as an empty delivery. With framing a count
    // of 0 delivers nothing.
    EXPECT_EQ(d.lower.indicate(""), (NTSTATUS)0x40000000) << c.name;
    EXPECT_EQ(d.upper.frame_bytes(), (std::vector<std::string>{input, ""})) << c.name;
    EXPECT_EQ(d.upper.frames[0].data, reinterpret_cast<const BYTE*>(input.data())) << c.name;
    d.set(PDINFO_RESTORE_UPCALLS);
    d.call(PD_SLOT_CLOSE, nullptr);
  }
}

TEST(FrameReceive, UpperWithoutDataReceiveDropsTheBytes) {
  Driver d;
  d.ready();
  d.upper.block.DataReceive = nullptr;
  // This installs a second block on top of the one from ready(), which is why two restores follow
  // before the close.
  ASSERT_EQ(d.set(PDINFO_SET_UPCALLS, &d.upper.block, sizeof(PD_UPCALLS)), STATUS_SUCCESS);
  // With a receiver present, the length 17 would give STATUS_BUFFER_TOO_SMALL. Success together
  // with an unmoved state shows that the bytes are dropped before the deframer sees them.
  EXPECT_EQ(d.lower.indicate(hex({17, 0, 1})), STATUS_SUCCESS);
  EXPECT_EQ(d.instance()->FrameState->State, FRAME_LEN_LOW);
  d.set(PDINFO_RESTORE_UPCALLS);
  d.set(PDINFO_RESTORE_UPCALLS);
  d.call(PD_SLOT_CLOSE, nullptr);
}

TEST(FrameReceive, StateSurvivesFramingOffAndOnButNotReopening) {
  Driver d;
  d.ready();
  // The deframer now holds two of four payload bytes. "raw" must go around it without being
  // counted, so that "cd" completes "abcd" and not a frame with foreign bytes in it.
  ASSERT_EQ(d.lower.indicate(hex({4, 0, 'a', 'b'})), STATUS_SUCCESS);
  d.host.Flags = 0;  // the host withdraws framing: bytes pass straight up
  ASSERT_EQ(d.lower.indicate("raw"), STATUS_SUCCESS);
  d.host.Flags = PD_HOST_FRAMING_ALLOWED;
  ASSERT_EQ(d.lower.indicate("cd"), STATUS_SUCCESS);
  EXPECT_EQ(d.upper.frame_bytes(), (std::vector<std::string>{"raw", "abcd"}));

  // A new open starts over with framing off and an empty state.
  ASSERT_EQ(d.lower.indicate(hex({4, 0, 'a'})), STATUS_SUCCESS);
  d.set(PDINFO_RESTORE_UPCALLS);
  ASSERT_EQ(d.call(PD_SLOT_CLOSE, nullptr), STATUS_SUCCESS);
  ASSERT_EQ(d.open(), STATUS_SUCCESS);
  EXPECT_EQ(d.flags() & PDF_FRAMING, 0u);
  EXPECT_EQ(d.instance()->FrameState->State, FRAME_LEN_LOW);
  EXPECT_EQ(d.instance()->FrameState->Received, 0u);
  EXPECT_EQ(d.instance()->FrameState->Length, 0u);
  // No upper block was installed after the reopen, so there is nothing to restore before this
  // close.
  d.call(PD_SLOT_CLOSE, nullptr);
}

// A row sets the two framing switches, the buffer's flags and the lower driver's answer, then
// states what must reach the lower driver and what the caller gets back. The size of sent is also
// the ByteCount expected afterwards.
struct WriteCase {
  const char* name;
  BYTE host_flags;
  bool framing;
  ULONG buf_flags;
  NTSTATUS lower;
  std::string sent;
  int data_shift;  // bytes Data moved back
  NTSTATUS expected;
};

TEST(FrameWrite, PrefixesOutputWhenFraming) {
  // warn passes NT_SUCCESS but differs from STATUS_SUCCESS, so the rows can tell a status that is
  // passed through from one that is flattened.
  const NTSTATUS warn = (NTSTATUS)0x40000000, fail = (NTSTATUS)0xC0000001;
  // When the host allows framing and the buffer isn't raw, a positive lower status becomes
  // STATUS_SUCCESS, even if class 11 was never sent and no prefix is added. Raw buffers and hosts
  // that don't allow framing get the lower status as it is. A failing status comes through in the
  // rows that use one.
  const WriteCase cases[] = {
      {"framing on", PD_HOST_FRAMING_ALLOWED, true, 0, STATUS_SUCCESS, hex({3, 0, 'A', 'B', 'C'}), 2, STATUS_SUCCESS},
      {"framing on, positive lower status", PD_HOST_FRAMING_ALLOWED, true, 0, warn, hex({3, 0, 'A', 'B', 'C'}), 2,
       STATUS_SUCCESS},
      {"framing on, lower fails", PD_HOST_FRAMING_ALLOWED, true, 0, fail, hex({3, 0, 'A', 'B', 'C'}), 2, fail},
      {"raw buffer", PD_HOST_FRAMING_ALLOWED, true, PD_OUTPUT_RAW, warn, "ABC", 0, warn},
      {"raw among other flags", PD_HOST_FRAMING_ALLOWED, true, PD_OUTPUT_RAW | 1, STATUS_SUCCESS, "ABC", 0,
       STATUS_SUCCESS},
      {"host does not allow framing", 0, true, 0, warn, "ABC", 0, warn},
      {"allowed, class 11 not sent", PD_HOST_FRAMING_ALLOWED, false, 0, warn, "ABC", 0, STATUS_SUCCESS},
      {"allowed, class 11 not sent, lower fails", PD_HOST_FRAMING_ALLOWED, false, 0, fail, "ABC", 0, fail},
  };
  for (const WriteCase& c : cases) {
    Driver d;
    d.ready(c.framing);
    d.host.Flags = c.host_flags;
    d.lower.slot_status[PD_SLOT_WRITE] = c.lower;
    Output out("ABC", c.buf_flags);
    // Saved before the call, because a framed write moves Data itself back by the two prefix
    // bytes.
    PBYTE data = out.out.Data;
    PPD_OUTPUT handed = &out.out;
    EXPECT_EQ(d.call(PD_SLOT_WRITE, &handed), c.expected) << c.name;
    ASSERT_EQ(d.lower.calls.size(), 1u) << c.name;
    // The write slot takes a pointer to the buffer pointer. The lower driver must receive that
    // very pointer, not a substitute.
    EXPECT_EQ(d.lower.calls[0].parameter, &handed) << c.name;
    EXPECT_EQ(d.lower.calls[0].bytes, c.sent) << c.name;
    EXPECT_EQ(out.out.Data, data - c.data_shift) << c.name;
    EXPECT_EQ(out.out.ByteCount, c.sent.size()) << c.name;
    d.set(PDINFO_RESTORE_UPCALLS);
    d.call(PD_SLOT_CLOSE, nullptr);
  }
}

TEST(FrameWrite, PrefixIsLittleEndianLength) {
  // The values sit around the byte boundaries. 4660 is 0x1234 and must be stored as 34 12.
  // MaxFrame is still 16 here, so these writes also show that it doesn't limit output.
  for (ULONG n : {0u, 1u, 255u, 256u, 4660u, 65535u}) {
    Driver d;
    d.ready();
    std::vector<BYTE> storage(n + 8);
    PD_OUTPUT out{};
    // Two bytes of headroom are exactly what the prefix needs, so Data must end up at the very
    // start of the storage.
    out.Data = storage.data() + 2;
    out.ByteCount = n;
    PPD_OUTPUT handed = &out;
    ASSERT_EQ(d.call(PD_SLOT_WRITE, &handed), STATUS_SUCCESS);
    EXPECT_EQ(out.Data, storage.data());
    EXPECT_EQ(storage[0], n & 0xFF) << n;
    EXPECT_EQ(storage[1], n >> 8) << n;
    EXPECT_EQ(out.ByteCount, n + 2);
    d.set(PDINFO_RESTORE_UPCALLS);
    d.call(PD_SLOT_CLOSE, nullptr);
  }
}

// The prefix carries at most 65,535: a longer payload is refused, nothing goes
// down and the buffer goes back to the upper layer untouched. Buffers that get
// no prefix (raw, or framing not switched on) are not limited here.
TEST(FrameWrite, PayloadsLongerThanThePrefixCarriesAreRefused) {
  struct Case {
    ULONG length;
    ULONG buf_flags;
    bool framing;
    NTSTATUS expected;
    bool sent;
  };
  // 65,535 is the largest value two bytes can hold and 65,536 the first that doesn't fit. The last
  // two rows send that same longer length without a prefix and expect success.
  const Case cases[] = {
      {65535u, 0, true, STATUS_SUCCESS, true},
      {65536u, 0, true, STATUS_INVALID_PARAMETER, false},
      {0x10002u, 0, true, STATUS_INVALID_PARAMETER, false},  // would go out as the 2-byte frame 02 00
      {65536u, PD_OUTPUT_RAW, true, STATUS_SUCCESS, true},
      {65536u, 0, false, STATUS_SUCCESS, true},
  };
  for (const Case& c : cases) {
    const std::string label = std::to_string(c.length) + (c.buf_flags ? " raw" : "") + (c.framing ? "" : " unframed");
    Driver d;
    d.ready(c.framing);
    // The fill value makes a stray prefix visible: after a refused write, the two bytes in front
    // of Data must still be 0x5A.
    std::vector<BYTE> storage(c.length + 8, 0x5A);
    PD_OUTPUT out{};
    out.Storage = storage.data();
    out.Data = storage.data() + 2;
    out.ByteCount = c.length;
    out.MaxByteCount = c.length;
    out.BufFlags = c.buf_flags;
    PPD_OUTPUT handed = &out;
    EXPECT_EQ(d.call(PD_SLOT_WRITE, &handed), c.expected) << label;
    if (c.sent) {
      ASSERT_EQ(d.lower.calls.size(), 1u) << label;
      const bool prefixed = c.framing && !c.buf_flags;
      EXPECT_EQ(d.lower.calls[0].bytes.size(), c.length + (prefixed ? 2u : 0u)) << label;
      if (prefixed) {
        EXPECT_EQ(d.lower.calls[0].bytes.substr(0, 2), "\xFF\xFF") << label;
      }
      // The scripted lower driver doesn't give buffers back here because free_written is off. An
      // entry in freed could therefore come only from the driver itself, and for an accepted write
      // there must be none.
      EXPECT_TRUE(d.upper.freed.empty()) << label;
    } else {
      EXPECT_TRUE(d.lower.calls.empty()) << label;
      EXPECT_EQ(out.Data, storage.data() + 2) << label;
      EXPECT_EQ(out.ByteCount, c.length) << label;
      EXPECT_EQ(storage[0], 0x5A) << label;
      EXPECT_EQ(storage[1], 0x5A) << label;
      // On refusal the driver returns the buffer through FreeOutput, exactly once, in addition to
      // reporting the error status.
      EXPECT_EQ(d.upper.freed, std::vector<PPD_OUTPUT>{&out}) << label;
    }
    // The instance stays usable: the next write goes out framed.
    Output next("ABC");
    PPD_OUTPUT again = &next.out;
    d.lower.calls.clear();
    EXPECT_EQ(d.call(PD_SLOT_WRITE, &again), STATUS_SUCCESS) << label;
    ASSERT_EQ(d.lower.calls.size(), 1u) << label;
    EXPECT_EQ(d.lower.calls[0].bytes, c.framing ? hex({3, 0, 'A', 'B', 'C'}) : "ABC") << label;
    d.set(PDINFO_RESTORE_UPCALLS);
    d.call(PD_SLOT_CLOSE, nullptr);
  }
}

// Random frames of 0 to MaxFrame bytes, cut into random pieces: every frame
// arrives once, in order, byte for byte, and frames whole inside one input
// are handed up in place.
TEST(FrameReceive, PropertyRandomFramesInRandomPieces) {
  for (ULONG max_frame : {1u, 7u, 300u, 65535u}) {
    for (unsigned seed = 1; seed <= 12; ++seed) {
      // The seed depends only on the loop values, so a failing combination can be repeated
      // exactly.
      std::mt19937 rng(seed * 7919 + max_frame);
      Driver d;
      d.params.MaxFrame = max_frame;
      d.ready();
      std::vector<std::string> sent;
      std::string stream;
      // Large frames need a longer stream. With payloads of up to 65,535 bytes, 20,000 bytes would
      // often hold just one frame.
      size_t budget = max_frame > 1000 ? 400000 : 20000;
      while (stream.size() < budget) {
        ULONG n = std::uniform_int_distribution<ULONG>(0, max_frame)(rng);
        // About a quarter of the frames are forced to an extreme, empty or full size, which a
        // uniform draw would rarely hit when max_frame is large.
        if (rng() % 4 == 0) n = rng() % 2 ? 0 : max_frame;
        std::string payload(n, '\0');
        // Payload bytes are fully random, so they can look like a length prefix. A deframer that
        // lost its place would soon deliver wrong frames.
        for (char& ch : payload) ch = static_cast<char>(rng());
        stream += hex({static_cast<int>(n & 0xFF), static_cast<int>(n >> 8)}) + payload;
        sent.push_back(std::move(payload));
      }
      stream.push_back('\x01');  // one byte more so a trailing empty frame is delivered
      size_t pos = 0, whole = 0;
      std::vector<size_t> inputs_start;
      while (pos < stream.size()) {
        // About two thirds of the pieces have at most 64 bytes, which splits prefixes and
        // payloads. The others can span several frames. A piece may also be empty.
        size_t piece = std::uniform_int_distribution<size_t>(0, rng() % 3 ? 64 : max_frame * 3 + 4)(rng);
        piece = std::min(piece, stream.size() - pos);
        std::string input = stream.substr(pos, piece);
        size_t before = d.upper.frames.size();
        ASSERT_EQ(d.lower.indicate(input), STATUS_SUCCESS);
        // Addresses are checked straight after the call, because input is destroyed at the end of
        // this pass.
        for (size_t f = before; f < d.upper.frames.size(); ++f) {
          const BYTE* p = d.upper.frames[f].data;
          const BYTE* begin = reinterpret_cast<const BYTE*>(input.data());
          // The end is included because an empty frame has no byte of its own and may point just
          // past the data.
          bool in_input = p >= begin && p <= begin + input.size();
          bool in_rx = p >= d.instance()->RxBuffer && p <= d.instance()->RxBuffer + max_frame;
          ASSERT_TRUE(in_input || in_rx);
          whole += in_input;
        }
        pos += piece;
      }
      // The extra byte at the end of the stream is just the low half of another length, so it adds
      // no frame to the count.
      ASSERT_EQ(d.upper.frames.size(), sent.size()) << "seed " << seed;
      for (size_t i = 0; i < sent.size(); ++i) ASSERT_EQ(d.upper.frames[i].bytes, sent[i]) << "frame " << i;
      EXPECT_GT(whole, 0u);
      d.set(PDINFO_RESTORE_UPCALLS);
      d.call(PD_SLOT_CLOSE, nullptr);
    }
  }
}

// Frames whose prefix and payload lie inside one input never go through RxBuffer.
TEST(FrameReceive, PropertyWholeFramesAreNeverCopied) {
  std::mt19937 rng(42);
  Driver d;
  // Must be set before ready(), which hands params to the driver in the open call.
  d.params.MaxFrame = 1000;
  d.ready();
  for (int round = 0; round < 200; ++round) {
    std::string input;
    std::vector<size_t> offsets;
    int count = 1 + rng() % 5;
    for (int i = 0; i < count; ++i) {
      // Lengths start at 1 because an empty frame at the end of an input would wait for the next
      // one and upset the count for this round.
      ULONG n = 1 + rng() % 1000;
      input += hex({static_cast<int>(n & 0xFF), static_cast<int>(n >> 8)});
      // Recorded after the prefix was appended, so it marks the payload. With a first payload of
      // 10 bytes the offsets are 2 and 14.
      offsets.push_back(input.size());
      input += std::string(n, static_cast<char>('a' + i));
    }
    size_t before = d.upper.frames.size();
    ASSERT_EQ(d.lower.indicate(input), STATUS_SUCCESS);
    // All frames of the round must arrive within this one call. The driver is kept for all 200
    // rounds, so bytes left over from one would shift the next.
    ASSERT_EQ(d.upper.frames.size() - before, offsets.size());
    for (size_t i = 0; i < offsets.size(); ++i)
      EXPECT_EQ(d.upper.frames[before + i].data, reinterpret_cast<const BYTE*>(input.data()) + offsets[i]);
  }
  d.set(PDINFO_RESTORE_UPCALLS);
  d.call(PD_SLOT_CLOSE, nullptr);
}

}  // namespace
