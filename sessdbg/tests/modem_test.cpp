// The modem reset over pseudo terminals linked as COM ports: the bytes that
// arrive, in order, and the line settings the terminal ends up with.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "env.h"
#include "testkit.h"

extern "C" {
#include "modem.h"
}

namespace {

namespace fs = std::filesystem;

class Modem : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = dir_.path() / "BOX";
    nt::test::RunResult r = nt::test::run({nt::test::bin("ntsys").string(), "init", "--computer", "BOX"},
                                          {{{"NT_ROOT", root_.string()}}, {}, "", {}});
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    env_.set("NT_ROOT", root_.string());
    env_.unset("NT_FAULTS");
  }
  void TearDown() override {
    for (auto& p : ports_) {
      close(p.master);
      close(p.slave);
    }
  }
  struct Port {
    int master, slave;
  };
  // A pseudo terminal linked as dosdevices/comN.
  Port& port(int n) { return port("com" + std::to_string(n)); }
  // ... or under any name (in lower case, as the links are).
  Port& port(const std::string& link) {
    Port p{};
    char name[256];
    EXPECT_EQ(openpty(&p.master, &p.slave, name, nullptr, nullptr), 0);
    fs::create_symlink(name, root_ / "dosdevices" / link);
    ports_.push_back(p);
    return ports_.back();
  }
  static std::string received(const Port& p) {
    std::string got;
    char buf[4096];
    for (;;) {
      pollfd pfd{p.master, POLLIN, 0};
      if (poll(&pfd, 1, 100) <= 0) break;
      ssize_t n = read(p.master, buf, sizeof buf);
      if (n <= 0) break;
      got.append(buf, static_cast<size_t>(n));
    }
    return got;
  }
  nt::test::TempDir dir_;
  fs::path root_;
  std::vector<Port> ports_;
  nt::test::EnvGuard env_;  // what the test set is undone when the fixture goes
};

TEST_F(Modem, BuiltInCommandsWithTheirPauseAndLineSettings) {
  Port& p = port(1);
  char text[4096] = "";
  auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(ResetModem(nullptr, "COM1", text));
  auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(received(p), "ATS0=1\rAT&D0\r");
  EXPECT_GE(elapsed, std::chrono::milliseconds(3000));  // 1.5 s after each command

  termios t{};
  ASSERT_EQ(tcgetattr(p.slave, &t), 0);
  EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B19200));
  EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  EXPECT_FALSE(t.c_cflag & PARENB);
  EXPECT_FALSE(t.c_cflag & CSTOPB);
  EXPECT_TRUE(t.c_cflag & CRTSCTS);
}

// Each case runs on its own port at the same time: every command costs 1.5 s.
TEST_F(Modem, UserCommandsAndTheCaretRules) {
  struct Case {
    const char* text;
    const char* sent;
  };
  const Case cases[] = {
      {"ATZ^ATDT123", "ATS0=1\rAT&D0\rATZ\rATDT123\r"},
      {"^ATZ", "ATS0=1\rAT&D0\r"},
      {"ATZ^^ATH", "ATS0=1\rAT&D0\rATZ\r"},
      {"ATZ^", "ATS0=1\rAT&D0\rATZ\r"},
  };
  std::vector<std::thread> runs;
  std::vector<std::string> texts;
  for (const Case& c : cases) texts.emplace_back(c.text);
  for (size_t i = 0; i < std::size(cases); ++i) {
    port(static_cast<int>(i + 1));
    runs.emplace_back([&, i] {
      std::vector<char> text(texts[i].begin(), texts[i].end());
      text.resize(4096, '\0');
      std::string name = "COM" + std::to_string(i + 1);
      EXPECT_TRUE(ResetModem(nullptr, name.c_str(), text.data()));
    });
  }
  for (auto& t : runs) t.join();
  for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(received(ports_[i]), cases[i].sent) << cases[i].text;
}

