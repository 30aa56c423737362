// This process as Win32 shows it: its command line and its exit.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/ansi_args.h"
#include "core/codepage.h"
#include "core/entry.h"
#include "core/text.h"
#include "file/internal.h"
#include "nt/env.h"
#include "process/command_line.h"

namespace {

// The arguments as the host gave them (UTF-8), kept before main() sees them
// in the ANSI code page; empty when nothing was rewritten.
std::vector<std::string>& host_arguments() {
  static std::vector<std::string> arguments;
  return arguments;
}

// The program's arguments as the host gave them; a program path is shown as
// the Windows path it has on the machine's drives.
std::string build_command_line() {
  std::string raw;
  if (!host_arguments().empty()) {
    for (const std::string& arg : host_arguments()) raw.append(arg).push_back('\0');
  } else if (FILE* f = std::fopen("/proc/self/cmdline", "rb")) {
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

bool is_ascii(const char* s) {
  for (; *s; ++s)
    if (static_cast<unsigned char>(*s) >= 0x80) return false;
  return true;
}

}  // namespace

NT_DEBUG_CHANNEL(process);

// Defined (by the system API's programs: the machine tools and the tests) when
// main() takes its arguments as the host's UTF-8, unconverted.
extern "C" {
[[gnu::weak]] extern const bool nt_host_text_program;
}

// A Win32 console program's main() receives its arguments in the ANSI code
// page. The host gives UTF-8, which is never shorter than the same text in a
// code page ('?' included), so each argument is rewritten where it lies.
// Every program of the platform keeps this (process/CMakeLists.txt names it).
extern "C" [[gnu::constructor]] void nt_process_ansi_arguments(int argc, char** argv, char**) {
  if (&nt_host_text_program != nullptr || !argv) return;
  bool ascii = true;
  for (int i = 0; i < argc && ascii; ++i) ascii = !argv[i] || is_ascii(argv[i]);
  if (ascii) return;
  std::vector<std::string>& saved = host_arguments();
  for (int i = 0; i < argc; ++i) saved.emplace_back(argv[i] ? argv[i] : "");
  for (int i = 0; i < argc; ++i) {
    if (!argv[i] || is_ascii(argv[i])) continue;
    size_t length = std::strlen(argv[i]);
    std::string ansi = nt::cp::from_inner(std::string_view(argv[i], length));
    if (ansi.size() > length) continue;
    std::memcpy(argv[i], ansi.c_str(), ansi.size());
    std::memset(argv[i] + ansi.size(), 0, length - ansi.size() + 1);
  }
}

LPSTR WINAPI GetCommandLineA(void) {
  NT_ENTRY_TRACE();
  static std::string line = nt::ansi::out(command_line());
  return NT_RESULT(line.data());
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
