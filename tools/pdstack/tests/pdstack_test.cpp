// pdstack as users run it: a listener and a sender, two processes over loopback TCP.
#include <poll.h>
#include <sys/socket.h>

#include <chrono>
#include <csignal>
#include <future>
#include <regex>
#include <sstream>

#include <gtest/gtest.h>

#include "sys/hoststack.h"
#include "testkit.h"

namespace {

namespace fs = std::filesystem;
using nt::test::RunOptions;
using nt::test::RunResult;

// A pdstack that fails before reading its input closes the pipe the test kit writes to.
const auto ignore_sigpipe = std::signal(SIGPIPE, SIG_IGN);

// Blocks until the process has ended. A test that needs a listener and a sender together has to
// run one of them on another thread.
RunResult pdstack(std::vector<std::string> args, RunOptions options = {}) {
  args.insert(args.begin(), nt::test::bin("pdstack").string());
  return nt::test::run(args, options);
}

// A port that was free a moment ago.
std::string free_endpoint() {
  // Port 0 lets the system choose. The descriptor closes on return, which frees the port for the
  // pdstack that is to bind it.
  std::string error;
  auto fd = nt::hoststack::listen_on({"127.0.0.1", 0}, error);
  return "127.0.0.1:" + std::to_string(nt::hoststack::local_port(fd.get()));
}

// What both processes printed and how they exited, available once both have ended.
struct Exchange {
  RunResult listener, sender;
};

// Runs one listener and one sender to their ends. The listener serves a single connection unless
// listen_args say otherwise, so it finishes by itself after the sender; if the sender never
// connects, it gives up after 10 s.
Exchange exchange(const std::vector<std::string>& listen_args, const std::string& input,
                  const std::vector<std::string>& send_args = {}, RunOptions send_options = {}) {
  std::string where = free_endpoint();
  std::vector<std::string> l = {"listen", where, "--timeout", "10"};
  l.insert(l.end(), listen_args.begin(), listen_args.end());
  // The argument list is copied into the thread. Nothing signals that the listener is ready, so
  // the sender relies on its own wait for a connection, 10 s by default.
  auto listener = std::async(std::launch::async, [l] { return pdstack(l); });
  std::vector<std::string> s = {"send", where};
  s.insert(s.end(), send_args.begin(), send_args.end());
  // The input parameter replaces any input already set in send_options, which is there for other
  // settings such as the environment.
  send_options.input = input;
  RunResult sender = pdstack(s, send_options);
  return {listener.get(), sender};
}

std::string without_ports(const std::string& text) {
  return std::regex_replace(text, std::regex(R"(127\.0\.0\.1:\d+)"), "127.0.0.1:P");
}

TEST(Pdstack, SendsEachLineAsOneFrame) {
  // One line for each way of showing a frame: text, an empty line, a line with control bytes that
  // turns into a digest, and a last line without a line feed. The sizes add up as 5 + 0 + 11 + 9 +
  // 20 = 45.
  Exchange e = exchange({}, "hello\n\nsecond line\n\x01\x02 binary\nlast without newline");
  EXPECT_EQ(e.sender.exit_code, 0) << e.sender.err;
  EXPECT_EQ(without_ports(e.sender.out), "sent 5 frames, 45 bytes to 127.0.0.1:P\n");
  EXPECT_EQ(e.listener.exit_code, 0) << e.listener.err;
  EXPECT_EQ(without_ports(e.listener.out),
            "listening on 127.0.0.1:P\n"
            "connection from 127.0.0.1:P\n"
            "5 bytes: hello\n"
            "0 bytes: \n"
            "11 bytes: second line\n"
            "9 bytes, digest de71672ff5cf0691\n"
            "20 bytes: last without newline\n"
            "connection closed: 5 frames, 45 bytes\n");
}

// Lines of up to the largest frame, enough of them that the input is read in
// several blocks and lines run across the blocks' ends.
TEST(Pdstack, LongInputsArriveLineByLine) {
  // A separate copy of the listener's digest. The unsigned char matters: a signed one would turn
  // bytes from 0x80 up into negative numbers, and the XOR would change the high bits too.
  auto digest = [](const std::string& line) -> std::string {
    uint64_t h = 1469598103934665603ull;
    for (unsigned char c : line) h = (h ^ c) * 1099511628211ull;
    char hex[20];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(h));
    return hex;
  };
  // One round of these seven is 184,193 bytes, or 184,200 with the line feeds. It holds the
  // largest frame, the empty one and odd sizes, so line ends fall at varying places in a block.
  static const size_t lengths[] = {65535, 1, 0, 40000, 65535, 12345, 777};
  std::string input, expected = "listening on 127.0.0.1:P\nconnection from 127.0.0.1:P\n";
  size_t frames = 0, bytes = 0;
  // Stops at 2,621,440 bytes, two and a half of LineReader's blocks. Fourteen rounds give
  // 2,578,800; one more line of 65,535 and its line feed passes the limit, so the loop makes 99
  // lines.
  for (size_t i = 0; input.size() < (5u << 20) / 2; ++i, ++frames) {
    std::string line(lengths[i % std::size(lengths)], static_cast<char>('a' + i % 26));
    // The byte in the middle lies between 0x80 and 0xFF, so it can't be a line feed that would
    // split the line, and it differs from line to line: a line that is lost, repeated or swapped
    // changes the expected digests.
    if (!line.empty()) line[line.size() / 2] = static_cast<char>(0x80 + i % 128);
    input += line + "\n";
    bytes += line.size();
    expected += std::to_string(line.size()) + (line.size() == 1 ? " byte" : " bytes") + ", digest " + digest(line) + "\n";
  }
  // The last line has no line feed and is the 100th frame. It is printable, so its digest also
  // shows that --digest applies to text.
  input += "end";
  expected += "3 bytes, digest " + digest("end") + "\n";
  ++frames;
  bytes += 3;
  expected += "connection closed: " + std::to_string(frames) + " frames, " + std::to_string(bytes) + " bytes\n";
  Exchange e = exchange({"--digest"}, input);
  EXPECT_EQ(e.sender.exit_code, 0) << e.sender.err;
  EXPECT_EQ(without_ports(e.sender.out),
            "sent " + std::to_string(frames) + " frames, " + std::to_string(bytes) + " bytes to 127.0.0.1:P\n");
  EXPECT_EQ(e.listener.exit_code, 0) << e.listener.err;
  EXPECT_EQ(without_ports(e.listener.out), expected);
}

