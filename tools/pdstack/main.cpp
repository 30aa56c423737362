// pdstack: runs the frame protocol driver over TCP in a host protocol stack.
//   pdstack listen ADDR:PORT   prints every frame it receives
//   pdstack send ADDR:PORT     sends each line of its input (or a file) as a frame
//   pdstack bench              frames per second between two pdstack processes
#include <spawn.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "lines.h"
#include "pdstack.h"
#include "sys/debug.h"
#include "sys/hoststack.h"

// Turns the command line into one run: main has parse fill an Options, then hands it to the
// command it names. The sending side checks what is local first (address, driver, input file),
// connects, gives the socket to a Stack and writes one frame per line or per generated payload.
// The benchmark is the receiving end: it listens, starts its own executable again as the sender
// and counts frames in a callback. Errors travel as exit codes: usage_error and failure print a
// message and return the code, so a caller just returns their result.
extern char** environ;

namespace {

using nt::hoststack::Endpoint;
using nt::hoststack::Stack;
using nt::hoststack::StackOptions;
using nt::hoststack::status_text;
using namespace pdstack;

// The defaults and limits quoted here are typed in by hand: they live in the Options initialisers
// and in parse, so a change there needs one here. The tests look for the first line and the
// --idle-timeout line word for word.
const char kHelp[] =
    "Usage: pdstack listen ADDR:PORT [options]\n"
    "       pdstack send ADDR:PORT [FILE] [options]\n"
    "       pdstack bench [options]\n"
    "\n"
    "Runs the frame protocol driver (pktdelim) in a host protocol stack over TCP.\n"
    "Every frame travels with a 16-bit little-endian length prefix. ADDR is an\n"
    "IPv4 address, a host name (localhost) or an IPv6 address in brackets\n"
    "([::1]:7000); a name is resolved once and the first of its addresses that\n"
    "listens or connects is used.\n"
    "\n"
    "  listen   Accepts connections on ADDR:PORT (port 0: any free port) and prints\n"
    "           each frame it receives: its length and its text, or a digest when it\n"
    "           is not printable text. It serves its connections at the same time,\n"
    "           so a slow or idle sender holds up no other; with more than one\n"
    "           connection each line after \"connection from\" starts with the\n"
    "           sender's [ADDR:PORT]. Ends when its last connection has ended.\n"
    "           A connection that ends inside a frame, or stays idle too long, is\n"
    "           an error.\n"
    "  send     Connects to ADDR:PORT and sends each line of FILE (or of standard\n"
    "           input) as one frame, without its line feed.\n"
    "  bench    Measures frames per second between two pdstack processes over\n"
    "           loopback TCP.\n"
    "\n"
    "Options:\n"
    "  --max-frame N    longest frame accepted (listen; default 65535); a longer\n"
    "                   frame closes the connection\n"
    "  --digest         print a digest for every frame (listen)\n"
    "  --quiet          print no line per frame (listen)\n"
    "  --connections N  accept N connections, served at the same time (listen;\n"
    "                   default 1, 0 for no limit)\n"
    "  --idle-timeout S close a connection that brings nothing for S seconds\n"
    "                   (listen; default 60, 0 for never)\n"
    "  --frames N       send N generated frames instead of lines (send), or frames\n"
    "                   per run (bench; default 1000000)\n"
    "  --size N         payload bytes of generated frames (send, bench; default 64)\n"
    "  --timeout S      seconds to wait for a connection (default 10); a listener\n"
    "                   with no connection open waits this long for the next\n"
    "  --driver PATH    the driver module (default: lib/pktdelim.so next to bin/,\n"
    "                   or NT_PD_PATH)\n"
    "  --help           show this text\n"
    "\n"
    "Exit codes: 0 success, 1 failure (connection, driver or stream error), 2 usage.\n";

}  // namespace

