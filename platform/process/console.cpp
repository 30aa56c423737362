// The console's code pages, and what a terminal shows of the bytes a program
// writes. A Windows console program writes 8-bit bytes; into a file or a pipe
// they go as written, and the console window shows them as text of its
// output code page (the machine's OEM code page unless SetConsoleOutputCP
// chose another). Here the console is the host's terminal: when standard
// output or standard error is one, the C library's stream is replaced by one
// that converts from the console output code page to the character set of
// the host's locale, so the terminal shows what the console window would.
#include <iconv.h>
#include <langinfo.h>
#include <locale.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <string>

#include "core/codepage.h"
#include "core/entry.h"
#include "nt/console.h"
#include "winerror.h"

NT_DEBUG_CHANNEL(process);

namespace {

// 0 while no program chose one: the machine's OEM code page.
std::atomic<UINT> g_output_code_page{0};
std::atomic<UINT> g_input_code_page{0};

UINT chosen_or_oem(const std::atomic<UINT>& chosen) {
  UINT code_page = chosen.load();
  return code_page ? code_page : nt::cp::oem();
}

bool valid_code_page(UINT code_page) {
  return code_page != CP_ACP && code_page != CP_OEMCP && nt::cp::known(code_page);
}

// How many leading bytes of `bytes` are whole characters of `code_page`: a
// double-byte character cut between two writes waits for its trail byte.
size_t whole_characters(const std::string& bytes, UINT code_page) {
  size_t i = 0;
  while (i < bytes.size()) {
    if (!nt::cp::is_lead_byte(code_page, static_cast<BYTE>(bytes[i]))) {
      ++i;
    } else if (i + 1 < bytes.size()) {
      i += 2;
    } else {
      break;
    }
  }
  return i;
}

// The terminal's character set, as the host's locale names it.
class TerminalCharset {
 public:
  TerminalCharset() {
    locale_t host = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(0));
    std::string codeset = host ? nl_langinfo_l(CODESET, host) : "ANSI_X3.4-1968";
    if (host) freelocale(host);
    utf8_ = codeset == "UTF-8" || codeset == "utf8";
    if (!utf8_) to_terminal_ = iconv_open((codeset + "//TRANSLIT").c_str(), "UTF-8");
  }
  TerminalCharset(const TerminalCharset&) = delete;
  TerminalCharset& operator=(const TerminalCharset&) = delete;

  // UTF-8 text in the terminal's character set.
  std::string shown(const std::string& utf8) {
    if (utf8_ || to_terminal_ == reinterpret_cast<iconv_t>(-1)) return utf8;
    std::string out;
    char buffer[1024];
    char* in = const_cast<char*>(utf8.data());
    size_t in_left = utf8.size();
    while (in_left > 0) {
      char* put = buffer;
      size_t room = sizeof buffer;
      size_t rc = iconv(to_terminal_, &in, &in_left, &put, &room);
      out.append(buffer, static_cast<size_t>(put - buffer));
      if (rc == static_cast<size_t>(-1) && errno != E2BIG) {
        // A character the terminal cannot show at all: a question mark, and on.
        out.push_back('?');
        size_t skip = 1;
        while (skip < in_left && (static_cast<unsigned char>(in[skip]) & 0xC0) == 0x80) ++skip;
        in += skip;
        in_left -= skip;
      }
    }
    return out;
  }

 private:
  bool utf8_ = true;
  iconv_t to_terminal_ = reinterpret_cast<iconv_t>(-1);
};

TerminalCharset& terminal_charset() {
  static TerminalCharset charset;
  return charset;
}

// Trivially destructible: the C library flushes the streams at exit, after
// the destructors of static objects have run.
struct ConsoleStream {
  int fd;
  bool has_pending;
  char pending;  // the lead byte of a character cut in two
};

ConsoleStream g_out{STDOUT_FILENO, false, 0};
ConsoleStream g_err{STDERR_FILENO, false, 0};

ssize_t write_console(void* cookie, const char* data, size_t size) {
  auto* stream = static_cast<ConsoleStream*>(cookie);
  std::string bytes;
  if (stream->has_pending) bytes.push_back(stream->pending);
  stream->has_pending = false;
  bytes.append(data, size);
  UINT code_page = chosen_or_oem(g_output_code_page);
  size_t whole = whole_characters(bytes, code_page);
  if (whole < bytes.size()) {  // one lead byte at most
    stream->has_pending = true;
    stream->pending = bytes.back();
  }
  bytes.resize(whole);
  std::string shown = terminal_charset().shown(nt::cp::to_inner(bytes, code_page));
  const char* p = shown.data();
  size_t left = shown.size();
  while (left > 0) {
    ssize_t n = ::write(stream->fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return -1;
    p += n;
    left -= static_cast<size_t>(n);
  }
  return static_cast<ssize_t>(size);
}

FILE* console_stream(ConsoleStream& stream, int buffering) {
  cookie_io_functions_t functions{};
  functions.write = write_console;
  FILE* file = fopencookie(&stream, "w", functions);
  if (file) setvbuf(file, nullptr, buffering, 0);
  return file;
}

}  // namespace

extern "C" {
// Defined in the programs that speak the host's UTF-8 (process/host_text.cpp).
[[gnu::weak]] extern const bool nt_host_text_program;
}

// Every program of the platform keeps this (process/CMakeLists.txt names it).
extern "C" [[gnu::constructor]] void nt_process_console_streams() {
  if (&nt_host_text_program != nullptr) return;
  // Unbuffered, as a console is: what a program writes is shown while it
  // runs, never by the C library's flush at exit, when the code page can no
  // longer be asked (the thread's state is gone by then).
  if (isatty(STDOUT_FILENO)) {
    if (FILE* f = console_stream(g_out, _IONBF)) stdout = f;
  }
  if (isatty(STDERR_FILENO)) {
    if (FILE* f = console_stream(g_err, _IONBF)) stderr = f;
  }
}

UINT WINAPI GetConsoleOutputCP(void) {
  NT_ENTRY(0);
  return NT_RESULT(chosen_or_oem(g_output_code_page));
}

BOOL WINAPI SetConsoleOutputCP(UINT wCodePageID) {
  NT_ENTRY(FALSE, wCodePageID);
  if (!valid_code_page(wCodePageID)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return NT_RESULT(FALSE);
  }
  // What was written before is shown in the code page it was written for.
  std::fflush(stdout);
  std::fflush(stderr);
  g_output_code_page = wCodePageID;
  return NT_RESULT(TRUE);
}

UINT WINAPI GetConsoleCP(void) {
  NT_ENTRY(0);
  return NT_RESULT(chosen_or_oem(g_input_code_page));
}

BOOL WINAPI SetConsoleCP(UINT wCodePageID) {
  NT_ENTRY(FALSE, wCodePageID);
  if (!valid_code_page(wCodePageID)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return NT_RESULT(FALSE);
  }
  g_input_code_page = wCodePageID;
  return NT_RESULT(TRUE);
}
