// Two host stacks with the real driver module over loopback TCP.
#include <algorithm>
#include <cstring>
#include <random>
#include <thread>

#include <gtest/gtest.h>

#include "core/faults.h"
#include "sys/hoststack.h"
#include "env.h"
#include "testkit.h"

namespace {

using namespace nt::hoststack;
using nt::UniqueFd;

std::filesystem::path driver() { return nt::test::build_dir() / "lib" / "pktdelim.so"; }

// A connected pair of sockets on 127.0.0.1.
std::pair<UniqueFd, UniqueFd> connected_pair() {
  std::string error, peer;
  // Port 0 lets the system choose, so tests running side by side do not collide.
  UniqueFd listener = listen_on({"127.0.0.1", 0}, error);
  EXPECT_TRUE(listener) << error;
  Endpoint where{"127.0.0.1", local_port(listener.get())};
  // Connecting before accepting works in a single thread, because the kernel completes the
  // handshake through the listen queue.
  UniqueFd client = connect_to(where, 5000, error);
  EXPECT_TRUE(client) << error;
  UniqueFd server = accept_one(listener.get(), 5000, peer, error);
  EXPECT_TRUE(server) << error;
  return {std::move(client), std::move(server)};
}

StackOptions options(ULONG max_frame = 65535) {
  StackOptions o;
  o.drivers = {driver()};
  o.max_frame = max_frame;
  return o;
}

TEST(Stack, OpensWithTheDriversHeadroomAndGivesEverythingBack) {
  // Taken before the inner block and compared after it, when the destructor has closed the stack.
  // A driver that kept a block would show up as a difference.
  long before = nt::hostrt::live_blocks();
  {
    auto [a, b] = connected_pair();
    Stack stack;
    std::string error;
    ASSERT_EQ(stack.open(std::move(a), options(), nullptr, error), STATUS_SUCCESS) << error;
    // The two bytes are the length prefix that goes in front of each frame.
    EXPECT_EQ(stack.header_reserve(), 2u);
    EXPECT_EQ(stack.trailer_reserve(), 0u);
    // Leaves a report block in the host configuration, so the final count also covers its release
    // by close().
    ASSERT_EQ(stack.call(PD_SLOT_REPORT, nullptr), STATUS_SUCCESS);
    ASSERT_NE(stack.host_config().Report, nullptr);
    EXPECT_EQ(stack.host_config().Report->DriverClass, PDCLASS_FRAME);
    PD_CONFIG_BLOCK config{};
    config.DriverClass = PDCLASS_FRAME;
    PD_INFO query{PDINFO_CONFIG, &config, sizeof config};
    EXPECT_EQ(stack.call(PD_SLOT_QUERY_INFO, &query), STATUS_SUCCESS);
    config.DriverClass = PDCLASS_TRANSPORT;
    EXPECT_EQ(stack.call(PD_SLOT_QUERY_INFO, &query), STATUS_SUCCESS);  // forwarded to the transport
    // This slot is empty in the driver's table, so the answer comes from Stack::call itself.
    EXPECT_EQ(stack.call(4, nullptr), STATUS_NOT_SUPPORTED);
  }
  EXPECT_EQ(nt::hostrt::live_blocks(), before);
}

TEST(Stack, LoadFailuresAreReportedAndUndone) {
  struct Case {
    const char* faults;
    std::string driver;
    const char* message;
  };
  // The number after # selects which allocation fails. The first, third and fifth hit loading,
  // opening and installing the upcalls in turn, so each case makes open() unwind from a different
  // depth.
  const Case cases[] = {
      {"MemoryAllocate#1=0xC0000017", driver().string(), "cannot load pktdelim.so: STATUS_NO_MEMORY (0xC0000017)"},
      {"MemoryAllocate#3=0xC0000017", driver().string(), "cannot open pktdelim.so: STATUS_NO_MEMORY (0xC0000017)"},
      {"MemoryAllocate#5=0xC0000017", driver().string(), "cannot install the host's upcalls: STATUS_NO_MEMORY (0xC0000017)"},
      {"", "/nonexistent/pktdelim.so", "cannot load /nonexistent/pktdelim.so: "},
  };
  for (const Case& c : cases) {
    long before = nt::hostrt::live_blocks();
    nt::test::ScopedFaults faults(c.faults);
    {
      auto [a, b] = connected_pair();
      StackOptions o = options();
      o.drivers = {c.driver};
      Stack stack;
      std::string error;
      // Error statuses are negative as signed numbers, so this accepts whichever error the case
      // produces.
      EXPECT_LT(stack.open(std::move(a), o, nullptr, error), 0) << c.faults;
      // A match at position 0 is a prefix test; the text after the colon for a missing file comes
      // from the loader and is not compared.
      EXPECT_EQ(error.rfind(c.message, 0), 0u) << error;
      EXPECT_FALSE(stack.is_open());
    }
    faults.clear();
    EXPECT_EQ(nt::hostrt::live_blocks(), before) << c.faults;
  }
}

// 100,000 frames of random size, written with random flushes and send sizes,
// read in random pieces: nothing lost, duplicated or changed.
TEST(Stack, HundredThousandRandomFramesArriveIntact) {
  constexpr int kFrames = 100000;
  auto [a, b] = connected_pair();
  std::vector<std::string> received;
  received.reserve(kFrames);
  std::string error;
  Stack receiver;
  ASSERT_EQ(receiver.open(std::move(b), options(), [&](const BYTE* d, ULONG n) {
    received.emplace_back(reinterpret_cast<const char*>(d), n);
  }, error), STATUS_SUCCESS) << error;

  // Each frame is a random slice of one random block, numbered in its first bytes.
  std::mt19937 rng(2024);
  // 262,144 words make 1,048,576 bytes. A slice starts below 1,048,576 - 65,536 = 983,040, so even
  // the longest, 65,535 bytes, ends inside the block.
  std::vector<uint32_t> block(1 << 18);
  for (auto& word : block) word = rng();
  const char* bytes = reinterpret_cast<const char*>(block.data());
  std::vector<std::string> sent(kFrames);
  for (size_t i = 0; i < sent.size(); ++i) {
    // About one frame in 64 may be as long as the prefix allows; the rest stay under 300 bytes,
    // and lengths of zero occur in both groups.
    size_t n = rng() % 64 == 0 ? rng() % 65536 : rng() % 300;
    sent[i].assign(bytes + rng() % (block.size() * 4 - 65536), n);
    // Frames shorter than the counter carry only its first bytes, and empty ones none.
    std::memcpy(sent[i].data(), &i, std::min(n, sizeof i));
  }

  // Writing needs its own thread: with both ends in one, the socket buffers would fill and the
  // sender would wait for a reader that never runs.
  std::thread writer([&, socket = std::move(a)]() mutable {
    Stack sender;
    std::string err;
    ASSERT_EQ(sender.open(std::move(socket), options(), nullptr, err), STATUS_SUCCESS) << err;
    // The writer has its own generator, so no random state is shared between the threads, and
    // fixed seeds repeat the same sequences on each run.
    std::mt19937 wrng(7);
    for (const std::string& frame : sent) {
      ASSERT_EQ(sender.write(frame.data(), frame.size()), STATUS_SUCCESS);
      if (wrng() % 16 == 0) {
        ASSERT_EQ(sender.flush(1 + wrng() % 5000), STATUS_SUCCESS);
      }
    }
    // Ends the stream in order, which the receiver sees as STATUS_CTX_CLOSE_PENDING once
    // everything has been read.
    ASSERT_EQ(sender.shutdown(), STATUS_SUCCESS);
  });

  std::mt19937 rrng(99);
  NTSTATUS status;
  do {
    // Read limits from 1 to 9000 bytes cut the stream at arbitrary places, including between the
    // two bytes of a prefix.
    status = receiver.receive(10000, 1 + rrng() % 9000);
  } while (status == STATUS_SUCCESS);
  writer.join();
  EXPECT_EQ(status, STATUS_CTX_CLOSE_PENDING);
  EXPECT_TRUE(receiver.closed());
  // The count is asserted first, since the loop below indexes both lists by the same number.
  ASSERT_EQ(received.size(), sent.size());
  for (size_t i = 0; i < sent.size(); ++i) ASSERT_EQ(received[i], sent[i]) << "frame " << i;
}

// Raw writes carry bytes past the driver's framing: here whole frames and
// frames cut in two, built by hand between framed writes of every size class,
// so the stream holds both kinds side by side in the order written.
TEST(Stack, RawAndFramedWritesKeepTheirOrder) {
  auto [a, b] = connected_pair();
  std::vector<std::string> received;
  std::string error;
  Stack receiver;
  ASSERT_EQ(receiver.open(std::move(b), options(), [&](const BYTE* d, ULONG n) {
    received.emplace_back(reinterpret_cast<const char*>(d), n);
  }, error), STATUS_SUCCESS) << error;

  // Filled by the writer thread and read here only after the join, so it needs no lock.
  std::vector<std::string> sent;
  std::thread writer([&, socket = std::move(a)]() mutable {
    Stack sender;
    std::string err;
    ASSERT_EQ(sender.open(std::move(socket), options(), nullptr, err), STATUS_SUCCESS) << err;
    std::mt19937 rng(5);
    for (int i = 0; i < 3000; ++i) {
      // The sizes sit on both sides of the limits where copy_payload() changes its method (15 and
      // 16, 31 and 33, 64 and 65), with the empty and the largest payload added.
      static const size_t sizes[] = {0, 1, 15, 16, 31, 33, 64, 65, 300, 4000, 65535};
      std::string frame(sizes[rng() % std::size(sizes)], static_cast<char>('a' + i % 26));
      std::memcpy(frame.data(), &i, std::min(frame.size(), sizeof i));
      sent.push_back(frame);
      // The prefix is built low byte first: a frame of 300 bytes, 0x012C, starts with 2C 01.
      std::string wire = {static_cast<char>(frame.size() & 0xFF), static_cast<char>(frame.size() >> 8)};
      wire += frame;
      switch (rng() % 3) {
        case 0:
          ASSERT_EQ(sender.write(frame.data(), frame.size()), STATUS_SUCCESS) << i;
          break;
        case 1: {
          // Both pieces within the largest write.
          size_t cut = std::clamp<size_t>(rng() % (wire.size() + 1), wire.size() - std::min<size_t>(wire.size(), 65535),
                                          std::min<size_t>(wire.size(), 65535));
          // The cut may fall at either end, giving an empty raw write, or inside the prefix. For a
          // payload of 65535 the wire form is 65537 bytes, so the cut is held between 2 and 65535
          // and neither piece exceeds the limit.
          ASSERT_EQ(sender.write(wire.data(), cut, PD_OUTPUT_RAW), STATUS_SUCCESS) << i;
          ASSERT_EQ(sender.write(wire.data() + cut, wire.size() - cut, PD_OUTPUT_RAW), STATUS_SUCCESS) << i;
          break;
        }
        default:
          // The largest frame with its prefix is two bytes too long for a single write, so it goes
          // through the driver's framing.
          if (wire.size() <= 65535) {
            ASSERT_EQ(sender.write(wire.data(), wire.size(), PD_OUTPUT_RAW), STATUS_SUCCESS) << i;
          } else {
            ASSERT_EQ(sender.write(frame.data(), frame.size()), STATUS_SUCCESS) << i;
          }
          break;
      }
      if (rng() % 50 == 0) {
        ASSERT_EQ(sender.flush(), STATUS_SUCCESS);
      }
    }
    ASSERT_EQ(sender.shutdown(), STATUS_SUCCESS);
  });

  NTSTATUS status;
  do {
    status = receiver.receive(5000);
  } while (status == STATUS_SUCCESS);
  writer.join();
  EXPECT_EQ(status, STATUS_CTX_CLOSE_PENDING);
  // Must come before the sizes are compared: if the last frame is empty, this call may be what
  // delivers it. Zero also shows that no partial frame is left over.
  EXPECT_EQ(receiver.finish_stream(), 0u);
  ASSERT_EQ(received.size(), sent.size());
  for (size_t i = 0; i < sent.size(); ++i) ASSERT_EQ(received[i], sent[i]) << "frame " << i;
}

TEST(Stack, OversizeFrameClosesTheConnection) {
  auto [a, b] = connected_pair();
  std::vector<std::string> received;
  std::string error;
  Stack receiver, sender;
  // Only the receiver has the limit of 50; the sender lets the longer frame through, so the
  // refusal happens on the receiving side.
  ASSERT_EQ(receiver.open(std::move(b), options(50), [&](const BYTE* d, ULONG n) {
    received.emplace_back(reinterpret_cast<const char*>(d), n);
  }, error), STATUS_SUCCESS) << error;
  ASSERT_EQ(sender.open(std::move(a), options(), nullptr, error), STATUS_SUCCESS) << error;
  std::string ok(50, 'k'), big(51, 'b');
  ASSERT_EQ(sender.write(ok.data(), ok.size()), STATUS_SUCCESS);
  ASSERT_EQ(sender.write(big.data(), big.size()), STATUS_SUCCESS);
  // A valid frame behind the oversize one, which must not be delivered: the expected list holds a
  // single entry.
  ASSERT_EQ(sender.write(ok.data(), ok.size()), STATUS_SUCCESS);
  ASSERT_EQ(sender.flush(), STATUS_SUCCESS);

  NTSTATUS status;
  do {
    status = receiver.receive(5000);
  } while (status == STATUS_SUCCESS);
  EXPECT_EQ(status, STATUS_BUFFER_TOO_SMALL);
  EXPECT_TRUE(receiver.closed());
  EXPECT_EQ(received, std::vector<std::string>{ok});
  // The stream is never read further and writes are refused.
  EXPECT_EQ(receiver.receive(0), STATUS_CONNECTION_DISCONNECTED);
  EXPECT_EQ(receiver.write("x", 1), STATUS_CTX_CLOSE_PENDING);
  // The sender sees the connection go.
  do {
    // The receiver went away with data possibly still unread, so the sender may see either an
    // orderly end or a reset. Both statuses are accepted below.
    status = sender.receive(5000);
  } while (status == STATUS_SUCCESS);
  EXPECT_TRUE(status == STATUS_CTX_CLOSE_PENDING || status == STATUS_CONNECTION_DISCONNECTED) << status_text(status);
  EXPECT_TRUE(sender.closed());
}

TEST(Stack, RefusesPayloadsThePrefixCannotDescribe) {
  auto [a, b] = connected_pair();
  Stack stack;
  std::string error;
  ASSERT_EQ(stack.open(std::move(a), options(), nullptr, error), STATUS_SUCCESS);
  // 65536 is 0x10000: its low 16 bits are zero, so a prefix would announce an empty frame.
  std::string big(65536, 'x');
  EXPECT_EQ(stack.write(big.data(), big.size()), STATUS_INVALID_PARAMETER);
  // The largest size that fits is still accepted afterwards, so the refused write did not disturb
  // the stack.
  EXPECT_EQ(stack.write(big.data(), 65535), STATUS_SUCCESS);
}

}  // namespace
