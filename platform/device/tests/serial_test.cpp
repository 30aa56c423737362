/*
 * Tests serial ports through the Win32 calls, with a pseudo terminal in place of hardware. The
 * com1 link leads to the slave side, which the port opens, while the test holds the master side
 * and acts as the remote device. This lets it inspect the termios settings that SetCommState
 * makes, read what WriteFile sends and hold back reading to fill the device. The last test checks
 * the registry list built from the com links.
 */
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <string>
#include <thread>

#include <cstring>

#include "core/text.h"
#include "sys/devices.h"
#include "device_fixture.h"
#include "windows.h"
#include "last_error.h"

namespace nt::device::test {
namespace {

class SerialTest : public DeviceMachine {
 protected:
  void SetUp() override {
    DeviceMachine::SetUp();
    char name[256];
    // slave_ stays open beside the port's own descriptor, so a test can read the terminal settings
    // directly.
    ASSERT_EQ(openpty(&master_, &slave_, name, nullptr, nullptr), 0);
    link("com1", name);
  }
  void TearDown() override {
    close(master_);
    close(slave_);
    DeviceMachine::TearDown();
  }
  HANDLE open_port() {
    return CreateFileA("\\\\.\\COM1", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                       FILE_FLAG_OVERLAPPED, nullptr);
  }
  // Reads from the remote end until the expected count has arrived. Two seconds of silence or a
  // read error ends it early with a short string, so a broken write fails the comparison instead
  // of hanging the test.
  std::string drain(size_t expected) {
    std::string got;
    char buf[4096];
    while (got.size() < expected) {
      pollfd p{master_, POLLIN, 0};
      if (poll(&p, 1, 2000) <= 0) break;
      ssize_t n = read(master_, buf, sizeof buf);
      if (n <= 0) break;
      got.append(buf, static_cast<size_t>(n));
    }
    return got;
  }
  int master_ = -1, slave_ = -1;
};

TEST_F(SerialTest, LineSettingsReachTheTerminalAndReadBack) {
  HANDLE port = open_port();
  ASSERT_NE(port, INVALID_HANDLE_VALUE);
  COMMTIMEOUTS timeouts{1, 0, 0, 0, 0};
  EXPECT_TRUE(SetCommTimeouts(port, &timeouts));
  DCB dcb{};
  dcb.DCBlength = 28;
  ASSERT_TRUE(GetCommState(port, &dcb));
  dcb.BaudRate = CBR_19200;
  dcb.ByteSize = 8;
  dcb.Parity = NOPARITY;
  dcb.StopBits = ONESTOPBIT;
  // CTS flow and RTS handshaking both map to CRTSCTS; the stored DCB lets each flag read back as
  // set.
  dcb.fOutxCtsFlow = 1;
  dcb.fOutxDsrFlow = 0;
  dcb.fDtrControl = DTR_CONTROL_ENABLE;
  // termios has no bit for this flag, so finding it again below shows that the DCB itself is
  // remembered.
  dcb.fTXContinueOnXoff = 1;
  dcb.fOutX = dcb.fInX = 0;
  dcb.fRtsControl = RTS_CONTROL_HANDSHAKE;
  ASSERT_TRUE(SetCommState(port, &dcb));

  termios t{};
  // Asks through the other descriptor of the same terminal, which shows that the settings reached
  // the device and not just the port object.
  ASSERT_EQ(tcgetattr(slave_, &t), 0);
  EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B19200));
  EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  EXPECT_FALSE(t.c_cflag & PARENB);
  EXPECT_FALSE(t.c_cflag & CSTOPB);
  EXPECT_TRUE(t.c_cflag & CRTSCTS);
  EXPECT_FALSE(t.c_iflag & (IXON | IXOFF));

  DCB back{};
  back.DCBlength = 28;
  ASSERT_TRUE(GetCommState(port, &back));
  EXPECT_EQ(back.BaudRate, 19200u);
  EXPECT_EQ(back.ByteSize, 8);
  EXPECT_EQ(back.Parity, NOPARITY);
  EXPECT_EQ(back.StopBits, ONESTOPBIT);
  EXPECT_EQ(back.fOutxCtsFlow, 1u);
  EXPECT_EQ(back.fRtsControl, static_cast<DWORD>(RTS_CONTROL_HANDSHAKE));
  EXPECT_EQ(back.fTXContinueOnXoff, 1u);

