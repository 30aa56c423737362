// Serial ports: "\\.\COMn" opens dosdevices/comn, a link to a tty device, for
// this process alone (a second open, here or in another process, gets
// ERROR_ACCESS_DENIED). Line settings map to termios; overlapped writes finish
// at once or run on a worker thread and report ERROR_IO_PENDING.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "core/handles.h"
#include "file/internal.h"
#include "nt/comm.h"

namespace nt::device {

class SerialPort : public file::IoObject {
 public:
  SerialPort(int fd, std::string name, bool overlapped);
  ~SerialPort() override;

  // ReadFile/WriteFile: Win32 codes, ERROR_IO_PENDING for a write that goes on.
  DWORD write(const void* data, DWORD size, DWORD& written, OVERLAPPED* overlapped) override;
  DWORD read(void* data, DWORD size, DWORD& read, OVERLAPPED* overlapped) override;
  BOOL get_state(DCB& dcb);
  BOOL set_state(const DCB& dcb);
  BOOL get_timeouts(COMMTIMEOUTS& t);
  BOOL set_timeouts(const COMMTIMEOUTS& t);
  BOOL purge(DWORD flags);
  BOOL overlapped_result(LPOVERLAPPED overlapped, LPDWORD transferred, BOOL wait);
  DWORD wait(DWORD milliseconds) override;

 private:
  void finish_pending();
  int fd_;
  std::string name_;
  bool overlapped_;
  DCB dcb_{};
  bool dcb_set_ = false;
  COMMTIMEOUTS timeouts_{};
  std::mutex lock_;
  std::condition_variable done_;
  bool pending_ = false;
  std::thread worker_;
};

std::shared_ptr<KernelObject> open_serial_port(const std::string& lower_name, DWORD access, DWORD share, DWORD creation,
                                               DWORD flags, DWORD& error);
// The port behind a handle, for ReadFile/WriteFile; null when it is no port.
std::shared_ptr<SerialPort> serial_port(HANDLE handle);

}  // namespace nt::device