TEST(Pdstack, DigestAndQuietAndGeneratedFrames) {
  // The empty input plays no part here, since --frames generates the payload: size 3 makes "abc"
  // twice, hence two equal digests.
  Exchange e = exchange({"--digest"}, "", {"--frames", "2", "--size", "3"});
  EXPECT_EQ(e.sender.exit_code, 0) << e.sender.err;
  EXPECT_EQ(without_ports(e.listener.out),
            "listening on 127.0.0.1:P\nconnection from 127.0.0.1:P\n"
            "3 bytes, digest e16801510db89efd\n3 bytes, digest e16801510db89efd\n"
            "connection closed: 2 frames, 6 bytes\n");
  // --quiet leaves out the "connection from" line as well as the frames, but keeps the totals.
  e = exchange({"--quiet"}, "a\nb\n");
  EXPECT_EQ(without_ports(e.listener.out), "listening on 127.0.0.1:P\nconnection closed: 2 frames, 2 bytes\n");
  // One frame of one byte checks the singular forms on both sides.
  e = exchange({}, "x\n");
  EXPECT_EQ(without_ports(e.sender.out), "sent 1 frame, 1 byte to 127.0.0.1:P\n");
  EXPECT_EQ(without_ports(e.listener.out),
            "listening on 127.0.0.1:P\nconnection from 127.0.0.1:P\n1 byte: x\nconnection closed: 1 frame, 1 byte\n");
}

TEST(Pdstack, OversizeFrameClosesTheConnection) {
  // "abcd" has exactly the permitted 4 bytes and passes; "abcde" is one too long and ends the
  // connection, so "xyz" never shows up. The sender's result is left unchecked, because it depends
  // on how much it had written by the time of the close.
  Exchange e = exchange({"--max-frame", "4"}, "abcd\nabcde\nxyz\n");
  EXPECT_EQ(e.listener.exit_code, 1);
  EXPECT_EQ(without_ports(e.listener.out),
            "listening on 127.0.0.1:P\nconnection from 127.0.0.1:P\n4 bytes: abcd\n"
            "connection closed after 1 frame: a frame longer than 4 bytes arrived, "
            "STATUS_BUFFER_TOO_SMALL (0xC0000023)\n");
}

