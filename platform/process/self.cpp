// This process as Win32 shows it: its command line and its exit.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/entry.h"
#include "core/text.h"
#include "file/internal.h"
#include "nt/env.h"
#include "process/command_line.h"

namespace {

// The program's arguments as /proc/self/cmdline holds them; a program path
// is shown as the Windows path it has on the machine's drives.
std::string build_command_line() {
  std::string raw;
  if (FILE* f = std::fopen("/proc/self/cmdline", "rb")) {
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) raw.append(buf, n);
    std::fclose(f);
  }
  std::string out;
  size_t start = 0;
  bool first = true;
  while (start < raw.size()) {
    size_t end = raw.find('\0', start);
    if (end == std::string::npos) end = raw.size();
    std::string arg = raw.substr(start, end - start);
    if (first && arg.find('/') != std::string::npos) {
      std::filesystem::path p(arg);
      std::error_code ec;
      if (p.is_relative()) p = std::filesystem::current_path(ec) / p;
      arg = nt::file::windows_path_of(p.lexically_normal().string());
    }
    if (!first) out += ' ';
    out += nt::process::quote_argument(arg);
    first = false;
    start = end + 1;
  }
  return out;
}

std::string& command_line() {
  static std::string line = build_command_line();
  return line;
}

}  // namespace

NT_DEBUG_CHANNEL(process);

LPSTR WINAPI GetCommandLineA(void) {
  NT_ENTRY_TRACE();
  return NT_RESULT(command_line().data());
}

LPWSTR WINAPI GetCommandLineW(void) {
  NT_ENTRY_TRACE();
  static std::u16string line = nt::to_utf16(command_line());
  return NT_RESULT(reinterpret_cast<LPWSTR>(line.data()));
}

void WINAPI ExitProcess(UINT code) {
  NT_ENTRY_TRACE(code);
  nt_entry_call.emit_now();  // the process ends here
  std::fflush(nullptr);
  std::exit(static_cast<int>(code));
}