namespace pdstack {

// For a command line that cannot be carried out as written: exit code 2 and a pointer to --help,
// which failure leaves out. The tests compare the whole text, the second line included.
int usage_error(const std::string& message) {
  std::cerr << "pdstack: " << message << "\nTry 'pdstack --help'.\n";
  return kExitUsage;
}

int failure(const std::string& message) {
  std::cerr << "pdstack: " << message << "\n";
  return kExitFailed;
}

// Carries over just the driver and the frame limit. The timeouts stay with the commands, which
// pass them to each connect, accept or receive in milliseconds.
StackOptions stack_options(const Options& o) {
  StackOptions s;
  s.drivers = {o.driver};
  s.max_frame = o.max_frame;
  return s;
}

// Exactly 1 leaves out the "s", so 0 gives "0 frames". The word has to form its plural with a
// plain "s".
std::string count(unsigned long long n, const char* word) {
  return std::to_string(n) + " " + word + (n == 1 ? "" : "s");
}

namespace {

// Mixes in one byte at a time, XOR before multiply, so the order of the bytes counts; the
// arithmetic wraps at 64 bits. The tests compute the same digest with their own copy of both
// constants, so a change has to be made in both places.
uint64_t fnv1a(const BYTE* data, ULONG length) {
  uint64_t h = 1469598103934665603ull;
  for (ULONG i = 0; i < length; ++i) h = (h ^ data[i]) * 1099511628211ull;
  return h;
}

}  // namespace

std::string frame_line(const BYTE* data, ULONG length, bool digest) {
  // Text means at most 200 bytes, each from 0x20 to 0x7E, so a tab or a UTF-8 letter leads to the
  // digest. An empty frame passes as text and shows as "0 bytes: ".
  bool text = !digest && length <= 200;
  for (ULONG i = 0; text && i < length; ++i) text = data[i] >= 0x20 && data[i] < 0x7F;
  if (text) return count(length, "byte") + ": " + std::string(reinterpret_cast<const char*>(data), length);
  // Sixteen hex digits and the terminating zero take 17 of these 20 bytes.
  char hex[20];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(fnv1a(data, length)));
  return count(length, "byte") + ", digest " + hex;
}

// The module is local to this call: callers get the verdict and the error text, and hand the
// driver's path to the Stack separately.
bool check_driver(const Options& o, std::string& error) {
  nt::hoststack::DriverModule module;
  return module.load(o.driver, error);
}

}  // namespace pdstack

namespace {

// Accepts plain decimal digits and nothing else. An empty text, a sign, a blank or a value too
// large for unsigned long fails in from_chars, and "12x" fails because the conversion stops before
// the end. On failure out keeps its old value.
bool parse_number(const std::string& text, unsigned long max, unsigned long& out) {
  unsigned long value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || value > max) return false;
  out = value;
  return true;
}

// Returns an exit code when parsing ends the run.
std::optional<int> parse(int argc, char** argv, Options& o) {
  // Words that are not options, the command among them, are gathered first and judged after the
  // loop, so options may stand before, between or after them.
  std::vector<std::string> positional;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // Takes the argument after the option and moves i past it, so the loop does not see the value
    // as an argument of its own. An empty result means success; otherwise it holds the exit code
    // that parse passes on.
    auto value = [&](const char* name, unsigned long max, unsigned long& out) -> std::optional<int> {
      if (i + 1 >= argc) return usage_error(std::string(name) + " needs a value");
      if (!parse_number(argv[++i], max, out))
        return usage_error(std::string(name) + " takes a number from 0 to " + std::to_string(max) + ", not \"" +
                           argv[i] + "\"");
      return std::nullopt;
    };
    unsigned long n = 0;
    if (a == "--help" || a == "-h") {
      // This returns an optional holding 0, which still counts as "end the run": main tests
      // whether a code is present, not its value. Arguments are taken in order, so a bad option
      // ahead of --help is reported instead.
      std::cout << kHelp;
      return kExitOk;
    } else if (a == "--max-frame") {
      if (auto r = value("--max-frame", 65535, n)) return r;
      o.max_frame = static_cast<ULONG>(n);
    } else if (a == "--digest") {
      o.digest = true;
    } else if (a == "--quiet") {
      o.quiet = true;
    } else if (a == "--connections") {
      if (auto r = value("--connections", 1000000000, n)) return r;
      o.connections = n;
    } else if (a == "--frames") {
      if (auto r = value("--frames", 4000000000ul, n)) return r;
      o.frames = n;
    } else if (a == "--size") {
      if (auto r = value("--size", 65535, n)) return r;
      o.size = static_cast<ULONG>(n);
    } else if (a == "--timeout") {
      // At most one day: 86400 s times 1000 is 86,400,000 ms, which fits the 32-bit int the
      // commands multiply in.
      if (auto r = value("--timeout", 86400, n)) return r;
      o.timeout_s = static_cast<int>(n);
    } else if (a == "--idle-timeout") {
      if (auto r = value("--idle-timeout", 86400, n)) return r;
      o.idle_timeout_s = static_cast<int>(n);
    } else if (a == "--driver") {
      if (i + 1 >= argc) return usage_error("--driver needs a value");
      o.driver = argv[++i];
    } else if (a.size() > 1 && a[0] == '-') {
      return usage_error("unknown option \"" + a + "\"");
    } else {
      positional.push_back(a);
    }
  }
  if (positional.empty()) return usage_error("no command given (listen, send or bench)");
  o.command = positional[0];
  // These counts include the command itself, so bench takes 1 word, listen 2, and send 2 or 3.
  size_t wanted_min = 1, wanted_max = 1;
  if (o.command == "listen") {
    wanted_min = wanted_max = 2;
  } else if (o.command == "send") {
    wanted_min = 2;
    wanted_max = 3;
  } else if (o.command != "bench") {
    return usage_error("unknown command \"" + o.command + "\"");
  }
  if (positional.size() < wanted_min) return usage_error(o.command + " needs ADDR:PORT");
  if (positional.size() > wanted_max) return usage_error("unexpected argument \"" + positional[wanted_max] + "\"");
  if (positional.size() > 1) o.endpoint = positional[1];
  if (positional.size() > 2) o.file = positional[2];
  if (o.driver.empty()) o.driver = nt::hoststack::default_driver_path();
  return std::nullopt;
}