TEST(Pdstack, FileInputAndDriverFailures) {
  nt::test::TempDir dir;
  nt::test::write_file(dir.path() / "lines.txt", "one\ntwo\n");
  // The empty standard input makes sure that the frames can only have come from the file.
  Exchange e = exchange({}, "", {(dir.path() / "lines.txt").string()});
  EXPECT_EQ(e.sender.exit_code, 0) << e.sender.err;
  EXPECT_NE(e.listener.out.find("3 bytes: one\n3 bytes: two\n"), std::string::npos) << e.listener.out;

  // The sender's driver cannot allocate its procedure table: the listener sees a plain close.
  RunOptions faults;
  // The sender gets past its driver check and connects before this failure strikes, as the
  // listener reports a connection with 0 frames. The error therefore comes from opening the stack.
  faults.env = {{"NT_FAULTS", "MemoryAllocate#1=0xC0000017"}};
  e = exchange({}, "x\n", {}, faults);
  EXPECT_EQ(e.sender.exit_code, 1);
  EXPECT_EQ(e.sender.err, "pdstack: cannot load pktdelim.so: STATUS_NO_MEMORY (0xC0000017)\n");
  EXPECT_EQ(e.listener.exit_code, 0);
  EXPECT_NE(e.listener.out.find("connection closed: 0 frames, 0 bytes\n"), std::string::npos);
}

TEST(Pdstack, HostNamesAndIpv6Addresses) {
  // Loopback only: the IPv6 one, and names the host resolves without asking anyone.
  struct Case {
    // The first three are plain text; peer is a regular expression, since localhost may lead to
    // either address family.
    std::string listen_host, send_host, listening, peer;
  } cases[] = {
      {"[::1]", "[::1]", "[::1]", R"(\[::1\]:\d+)"},
      {"localhost", "localhost", "localhost", R"(127\.0\.0\.1:\d+|\[::1\]:\d+)"},
      {"127.0.0.1", "localhost", "127.0.0.1", R"(127\.0\.0\.1:\d+)"},
  };
  for (const Case& c : cases) {
    // A free port of the listener's address.
    std::string host = c.listen_host.front() == '[' ? c.listen_host.substr(1, c.listen_host.size() - 2) : c.listen_host;
    std::string error;
    nt::UniqueFd probe = nt::hoststack::listen_on({host, 0}, error);
    ASSERT_TRUE(probe) << c.listen_host << ": " << error;
    std::string port = std::to_string(nt::hoststack::local_port(probe.get()));
    // The probe has to let go of the port before the listener can bind it.
    probe.reset();
    // Capturing by reference works because listener.get() below is reached within the same round,
    // while c and port still exist.
    auto listener = std::async(std::launch::async, [&] {
      return pdstack({"listen", c.listen_host + ":" + port, "--timeout", "10"});
    });
    RunOptions input;
    input.input = "over the name\n";
    RunResult sender = pdstack({"send", c.send_host + ":" + port}, input);
    RunResult heard = listener.get();
    std::string label = c.listen_host + " <- " + c.send_host;
    EXPECT_EQ(sender.exit_code, 0) << label << ": " << sender.err;
    // The sender reports the host as it was typed, not the address it was resolved to.
    EXPECT_EQ(sender.out, "sent 1 frame, 13 bytes to " + c.send_host + ":" + port + "\n") << label;
    EXPECT_EQ(heard.exit_code, 0) << label << ": " << heard.err;
    // The inner replace puts a backslash before brackets and dots, so "[::1]" matches literally
    // and is not read as a character class. The parentheses around peer keep its "|" from
    // splitting the whole pattern.
    EXPECT_TRUE(std::regex_match(heard.out, std::regex("listening on " + std::regex_replace(c.listening, std::regex(R"([\[\].])"), R"(\$&)") +
                                                       ":" + port + "\nconnection from (" + c.peer +
                                                       ")\n13 bytes: over the name\nconnection closed: 1 frame, 13 bytes\n")))
        << label << ":\n" << heard.out;
  }
}

