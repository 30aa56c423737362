/*
 * Opens the tty behind a COM name as a Win32 serial port and serves the comm calls on it.
 * open_serial_port resolves the dosdevices link, claims the device and gives a non-blocking
 * descriptor to a SerialPort, which the exported functions find through its handle. A write goes
 * straight to the descriptor; what does not fit is waited for or left to one worker thread that
 * reports through the OVERLAPPED block. Reads and further writes first join that worker, while
 * lock_ and done_ carry its completion to waiting calls. Line settings live in termios, and the
 * last accepted DCB is kept for what termios cannot hold.
 */
#include "device/serial.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <set>

#include "core/errno_map.h"
#include "core/entry.h"
#include "device/dosdevices.h"
#include "nt/error.h"
#include "nt/file.h"
#include "nt/handle.h"
#include "winerror.h"

NT_DEBUG_CHANNEL(device);

namespace nt::device {
namespace {

struct Speed {
  DWORD baud;
  speed_t code;
};
// Searched by baud in set_state and by code in get_state, so a new rate needs just one row here. A
// rate without a row is refused by set_state.
constexpr Speed kSpeeds[] = {{110, B110},     {300, B300},       {600, B600},       {1200, B1200},
                             {2400, B2400},   {4800, B4800},     {9600, B9600},     {19200, B19200},
                             {38400, B38400}, {57600, B57600},   {115200, B115200}, {230400, B230400},
                             {460800, B460800}, {921600, B921600}};

// Write everything, waiting while the device is full.
bool write_all(int fd, const char* data, size_t size, size_t& done) {
  // done is both input and output: it starts at the bytes already sent and still holds the
  // progress when the function fails. The callers turn errno into a Win32 code after a false
  // return.
  while (done < size) {
    ssize_t n = ::write(fd, data + done, size - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) {
      // The result of poll does not matter, since the next write decides. The timeout only bounds
      // the pause to 100 ms per round.
      pollfd p{fd, POLLOUT, 0};
      ::poll(&p, 1, 100);
      continue;
    }
    return false;
  }
  return true;
}

std::mutex open_ports_lock;
std::set<std::string> open_ports;  // host device paths open in this process

}  // namespace

SerialPort::SerialPort(int fd, std::string name, bool overlapped)
    : fd_(fd), name_(std::move(name)), overlapped_(overlapped) {}

SerialPort::~SerialPort() {
  // The worker uses fd_ and this object, so it must end before either goes away. Destroying a
  // joinable std::thread would also terminate the process.
  if (worker_.joinable()) worker_.join();
  ::flock(fd_, LOCK_UN);
  ::close(fd_);
  // The name leaves the set after the close, so this process refuses a new open until the old
  // descriptor is gone.
  std::lock_guard guard(open_ports_lock);
  open_ports.erase(name_);
}

void SerialPort::finish_pending() {
  // At most one worker exists at a time. Joining here also makes worker_ assignable again, because
  // assigning to a joinable std::thread terminates the process.
  if (worker_.joinable()) worker_.join();
}

DWORD SerialPort::write(const void* data, DWORD size, DWORD& written, OVERLAPPED* ov) {
  finish_pending();
  written = 0;
  const char* bytes = static_cast<const char*>(data);
  size_t done = 0;
  int err = 0;
  // First try without waiting: the descriptor is non-blocking, so a full device ends the loop with
  // EAGAIN and done tells how much went out. A size of 0 skips the loop and succeeds.
  while (done < size) {
    ssize_t n = ::write(fd_, bytes + done, size - done);
    if (n > 0) done += static_cast<size_t>(n);
    else if (n < 0 && errno == EINTR) continue;
    else {
      err = errno;
      break;
    }
  }
  if (done == size) {
    if (ov) {
      ov->Internal = STATUS_SUCCESS;
      ov->InternalHigh = size;
    }
    written = size;
    return ERROR_SUCCESS;
  }
  if (err != EAGAIN) return nt::win32_from_errno(err);
  // Both the handle and the call must be overlapped for the write to go on in the background.
  // Otherwise write_all continues from done on the calling thread.
  if (!ov || !overlapped_) {
    // A synchronous handle waits for the device.
    if (!write_all(fd_, bytes, size, done)) return nt::win32_from_errno(errno);
    written = size;
    return ERROR_SUCCESS;
  }
  // The rest goes out on a worker; the caller's buffer must stay valid until
  // the operation completes, as on Windows.
  {
    // Set before the thread starts, so that a wait() right after ERROR_IO_PENDING does not find
    // the port idle.
    std::lock_guard guard(lock_);
    pending_ = true;
  }
  // The pending status must also be stored before the thread exists, or it could overwrite the
  // final status of a fast worker.
  ov->Internal = STATUS_PENDING;
  ov->InternalHigh = done;
  // The lambda has its own copy of done but only pointers to the buffer and the OVERLAPPED block,
  // so both must outlive the operation.
  worker_ = std::thread([this, bytes, size, done, ov]() mutable {
    bool ok = write_all(fd_, bytes, size, done);
    // Saved at once, because taking the lock may change errno.
    int e = errno;
    std::lock_guard guard(lock_);
    ov->InternalHigh = done;
    // A failure is stored as a Win32 code, not an NTSTATUS; overlapped_result passes it to
    // SetLastError unchanged.
    ov->Internal = ok ? STATUS_SUCCESS : static_cast<ULONG_PTR>(nt::win32_from_errno(e));
    pending_ = false;
    done_.notify_all();
  });
  return ERROR_IO_PENDING;
}

DWORD SerialPort::read(void* data, DWORD size, DWORD& got, OVERLAPPED* ov) {
  finish_pending();
  got = 0;
  ssize_t n = ::read(fd_, data, size);
  // An empty input queue is not an error: EAGAIN falls through and the call succeeds with 0 bytes.
  // Reads therefore complete at once, even with an OVERLAPPED block.
  if (n < 0 && errno != EAGAIN) return nt::win32_from_errno(errno);
  got = n > 0 ? static_cast<DWORD>(n) : 0;
  if (ov) {
    ov->Internal = STATUS_SUCCESS;
    ov->InternalHigh = got;
  }
  return ERROR_SUCCESS;
}

BOOL SerialPort::get_state(DCB& dcb) {
  termios t{};
  if (::tcgetattr(fd_, &t) != 0) {
    SetLastError(nt::win32_from_errno(errno));
    return FALSE;
  }
  DWORD length = dcb.DCBlength;
  // Starts from the last DCB that set_state accepted, so that fields without a termios
  // counterpart, such as fTXContinueOnXoff, read back as set. The fields termios does hold are
  // then overwritten with the live values.
  dcb = dcb_set_ ? dcb_ : DCB{};
  dcb.DCBlength = length;
  if (!dcb_set_) {
    dcb.fBinary = 1;
    dcb.fDtrControl = DTR_CONTROL_ENABLE;
    dcb.fRtsControl = RTS_CONTROL_ENABLE;
    dcb.XonChar = static_cast<char>(t.c_cc[VSTART]);
    dcb.XoffChar = static_cast<char>(t.c_cc[VSTOP]);
  }
  speed_t speed = ::cfgetospeed(&t);
  // A speed outside the table leaves BaudRate as the starting DCB had it, which is 0 before the
  // first set_state.
  for (const Speed& s : kSpeeds)
    if (s.code == speed) dcb.BaudRate = s.baud;
  switch (t.c_cflag & CSIZE) {
    case CS5: dcb.ByteSize = 5; break;
    case CS6: dcb.ByteSize = 6; break;
    case CS7: dcb.ByteSize = 7; break;
    default: dcb.ByteSize = 8; break;
  }
  // CMSPAR turns odd and even into mark and space: PARENB with PARODD is odd, and adding CMSPAR
  // makes it mark.
  if (!(t.c_cflag & PARENB)) dcb.Parity = NOPARITY;
  else if (t.c_cflag & CMSPAR) dcb.Parity = (t.c_cflag & PARODD) ? MARKPARITY : SPACEPARITY;
  else dcb.Parity = (t.c_cflag & PARODD) ? ODDPARITY : EVENPARITY;
  // CSTOPB stands for both 1.5 and 2 stop bits, so only the remembered DCB can tell them apart.
  if (!(t.c_cflag & CSTOPB)) dcb.StopBits = ONESTOPBIT;
  else if (dcb.StopBits != ONE5STOPBITS) dcb.StopBits = TWOSTOPBITS;
  bool hardware_flow = (t.c_cflag & CRTSCTS) != 0;
  // CRTSCTS may have been set for RTS handshaking alone. The stored flag then answers 0 here,
  // although the termios bit is on; without a stored DCB the bit counts as CTS flow.
  dcb.fOutxCtsFlow = hardware_flow ? (dcb_set_ ? dcb_.fOutxCtsFlow : 1) : 0;
  if (!hardware_flow && dcb.fRtsControl == RTS_CONTROL_HANDSHAKE) dcb.fRtsControl = RTS_CONTROL_ENABLE;
  dcb.fOutX = (t.c_iflag & IXON) ? 1 : 0;
  dcb.fInX = (t.c_iflag & IXOFF) ? 1 : 0;
  dcb.fParity = (t.c_iflag & INPCK) ? 1 : 0;
  return TRUE;
}

BOOL SerialPort::set_state(const DCB& dcb) {
  termios t{};
  // Changes are made to the current settings, so bits not named below keep their values. Every
  // parameter is checked before anything reaches the device.
  if (::tcgetattr(fd_, &t) != 0) {
    SetLastError(nt::win32_from_errno(errno));
    return FALSE;
  }
  speed_t speed = 0;
  bool known = false;
  for (const Speed& s : kSpeeds)
    if (s.baud == dcb.BaudRate) speed = s.code, known = true;
  tcflag_t size;
  switch (dcb.ByteSize) {
    case 5: size = CS5; break;
    case 6: size = CS6; break;
    case 7: size = CS7; break;
    case 8: size = CS8; break;
    // A bad byte size shares the flag of an unknown baud rate and fails below; CS8 merely gives
    // size a value.
    default: known = false; size = CS8;
  }
  // 1.5 stop bits go only with 5 data bits, so ONE5STOPBITS with a ByteSize of 8 is refused.
  if (!known || dcb.Parity > SPACEPARITY || dcb.StopBits > TWOSTOPBITS ||
      (dcb.StopBits == ONE5STOPBITS && dcb.ByteSize != 5)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Raw bytes in both directions: no line editing, echo or output processing.
  t.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF | IXANY | INPCK);
  t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  // CSIZE is a field of several bits and must be cleared before the new size is ORed in. On Linux,
  // for example, CS6 left in place under CS7 would read as CS8.
  t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
  // CREAD turns the receiver on; CLOCAL makes the tty ignore the carrier line.
  t.c_cflag |= size | CREAD | CLOCAL;
  if (dcb.Parity != NOPARITY) t.c_cflag |= PARENB;
  if (dcb.Parity == ODDPARITY || dcb.Parity == MARKPARITY) t.c_cflag |= PARODD;
  if (dcb.Parity == MARKPARITY || dcb.Parity == SPACEPARITY) t.c_cflag |= CMSPAR;
  if (dcb.StopBits != ONESTOPBIT) t.c_cflag |= CSTOPB;
  // termios has one switch for CTS output flow and RTS handshaking.
  if (dcb.fOutxCtsFlow || dcb.fRtsControl == RTS_CONTROL_HANDSHAKE) t.c_cflag |= CRTSCTS;
  if (dcb.fOutX) t.c_iflag |= IXON;
  if (dcb.fInX) t.c_iflag |= IXOFF;
  if (dcb.fParity) t.c_iflag |= INPCK;
  t.c_cc[VSTART] = static_cast<cc_t>(dcb.XonChar);
  t.c_cc[VSTOP] = static_cast<cc_t>(dcb.XoffChar);
  // With VMIN and VTIME both 0 a read returns what is queued, possibly nothing, without waiting.
  t.c_cc[VMIN] = 0;
  t.c_cc[VTIME] = 0;
  ::cfsetispeed(&t, speed);
  ::cfsetospeed(&t, speed);
  if (::tcsetattr(fd_, TCSANOW, &t) != 0) {
    SetLastError(nt::win32_from_errno(errno));
    return FALSE;
  }
  // Modem lines; a pseudo terminal has none, which is not an error.
  int dtr = TIOCM_DTR;
  ::ioctl(fd_, dcb.fDtrControl == DTR_CONTROL_DISABLE ? TIOCMBIC : TIOCMBIS, &dtr);
  // Remembered only after tcsetattr succeeds, so a refused call leaves the earlier DCB for
  // get_state.
  dcb_ = dcb;
  dcb_set_ = true;
  return TRUE;
}

BOOL SerialPort::get_timeouts(COMMTIMEOUTS& t) {
  t = timeouts_;
  return TRUE;
}

BOOL SerialPort::set_timeouts(const COMMTIMEOUTS& t) {
  timeouts_ = t;
  return TRUE;
}

BOOL SerialPort::purge(DWORD flags) {
  // Stays -1 when no flag names a direction, and the call then succeeds without a flush. The abort
  // flags pick a queue just as the clear flags do.
  int queue = -1;
  bool rx = flags & (PURGE_RXCLEAR | PURGE_RXABORT);
  bool tx = flags & (PURGE_TXCLEAR | PURGE_TXABORT);
  if (rx && tx) queue = TCIOFLUSH;
  else if (rx) queue = TCIFLUSH;
  else if (tx) queue = TCOFLUSH;
  if (queue >= 0 && ::tcflush(fd_, queue) != 0) {
    SetLastError(nt::win32_from_errno(errno));
    return FALSE;
  }
  return TRUE;
}

BOOL SerialPort::overlapped_result(LPOVERLAPPED ov, LPDWORD transferred, BOOL wait_for_it) {
  std::unique_lock guard(lock_);
  if (ov->Internal == STATUS_PENDING) {
    if (!wait_for_it) {
      SetLastError(ERROR_IO_INCOMPLETE);
      return FALSE;
    }
    // Waits on the status of this very block, checked again at each wakeup. The worker changes it
    // under the same lock, so the wakeup cannot be missed.
    done_.wait(guard, [&] { return ov->Internal != STATUS_PENDING; });
  }
  // Filled in on failure too, with the bytes sent before the error.
  if (transferred) *transferred = static_cast<DWORD>(ov->InternalHigh);
  if (ov->Internal != STATUS_SUCCESS) {
    SetLastError(static_cast<DWORD>(ov->Internal));
    return FALSE;
  }
  return TRUE;
}

DWORD SerialPort::wait(DWORD milliseconds) {
  std::unique_lock guard(lock_);
  auto idle = [&] { return !pending_; };
  // INFINITE is 0xFFFFFFFF and would otherwise count as a timeout of about 49.7 days. A port with
  // no pending write satisfies the wait at once.
  if (milliseconds == INFINITE) {
    done_.wait(guard, idle);
    return WAIT_OBJECT_0;
  }
  return done_.wait_for(guard, std::chrono::milliseconds(milliseconds), idle) ? WAIT_OBJECT_0 : WAIT_TIMEOUT;
}

std::shared_ptr<KernelObject> open_serial_port(const std::string& lower_name, DWORD access, DWORD, DWORD creation,
                                               DWORD flags, DWORD& error) {
  if (creation != OPEN_EXISTING) {
    error = ERROR_INVALID_PARAMETER;
    return nullptr;
  }
  std::optional<std::filesystem::path> link = dosdevice_link(lower_name);
  std::error_code ec;
  // canonical follows the links to the real device, so two COM names for one tty share a single
  // entry in open_ports. A dangling link sets ec and is reported as not found.
  std::filesystem::path device = link ? std::filesystem::canonical(*link, ec) : std::filesystem::path();
  if (!link || ec) {
    error = ERROR_FILE_NOT_FOUND;
    return nullptr;
  }
  {
    // Tested before ::open, so a port already held here is refused without touching the device.
    // The mutex is not kept until the insert; if two threads both get past this, flock still
    // admits just one.
    std::lock_guard guard(open_ports_lock);
    if (open_ports.count(device.string())) {
      error = ERROR_ACCESS_DENIED;
      return nullptr;
    }
  }
  int mode = (access & GENERIC_WRITE) ? ((access & GENERIC_READ) ? O_RDWR : O_WRONLY) : O_RDONLY;
  // O_NONBLOCK gives the EAGAIN that read and write depend on, and keeps the open from waiting for
  // carrier. O_NOCTTY stops the tty from becoming the controlling terminal.
  int fd = ::open(device.c_str(), mode | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    // A port another program holds exclusively (TIOCEXCL) is in use: Windows
    // refuses a second open of a port with access denied.
    error = errno == EBUSY ? static_cast<DWORD>(ERROR_ACCESS_DENIED) : nt::win32_from_errno(errno);
    return nullptr;
  }
  // Ports are never shared: the lock keeps other processes out, TIOCEXCL
  // programs that do not lock.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    error = ERROR_ACCESS_DENIED;
    return nullptr;
  }
  ::ioctl(fd, TIOCEXCL);
  {
    std::lock_guard guard(open_ports_lock);
    // The same string becomes name_, which the destructor erases.
    open_ports.insert(device.string());
  }
  return std::make_shared<SerialPort>(fd, device.string(), (flags & FILE_FLAG_OVERLAPPED) != 0);
}