TEST_F(Modem, OverlongCommandIsRefusedNotCut) {
  Port& p = port(1);
  std::string text = std::string(511, '9') + "^ATH";
  text.resize(4096, '\0');
  testing::internal::CaptureStderr();
  EXPECT_TRUE(ResetModem(nullptr, "COM1", text.data()));
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(received(p), "ATS0=1\rAT&D0\rATH\r");
  EXPECT_NE(err.find("510"), std::string::npos) << err;
  EXPECT_NE(err.find("COM1"), std::string::npos) << err;
}

// A port name of 128 characters and a command text of 4095 are used whole; one
// character more is refused with a message before the port is opened, never cut.
// Setting up the port is made to fail, so that an opened port shows without the
// pauses of the commands.
TEST_F(Modem, PortNameAndCommandTextBeyondTheirLimitsAreRefusedBeforeOpening) {
  std::string port128 = "COM" + std::string(125, '7');
  std::string port129 = port128 + "7";
  port("com" + std::string(125, '7'));
  port("com" + std::string(126, '7'));  // so that only the length can refuse it
  Port& com1 = port(1);
  struct Case {
    std::string port;
    size_t command_length;
    std::string message;  // the message box as it shows on standard error
    std::string caption;
  };
  const Case cases[] = {
      {port128, 0, "Error Setting Up Device", port128},
      {port129, 0, "Port name longer than 128 characters was not opened", "Error"},
      {"COM1", 4095, "Error Setting Up Device", "COM1"},
      {"COM1", 4096, "Command text longer than 4095 characters was not sent", "COM1"},
      {port129, 4096, "Port name longer than 128 characters was not opened", "Error"},
  };
  nt::test::ScopedFaults faults("SetCommTimeouts=31");
  for (const Case& c : cases) {
    std::string label = std::to_string(c.port.size()) + " / " + std::to_string(c.command_length);
    std::vector<char> text(c.command_length, '9');
    text.push_back('\0');
    testing::internal::CaptureStderr();
    EXPECT_FALSE(ResetModem(nullptr, c.port.c_str(), text.data())) << label;
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find(c.message), std::string::npos) << label << "\n" << err;
    EXPECT_NE(err.find(c.caption), std::string::npos) << label << "\n" << err;
    EXPECT_EQ(err.find("Error Setting Up Device") != std::string::npos, c.message == "Error Setting Up Device")
        << label << ": the port is opened only when both fit\n" << err;
    EXPECT_EQ(std::string(text.data()), std::string(c.command_length, '9')) << label << ": the text is left whole";
  }
  EXPECT_EQ(received(com1), "");
}

TEST_F(Modem, FailuresShowTheirMessageBoxes) {
  port(1);
  char text[4096] = "ATZ";
  // A port that is open already.
  HANDLE held = CreateFileA("\\\\.\\COM1", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  testing::internal::CaptureStderr();
  EXPECT_FALSE(ResetModem(nullptr, "COM1", text));
  EXPECT_NE(testing::internal::GetCapturedStderr().find("Error Opening Device"), std::string::npos);
  CloseHandle(held);

  struct Case {
    const char* faults;
    const char* message;
  };
  const Case cases[] = {{"SetCommTimeouts=31", "Error Setting Up Device"},
                        {"GetCommState=31", "Error Setting Up Device"},
                        {"SetCommState=31", "Error Setting Up Device"}};
  for (const Case& c : cases) {
    nt::test::ScopedFaults faults(c.faults);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(ResetModem(nullptr, "COM1", text)) << c.faults;
    EXPECT_NE(testing::internal::GetCapturedStderr().find(c.message), std::string::npos) << c.faults;
  }
}

TEST_F(Modem, WriteErrorInBuiltInsStillSendsTheUsersCommands) {
  Port& p = port(1);
  char text[4096] = "ATZ";
  nt::test::ScopedFaults faults("WriteFile#1=31");
  testing::internal::CaptureStderr();
  EXPECT_TRUE(ResetModem(nullptr, "COM1", text));
  EXPECT_NE(testing::internal::GetCapturedStderr().find("Error Writing Device"), std::string::npos);
  EXPECT_EQ(received(p), "ATZ\r");
}

}  // namespace