TEST(Pdstack, ANameWithTwoAddressesUsesTheFirstThatConnects) {
  // The name both.test, ::1 first and 127.0.0.1 second, from a hosts file of
  // a private mount namespace (the resolver reads the file; nothing is asked
  // of any server).
  nt::test::TempDir dir;
  fs::path hosts = dir.path() / "hosts";
  nt::test::write_file(hosts, "127.0.0.1 localhost\n::1 both.test\n127.0.0.1 both.test\n");
  // The shell receives the hosts file as $0 and the pdstack command as "$@". Because of exec,
  // pdstack takes the shell's place and its exit code is the one the test sees.
  auto in_namespace = [&](std::vector<std::string> args, RunOptions options = {}) {
    std::vector<std::string> argv = {"unshare", "-m", "sh", "-c", "mount --bind \"$0\" /etc/hosts && exec \"$@\"",
                                     hosts.string(), nt::test::bin("pdstack").string()};
    argv.insert(argv.end(), args.begin(), args.end());
    argv[0] = "/usr/bin/unshare";
    return nt::test::run(argv, options);
  };
  // With port 0 and no waiting time this is bound to fail. The failure wanted is the one to
  // connect, which shows that pdstack was started inside the namespace; with any other text the
  // test is skipped.
  RunResult probe = in_namespace({"send", "both.test:0", "--timeout", "0"});
  if (probe.err.find("cannot connect to both.test:0") == std::string::npos)
    GTEST_SKIP() << "no private mount namespace here: " << probe.err;

  // A listener on 127.0.0.1 only: ::1 refuses, the second address connects.
  std::string where = free_endpoint();
  std::string port = where.substr(where.rfind(':') + 1);
  // This listener runs outside the namespace, as it needs no name. Only the mounts are separate,
  // so both sides share the same loopback.
  auto listener = std::async(std::launch::async, [&] { return pdstack({"listen", where, "--timeout", "10"}); });
  RunOptions input;
  input.input = "second address\n";
  RunResult sender = in_namespace({"send", "both.test:" + port}, input);
  RunResult heard = listener.get();
  EXPECT_EQ(sender.exit_code, 0) << sender.err;
  EXPECT_EQ(sender.out, "sent 1 frame, 14 bytes to both.test:" + port + "\n");
  EXPECT_NE(heard.out.find("connection from 127.0.0.1:"), std::string::npos) << heard.out;
  EXPECT_NE(heard.out.find("14 bytes: second address\n"), std::string::npos) << heard.out;

  // A listener on the name binds its first address, ::1.
  auto named = std::async(std::launch::async, [&] { return in_namespace({"listen", "both.test:" + port, "--timeout", "10"}); });
  // Connects by address, because both.test exists only inside the namespace.
  RunResult to_v6 = pdstack({"send", "[::1]:" + port}, input);
  RunResult heard_v6 = named.get();
  EXPECT_EQ(to_v6.exit_code, 0) << to_v6.err;
  EXPECT_NE(heard_v6.out.find("listening on both.test:" + port + "\nconnection from [::1]:"), std::string::npos)
      << heard_v6.out << heard_v6.err;
}