std::shared_ptr<SerialPort> serial_port(HANDLE handle) { return lookup_handle_as<SerialPort>(handle); }

}  // namespace nt::device

namespace {

template <class Fn>
BOOL with_port(HANDLE h, Fn fn) {
  // The shared_ptr keeps the port alive while fn runs, even if another thread closes the handle
  // meanwhile.
  std::shared_ptr<nt::device::SerialPort> port = nt::device::serial_port(h);
  if (!port) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return fn(*port);
}

}  // namespace

BOOL WINAPI GetCommState(HANDLE h, LPDCB dcb) {
  NT_ENTRY(FALSE, h, dcb);
  return NT_RESULT(with_port(h, [&](nt::device::SerialPort& p) { return p.get_state(*dcb); }));
}

BOOL WINAPI SetCommState(HANDLE h, LPDCB dcb) {
  NT_ENTRY(FALSE, h, dcb);
  return NT_RESULT(with_port(h, [&](nt::device::SerialPort& p) { return p.set_state(*dcb); }));
}

BOOL WINAPI GetCommTimeouts(HANDLE h, LPCOMMTIMEOUTS t) {
  NT_ENTRY(FALSE, h, t);
  return NT_RESULT(with_port(h, [&](nt::device::SerialPort& p) { return p.get_timeouts(*t); }));
}

BOOL WINAPI SetCommTimeouts(HANDLE h, LPCOMMTIMEOUTS t) {
  NT_ENTRY(FALSE, h, t);
  return NT_RESULT(with_port(h, [&](nt::device::SerialPort& p) { return p.set_timeouts(*t); }));
}

BOOL WINAPI PurgeComm(HANDLE h, DWORD flags) {
  NT_ENTRY(FALSE, h, flags);
  return NT_RESULT(with_port(h, [&](nt::device::SerialPort& p) { return p.purge(flags); }));
}

BOOL WINAPI GetOverlappedResult(HANDLE h, LPOVERLAPPED ov, LPDWORD transferred, BOOL wait) {
  NT_ENTRY(FALSE, h, ov, transferred, wait);
  return NT_RESULT(with_port(h, [&](nt::device::SerialPort& p) { return p.overlapped_result(ov, transferred, wait); }));
}
