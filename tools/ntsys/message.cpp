// ntsys message CODE [--module FILE] [INSERT...]: the text FormatMessage gives
// for a message id, from a module's message table or from the system's
// tables (the system's, then NTDLL's NT status texts).
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "ntsys.h"
#include "windows.h"

namespace ntsys {
namespace {

// Turns a message code into its text and prints it with host line ends. run_message sorts the
// arguments, parse_code reads the code, and format does each lookup, whether for the requested
// text, for the wording of an error or for the "not found" message itself. A failed lookup hands
// back its error code, and that code decides whether another table is tried and how the failure is
// worded.
const char* const kCommand = "message";

void help() {
  std::printf(
      "Usage: ntsys message CODE [--module FILE] [INSERT...]\n"
      "Prints the text of message CODE (decimal, or hexadecimal with 0x) as\n"
      "FormatMessage gives it, with the INSERTs in place of %%1, %%2, ...; inserts\n"
      "not given stay as written. Without --module the system's message table is\n"
      "searched, then NTDLL's (NT status codes); --module FILE reads the message\n"
      "table of a module (a Windows or host path), e.g. MSGBANK.dll.\n"
      "Line ends are printed as the host's.\n");
}

// Unlike a base 0 parse, a leading zero stays decimal here: 010 is 10. A bare "0x" is too short to
// count as hexadecimal and is refused at the x.
bool parse_code(const std::string& text, DWORD& code) {
  if (text.empty()) return false;
  char* end = nullptr;
  errno = 0;
  bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  unsigned long long value = std::strtoull(text.c_str(), &end, hex ? 16 : 10);
  if (text[0] == '-') {
    // A negative decimal is an NT status as a signed number.
    long long negative = std::strtoll(text.c_str(), &end, 10);
    // The lower bound is that of a signed 32-bit number. For example, -1073741819 becomes
    // 0xC0000005, while -2147483649 is refused.
    if (*end || errno || negative < INT32_MIN) return false;
    code = static_cast<DWORD>(static_cast<int32_t>(negative));
    return true;
  }
  if (*end || errno || value > 0xFFFFFFFFull) return false;
  code = static_cast<DWORD>(value);
  return true;
}

// True with the message text, or false with the error code.
bool format(DWORD flags, HMODULE module, DWORD code, const std::vector<std::string>& inserts, std::string& text,
            DWORD& error) {
  // These strings own the characters that args points to, so they must outlive the FormatMessageA
  // call.
  std::vector<std::string> filled;
  std::vector<ULONG_PTR> args;
  if (inserts.empty()) {
    flags |= FORMAT_MESSAGE_IGNORE_INSERTS;
  } else {
    // Inserts beyond those given keep their own spelling.
    for (int i = 1; i <= 99; ++i) filled.push_back(i <= static_cast<int>(inserts.size()) ? inserts[i - 1] : "%" + std::to_string(i));
    // The pointers are taken only after filled is complete, because a push_back that reallocates
    // would move the strings and leave earlier pointers dangling. With two inserts given, the
    // third pointer leads to "%3", so that placeholder prints unchanged.
    for (const std::string& s : filled) args.push_back(reinterpret_cast<ULONG_PTR>(s.c_str()));
    flags |= FORMAT_MESSAGE_ARGUMENT_ARRAY;
  }
  char* buffer = nullptr;
  // With FORMAT_MESSAGE_ALLOCATE_BUFFER the function stores the address of a buffer it allocates,
  // hence the cast of a pointer to the pointer. The caller owns that buffer and releases it with
  // LocalFree.
  DWORD n = FormatMessageA(flags | FORMAT_MESSAGE_ALLOCATE_BUFFER, module, code, 0, reinterpret_cast<LPSTR>(&buffer), 0,
                           args.empty() ? nullptr : reinterpret_cast<va_list*>(args.data()));
  if (n == 0) {
    error = GetLastError();
    return false;
  }
  text.assign(buffer, n);
  LocalFree(buffer);
  return true;
}

// Drops a carriage return only when a line feed follows, so "a\r\nb" becomes "a\nb" and a lone
// carriage return stays.
std::string host_lines(std::string text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    out.push_back(text[i]);
  }
  return out;
}

// The system's text of `code`, its %1 (if any) filled with `insert`.
std::string system_text(DWORD code, const std::string& insert = {}) {
  std::string text;
  DWORD ignored = 0;
  std::vector<std::string> inserts;
  if (!insert.empty()) inserts.push_back(insert);
  if (!format(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, code, inserts, text, ignored)) return "error " + std::to_string(code);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

}  // namespace

int run_message(const Args& args) {
  if (wants_help(args)) {
    help();
    return 0;
  }
  std::string code_text, module_file;
  std::vector<std::string> inserts;
  bool have_module = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--module") {
      if (i + 1 >= args.size()) return usage_error(kCommand, "--module needs a file name");
      module_file = args[++i];
      have_module = true;
    } else if (code_text.empty()) {
      code_text = a;
    } else {
      inserts.push_back(a);
    }
  }
  if (code_text.empty()) return usage_error(kCommand, "a message code is required");
  DWORD code = 0;
  if (!parse_code(code_text, code)) return usage_error(kCommand, "\"" + code_text + "\" is not a message code");

  std::string text, source = "System";
  DWORD failure = 0;
  bool found = false;
  if (have_module) {
    HMODULE module = LoadLibraryExA(module_file.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    if (!module) return error(kCommand, "cannot load " + module_file + ": " + system_text(GetLastError(), module_file));
    found = format(FORMAT_MESSAGE_FROM_HMODULE, module, code, inserts, text, failure);
    FreeLibrary(module);
    source = module_file;
  } else {
    found = format(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, code, inserts, text, failure);
    if (!found && failure == ERROR_MR_MID_NOT_FOUND)
      found = format(FORMAT_MESSAGE_FROM_HMODULE, GetModuleHandleA("NTDLL"), code, inserts, text, failure);
  }
  if (!found) {
    if (failure == ERROR_MR_MID_NOT_FOUND) {
      // The system's own wording for a missing message: id in hexadecimal and the source.
      char hex[16];
      std::snprintf(hex, sizeof hex, "%lx", static_cast<unsigned long>(code));
      std::string missing;
      DWORD ignored = 0;
      if (format(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, ERROR_MR_MID_NOT_FOUND, {hex, source}, missing, ignored))
        return error(kCommand, host_lines(missing).substr(0, host_lines(missing).find_last_not_of('\n') + 1));
    }
    return error(kCommand, "no text for " + code_text + ": " + system_text(failure));
  }
  std::fputs(host_lines(text).c_str(), stdout);
  return 0;
}

}  // namespace ntsys