// The whole of standard error is compared. Exit code 2 goes with the "Try" line, exit code 1
// stands for a run that was understood but failed and has no such line.
TEST(Pdstack, UsageAndSetupErrors) {
  struct Case {
    std::vector<std::string> args;
    int exit_code;
    std::string err;
  };
  const Case cases[] = {
      {{}, 2, "pdstack: no command given (listen, send or bench)\nTry 'pdstack --help'.\n"},
      {{"talk"}, 2, "pdstack: unknown command \"talk\"\nTry 'pdstack --help'.\n"},
      {{"listen"}, 2, "pdstack: listen needs ADDR:PORT\nTry 'pdstack --help'.\n"},
      {{"listen", "127.0.0.1"}, 2, "pdstack: \"127.0.0.1\" is not ADDR:PORT\nTry 'pdstack --help'.\n"},
      {{"listen", "127.0.0.1:70000"}, 2,
       "pdstack: \"70000\" is not a port number (0 to 65535)\nTry 'pdstack --help'.\n"},
      {{"send", "::1:80"}, 2,
       "pdstack: \"::1:80\" is not ADDR:PORT (an IPv6 address goes in brackets: [::1]:PORT)\nTry 'pdstack --help'.\n"},
      {{"send", "[::1:80"}, 2, "pdstack: \"[::1\" is not an IPv6 address in brackets\nTry 'pdstack --help'.\n"},
      {{"listen", "[127.0.0.1]:80"}, 2,
       "pdstack: \"[127.0.0.1]\" is not an IPv6 address in brackets\nTry 'pdstack --help'.\n"},
      {{"send", "[::1]:1", "--timeout", "0"}, 1, "pdstack: cannot connect to [::1]:1: Connection refused\n"},
      {{"listen", "127.0.0.1:0", "extra"}, 2, "pdstack: unexpected argument \"extra\"\nTry 'pdstack --help'.\n"},
      {{"listen", "127.0.0.1:0", "--max-frame", "70000"}, 2,
       "pdstack: --max-frame takes a number from 0 to 65535, not \"70000\"\nTry 'pdstack --help'.\n"},
      {{"send", "127.0.0.1:1", "--bogus"}, 2, "pdstack: unknown option \"--bogus\"\nTry 'pdstack --help'.\n"},
      {{"send", "127.0.0.1:1", "--driver"}, 2, "pdstack: --driver needs a value\nTry 'pdstack --help'.\n"},
      {{"send", "127.0.0.1:1", "/nonexistent/input"}, 1,
       "pdstack: cannot open /nonexistent/input: No such file or directory\n"},
      {{"listen", "127.0.0.1:0", "--driver", "/nonexistent.so"}, 1,
       "pdstack: cannot load /nonexistent.so: /nonexistent.so: cannot open shared object file: No such file or "
       "directory\n"},
      {{"listen", "127.0.0.1:0", "--timeout", "0"}, 1, "pdstack: no connection within 0 ms\n"},
      {{"listen", "127.0.0.1:0", "--timeout", "1"}, 1, "pdstack: no connection within 1000 ms\n"},
      {{"listen", "127.0.0.1:0", "--idle-timeout", "x"}, 2,
       "pdstack: --idle-timeout takes a number from 0 to 86400, not \"x\"\nTry 'pdstack --help'.\n"},
  };
  for (const Case& c : cases) {
    RunResult r = pdstack(c.args);
    // The empty argument list is a case of its own, so args[0] may be read only after this check.
    std::string label = c.args.empty() ? "(none)" : c.args[0] + " " + (c.args.size() > 1 ? c.args[1] : "");
    EXPECT_EQ(r.exit_code, c.exit_code) << label;
    EXPECT_EQ(r.err, c.err) << label;
  }
  RunResult help = pdstack({"--help"});
  EXPECT_EQ(help.exit_code, 0);
  // rfind with position 0 looks at the start of the text alone, so this means "begins with".
  EXPECT_EQ(help.out.rfind("Usage: pdstack listen ADDR:PORT", 0), 0u);
  EXPECT_NE(help.out.find("  --idle-timeout S close a connection that brings nothing for S seconds\n"), std::string::npos);
  EXPECT_EQ(help.err, "");
}

TEST(Pdstack, ConnectionRefused) {
  // The port was just released, so nobody listens there, and --timeout 0 makes the first refusal
  // final.
  std::string where = free_endpoint();
  RunOptions options;
  options.input = "x\n";
  RunResult r = pdstack({"send", where, "--timeout", "0"}, options);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(without_ports(r.err), "pdstack: cannot connect to 127.0.0.1:P: Connection refused\n");
}

// ---- The listener against raw peers ------------------------------------------

nt::UniqueFd connect_raw(const std::string& where) {
  // Uses EXPECT because ASSERT contains a plain return and does not compile in a function that
  // returns a value.
  nt::hoststack::Endpoint e;
  std::string error;
  EXPECT_TRUE(nt::hoststack::parse_endpoint(where, e, error)) << error;
  nt::UniqueFd fd = nt::hoststack::connect_to(e, 10000, error);
  EXPECT_TRUE(fd) << error;
  return fd;
}