  // Not in the baud table, so the call must be refused.
  dcb.BaudRate = 12345;
  nt::test::arm_last_error();
  EXPECT_FALSE(SetCommState(port, &dcb));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_TRUE(CloseHandle(port));
}

TEST_F(SerialTest, OverlappedWritesCompleteAtOnceOrPending) {
  HANDLE port = open_port();
  ASSERT_NE(port, INVALID_HANDLE_VALUE);
  OVERLAPPED ov{};
  DWORD written = 0;
  // Seven bytes fit into the terminal's buffer, so the write completes at once even though the
  // handle is overlapped.
  ASSERT_TRUE(WriteFile(port, "ATS0=1\r", 7, &written, &ov));
  DWORD transferred = 0;
  EXPECT_TRUE(GetOverlappedResult(port, &ov, &transferred, TRUE));
  EXPECT_EQ(transferred, 7u);
  EXPECT_EQ(drain(7), "ATS0=1\r");

  // Nobody reads the other end, so a large write cannot finish at once.
  std::string big(256 * 1024, 'x');
  OVERLAPPED ov2{};
  nt::test::arm_last_error();
  BOOL done = WriteFile(port, big.data(), static_cast<DWORD>(big.size()), nullptr, &ov2);
  ASSERT_FALSE(done);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_IO_PENDING));
  nt::test::arm_last_error();
  // Without waiting, a write in progress must report ERROR_IO_INCOMPLETE. This holds because
  // nobody has started reading yet.
  EXPECT_FALSE(GetOverlappedResult(port, &ov2, &transferred, FALSE));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_IO_INCOMPLETE));
  std::string received;
  // The reader must start before the infinite wait below, or the worker could never finish its
  // write.
  std::thread reader([&] { received = drain(big.size()); });
  EXPECT_EQ(WaitForSingleObject(port, INFINITE), static_cast<DWORD>(WAIT_OBJECT_0));
  EXPECT_TRUE(GetOverlappedResult(port, &ov2, &transferred, TRUE));
  // The total includes the bytes sent before the worker took over, since it counts on from them.
  EXPECT_EQ(transferred, big.size());
  reader.join();
  EXPECT_EQ(received, big);
  EXPECT_TRUE(PurgeComm(port, PURGE_RXCLEAR));
  EXPECT_TRUE(PurgeComm(port, PURGE_TXCLEAR));
  nt::test::arm_last_error();
  EXPECT_TRUE(CloseHandle(port));
}

TEST_F(SerialTest, PortsAreNeverShared) {
  // The first open succeeds and must keep the second out, within one process.
  HANDLE port = open_port();
  ASSERT_NE(port, INVALID_HANDLE_VALUE);
  EXPECT_EQ(open_port(), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_TRUE(CloseHandle(port));
  // Closing the handle destroys the port object, which gives up its claim on the device.
  HANDLE again = open_port();
  EXPECT_NE(again, INVALID_HANDLE_VALUE);
  CloseHandle(again);
  nt::test::arm_last_error();
  EXPECT_EQ(CreateFileA("\\\\.\\COM9", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST_F(SerialTest, SerialCommListsEveryComLink) {
  // Only the names of the links matter to the list, so /dev/null will do as a target. With com1
  // from SetUp this makes three ports.
  link("com10", "/dev/null");
  // The upper-case link checks that names are matched without regard to case.
  link("COM2", "/dev/null");
  ASSERT_TRUE(nt::device::refresh_serial_comm());
  auto values = nt::registry::values("HARDWARE\\DEVICEMAP\\SERIALCOMM");
  ASSERT_EQ(values.size(), 3u);
  struct Expected {
    const char* name;
    const char* data;
  };
  // The device number is one less than the port number, so COM10 is Serial9, and gaps in the
  // numbering stay.
  const Expected expected[] = {{"\\Device\\Serial0", "COM1"}, {"\\Device\\Serial1", "COM2"}, {"\\Device\\Serial9", "COM10"}};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(values[i].name, expected[i].name);
    EXPECT_EQ(values[i].type, 1u);  // REG_SZ
    // The value holds UTF-16 text as raw bytes. It is copied into 16-bit units and loses its
    // terminator before the comparison.
    std::u16string data(values[i].data.size() / 2, u'\0');
    std::memcpy(data.data(), values[i].data.data(), data.size() * 2);
    while (!data.empty() && data.back() == 0) data.pop_back();
    EXPECT_EQ(nt::to_utf8(data), expected[i].data);
  }
}

}  // namespace
}  // namespace nt::device::test