// The order of the checks decides which error shows when several apply: address, driver, input
// file, then the connection. A missing file is thus reported without a peer being needed.
int send_command(const Options& o) {
  Endpoint where;
  std::string error;
  if (!nt::hoststack::parse_endpoint(o.endpoint, where, error)) return usage_error(error);
  if (!check_driver(o, error)) return failure(error);
  // Owns the descriptor only when a file was opened; standard input is used through the bare
  // number 0. It has to outlive the LineReader below, which is given just the number.
  nt::UniqueFd file;
  int input = 0;  // standard input
  if (!o.file.empty() && o.file != "-") {
    file.reset(::open(o.file.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file) return failure("cannot open " + o.file + ": " + std::strerror(errno));
    input = file.get();
  }
  nt::UniqueFd socket = nt::hoststack::connect_to(where, o.timeout_s * 1000, error);
  if (!socket) return failure(error);
  Stack stack;
  // No frame callback is passed, since this side has no use for frames from the peer.
  NTSTATUS status = stack.open(std::move(socket), stack_options(o), nullptr, error);
  if (!NT_SUCCESS(status)) return failure(error);

  unsigned long long frames = 0, bytes = 0;
  // Tests whether --frames was given, not its value: --frames 0 sends nothing and leaves the input
  // unread.
  if (o.frames) {
    std::vector<BYTE> payload(o.size);
    // The alphabet over and over: size 3 gives "abc", size 30 gives a to z and then "abcd".
    for (ULONG i = 0; i < o.size; ++i) payload[i] = static_cast<BYTE>('a' + i % 26);
    const BYTE* data = payload.data();
    const size_t size = payload.size();
    unsigned long n = *o.frames;
    for (; n > 0; --n) {
      status = stack.write(data, size);
      if (!NT_SUCCESS(status)) break;
    }
    // After a break, n still counts the frame that failed. With 10 frames and the fourth write
    // failing, n is 7 and 3 were sent.
    frames = *o.frames - n;
    bytes = frames * size;
  } else {
    // Each line goes down from where it lies in the input's block.
    LineReader lines(input);
    std::string_view line;
    while (lines.next(line)) {
      // A length has to fit the 16-bit prefix. LineReader cuts an overlong line into pieces of
      // 1,048,576 bytes, so its first piece is already caught here and no part of it is sent.
      if (line.size() > 65535)
        return failure("line " + std::to_string(frames + 1) + " is longer than the largest frame (65535 bytes)");
      status = stack.write(line.data(), line.size());
      if (!NT_SUCCESS(status)) break;
      ++frames;
      bytes += line.size();
    }
  }
  // Reached with success for empty input too, as status then still holds the result of open.
  if (NT_SUCCESS(status)) status = stack.shutdown();
  if (!NT_SUCCESS(status))
    return failure("the connection to " + where.text() + " ended after " + count(frames, "frame") + ": " +
                   status_text(status));
  std::printf("sent %s, %s to %s\n", count(frames, "frame").c_str(), count(bytes, "byte").c_str(), where.text().c_str());
  // Wait for the peer to finish reading so everything sent is known to have arrived.
  do {
    status = stack.receive(o.timeout_s * 1000u);
  } while (status == STATUS_SUCCESS);
  return kExitOk;
}

int bench_command(const Options& o, const char* self) {
  unsigned long frames = o.frames.value_or(1000000);
  std::string error;
  // Listening starts before the sender does, so the port is known for its command line and its
  // connection can queue until accept_one.
  nt::UniqueFd listener = nt::hoststack::listen_on({"127.0.0.1", 0}, error);
  if (!listener) return failure(error);
  std::string port = std::to_string(nt::hoststack::local_port(listener.get()));
  std::string frames_text = std::to_string(frames), size_text = std::to_string(o.size);
  std::string endpoint = "127.0.0.1:" + port, driver = o.driver.string();
  // These pointers lead into the strings above, which therefore have to stay alive and unchanged
  // until posix_spawn has returned. The null at the end marks the end of the list.
  std::vector<char*> args = {const_cast<char*>(self), const_cast<char*>("send"), endpoint.data(),
                             const_cast<char*>("--frames"), frames_text.data(), const_cast<char*>("--size"),
                             size_text.data(), const_cast<char*>("--driver"), driver.data(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Drops the sender's "sent ..." line so that standard output carries just the result. Its
  // standard error is inherited, so its failures stay visible.
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t child = 0;
  int rc = posix_spawn(&child, "/proc/self/exe", &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawn returns the error number itself and need not set errno, hence strerror(rc).
  if (rc != 0) return failure(std::string("cannot start the sender: ") + std::strerror(rc));

  std::string peer;
  nt::UniqueFd socket = nt::hoststack::accept_one(listener.get(), o.timeout_s * 1000, peer, error);
  // The clock starts once the sender has connected, which leaves out its start and its driver
  // check.
  auto start = std::chrono::steady_clock::now();
  int result = kExitOk;
  unsigned long long received = 0, bytes = 0;
  if (!socket) {
    result = failure(error);
  } else {
    // The stack lives in this inner block so that it is gone before waitpid: after its last frame
    // the sender stays in its own receive loop until the connection ends or its time runs out.
    Stack stack;
    auto on_frame = [&](const BYTE*, ULONG length) {
      ++received;
      bytes += length;
    };
    NTSTATUS status = stack.open(std::move(socket), stack_options(o), on_frame, error);
    if (!NT_SUCCESS(status)) {
      result = failure(error);
    } else {
      do {
        status = stack.receive(o.timeout_s * 1000u);
      } while (status == STATUS_SUCCESS);
      // STATUS_CTX_CLOSE_PENDING is how the peer's regular end of the stream shows up here; any
      // other status that ends the loop fails the run.
      if (status != STATUS_CTX_CLOSE_PENDING) result = failure("the benchmark run failed: " + status_text(status));
    }
  }
  // Taken before waitpid, so the sender's exit does not count towards the time.
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  int child_status = 0;
  // Done on the failure paths as well, so that the child is reaped before this process returns.
  waitpid(child, &child_status, 0);
  if (result != kExitOk) return result;
  if (received != frames) return failure("received " + std::to_string(received) + " of " + frames_text + " frames");
  // MB means 1,000,000 payload bytes: 1,000,000 frames of 64 bytes in 0.5 s print as 2000000
  // frames/s and 128.0 MB/s.
  std::printf("%lu-byte frames: %llu frames in %.3f s: %.0f frames/s, %.1f MB/s\n", static_cast<unsigned long>(o.size),
              received, seconds, received / seconds, bytes / seconds / 1e6);
  return kExitOk;
}

}  // namespace

int main(int argc, char** argv) {
  nt::read_debug_settings();
  Options o;
  // An empty result means the options are complete; a code, even 0, ends the run here.
  if (auto code = parse(argc, argv, o)) return *code;
  if (o.command == "listen") return listen_command(o);
  if (o.command == "send") return send_command(o);
  // parse lets just three commands through, so what is left is bench.
  return bench_command(o, argv[0]);
}