// Sends bytes exactly as given, so the caller writes the length prefixes. A failing ASSERT leaves
// this helper only; the calling test goes on, marked as failed.
void send_raw(int fd, const std::string& bytes) {
  ASSERT_EQ(::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
}

// True when the listener closes the connection within `ms`.
bool closed_by_peer(int fd, int ms) {
  char sink[256];
  // Bytes that arrive before the end are read and dropped. Both a regular end (0) and an error
  // such as a reset (-1) count as closed; a poll that times out does not.
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, ms) <= 0) return false;
    ssize_t n = ::recv(fd, sink, sizeof sink, 0);
    if (n <= 0) return true;
  }
}

// The longer --timeout of 20 s leaves room for the tests that open their connections one by one.
// The arguments are copied into the thread, so the caller's may go away.
std::future<RunResult> start_listener(const std::string& where, std::vector<std::string> args) {
  args.insert(args.begin(), {"listen", where, "--timeout", "20"});
  return std::async(std::launch::async, [args] { return pdstack(args); });
}

// The pattern has to match a whole line, without its line feed, so a line with anything before or
// after it does not count.
size_t count_lines(const std::string& text, const std::regex& line) {
  std::istringstream in(text);
  size_t n = 0;
  for (std::string l; std::getline(in, l);) n += std::regex_match(l, line);
  return n;
}

TEST(PdstackListen, AStreamThatEndsInsideAFrameIsAnError) {
  struct Case {
    const char* what;
    std::string bytes;
    int exit_code;
    std::string tail;  // what the listener prints after "connection from"
  };
  // The explicit sizes are needed because the data contains zero bytes, at which a plain C string
  // would end. The literals are split after \x00 because A, B and C are hex digits and would be
  // read as part of the escape.
  const Case cases[] = {
      {"cut inside a payload", std::string("\x03\x00" "ABC\x04\x00" "AB", 9), 1,
       "3 bytes: ABC\nconnection ended inside a frame after 1 frame, 3 bytes: 4 bytes of the next frame arrived\n"},
      {"cut inside a length", std::string("\x03\x00" "ABC\x04", 6), 1,
       "3 bytes: ABC\nconnection ended inside a frame after 1 frame, 3 bytes: 1 byte of the next frame arrived\n"},
      {"cut after a length", std::string("\x01\x00", 2), 1,
       "connection ended inside a frame after 0 frames, 0 bytes: 2 bytes of the next frame arrived\n"},
      {"whole frames", std::string("\x03\x00" "ABC\x01\x00" "D", 8), 0,
       "3 bytes: ABC\n1 byte: D\nconnection closed: 2 frames, 4 bytes\n"},
      {"an empty frame last", std::string("\x03\x00" "ABC\x00\x00", 7), 0,
       "3 bytes: ABC\n0 bytes: \nconnection closed: 2 frames, 3 bytes\n"},
      {"only empty frames", std::string("\x00\x00\x00\x00", 4), 0, "0 bytes: \n0 bytes: \nconnection closed: 2 frames, 0 bytes\n"},
      {"nothing", "", 0, "connection closed: 0 frames, 0 bytes\n"},
  };
  for (const Case& c : cases) {
    std::string where = free_endpoint();
    auto listener = start_listener(where, {});
    {
      // The inner block closes the socket before listener.get(); with the socket still open, the
      // listener would go on waiting for the rest of the frame.
      nt::UniqueFd fd = connect_raw(where);
      if (!c.bytes.empty()) send_raw(fd.get(), c.bytes);
    }
    RunResult r = listener.get();
    EXPECT_EQ(r.exit_code, c.exit_code) << c.what;
    EXPECT_EQ(without_ports(r.out), "listening on 127.0.0.1:P\nconnection from 127.0.0.1:P\n" + c.tail) << c.what;
  }
  // The sender's last line, when empty, is a frame like any other.
  Exchange e = exchange({}, "a\n\n");
  EXPECT_EQ(without_ports(e.sender.out), "sent 2 frames, 1 byte to 127.0.0.1:P\n");
  EXPECT_EQ(e.listener.exit_code, 0);
  EXPECT_NE(e.listener.out.find("1 byte: a\n0 bytes: \nconnection closed: 2 frames, 1 byte\n"), std::string::npos)
      << e.listener.out;
}

TEST(PdstackListen, ServesTwoHundredClientsAtOnceWhileOneStalls) {
  constexpr int kClients = 200;
  std::string where = free_endpoint();
  auto listener = start_listener(where, {"--connections", std::to_string(kClients), "--quiet"});
  // The first client sends half a length and then nothing.
  nt::UniqueFd stalled = connect_raw(where);
  // One byte of the two-byte length leaves this connection inside a frame, so the listener can't
  // end it as complete.
  send_raw(stalled.get(), std::string("\x05", 1));
  std::vector<nt::UniqueFd> clients;
  for (int i = 1; i < kClients; ++i) clients.push_back(connect_raw(where));
  // Each of the others sends three frames ("abc", "de" and an empty one) and ends its stream.
  const std::string frames("\x03\x00" "abc\x02\x00" "de\x00\x00", 11);
  // Ending just the sending direction leaves the socket readable, which closed_by_peer needs in
  // order to see the listener's close.
  for (auto& c : clients) {
    send_raw(c.get(), frames);
    ::shutdown(c.get(), SHUT_WR);
  }
  // All of them are served to the end while the stalled one still holds its
  // connection; one deadline for all, so a listener that waits for the
  // stalled client fails this in seconds.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  int served = 0;
  for (auto& c : clients) {
    // The rest of the common deadline, never below 0: a negative timeout would make poll wait
    // without limit. The 30 s also stay below the listener's idle timeout of 60 s, so the stalled
    // connection is still open while the others are served.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    served += closed_by_peer(c.get(), static_cast<int>(std::max<long long>(left.count(), 0)));
  }
  EXPECT_EQ(served, kClients - 1);
  // Closing the stalled client lets the listener finish, and its cut-off frame is what makes the
  // exit code 1.
  stalled.reset();
  RunResult r = listener.get();
  EXPECT_EQ(r.exit_code, 1);
  // Each of the 199 clients sent 3 + 2 + 0 = 5 payload bytes. The address in front is there
  // because the listener accepts more than one connection.
  EXPECT_EQ(count_lines(r.out, std::regex(R"(\[127\.0\.0\.1:\d+\] connection closed: 3 frames, 5 bytes)")),
            static_cast<size_t>(kClients - 1))
      << r.out;
  EXPECT_EQ(count_lines(r.out, std::regex(R"(\[127\.0\.0\.1:\d+\] connection ended inside a frame after 0 frames, )"
                                          R"(0 bytes: 1 byte of the next frame arrived)")),
            1u)
      << r.out;
}

TEST(PdstackListen, ClosesIdleConnections) {
  std::string where = free_endpoint();
  // One second of silence is enough here, while the checks below allow 20 s, so a slow machine
  // does not fail the test.
  auto listener = start_listener(where, {"--connections", "2", "--idle-timeout", "1"});
  nt::UniqueFd idle = connect_raw(where);
  // Half a length prefix: the idle limit applies inside a frame too, and the byte does not appear
  // in the totals, which stay at 0 bytes.
  send_raw(idle.get(), std::string("\x02", 1));
  nt::UniqueFd busy = connect_raw(where);
  send_raw(busy.get(), std::string("\x02\x00" "hi", 4));
  ::shutdown(busy.get(), SHUT_WR);
  EXPECT_TRUE(closed_by_peer(busy.get(), 20000));
  // Nothing more comes from the idle one: the listener gives up on it.
  EXPECT_TRUE(closed_by_peer(idle.get(), 20000));
  RunResult r = listener.get();
  // One connection given up as idle makes the whole run fail, although the other one ended
  // properly.
  EXPECT_EQ(r.exit_code, 1);
  std::string out = without_ports(r.out);
  EXPECT_NE(out.find("[127.0.0.1:P] 2 bytes: hi\n[127.0.0.1:P] connection closed: 1 frame, 2 bytes\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("[127.0.0.1:P] connection closed after 0 frames, 0 bytes: idle for 1 s\n"), std::string::npos)
      << out;
}

}  // namespace
