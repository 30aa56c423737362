/*
 * Gives the ntsys subcommands their shared checks, error output and wording. Commands such as disk
 * and port ask wants_help first, reject bad arguments through usage_error, then call
 * require_machine and, before a change, require_administrator. Those two print their own message,
 * so the caller just returns 1. error and usage_error return 1 themselves, which lets a command
 * end in a single return statement. Win32 codes become text through system_message, and errno
 * values reach it by way of host_message.
 */
#include <cstdio>
#include <string>
#include <vector>

#include "ntsys.h"
#include "sys/errors.h"
#include "sys/machine.h"
#include "windows.h"
#include "winerror.h"

namespace ntsys {

// The list is a function-local static, so it is built on the first call. Registrations that run
// during static initialization of another source file find it ready, whatever the order.
std::vector<DriveExtension>& drive_extensions() {
  static std::vector<DriveExtension> extensions;
  return extensions;
}

bool wants_help(const Args& args) {
  for (const std::string& a : args)
    if (a == "--help" || a == "-h" || a == "/?") return true;
  return false;
}

int usage_error(const char* command, const std::string& message) {
  std::fprintf(stderr, "ntsys %s: %s\nTry \"ntsys %s --help\".\n", command, message.c_str(), command);
  return 1;
}

int error(const char* command, const std::string& message) {
  std::fprintf(stderr, "ntsys %s: %s\n", command, message.c_str());
  return 1;
}

bool require_machine(const char* command, std::filesystem::path& machine) {
  machine = nt::machine::root();
  if (nt::machine::check() == ERROR_SUCCESS) return true;
  std::fprintf(stderr, "ntsys %s: no machine to work on.\n", command);
  return false;
}

namespace {

// Membership of BUILTIN\Administrators in the process token's groups.
bool token_holds_administrators() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
  DWORD size = 0;
  bool member = false;
  // The first call passes no buffer and is expected to fail, leaving the needed byte count in
  // size.
  if (!GetTokenInformation(token, TokenGroups, nullptr, 0, &size) && GetLastError() == ERROR_INSUFFICIENT_BUFFER) {
    // Elements of this type, not bytes, keep the buffer aligned for TOKEN_GROUPS. The division
    // rounds down and the extra element covers the remainder: 40 bytes with 16-byte elements gives
    // 3 elements, 48 bytes.
    std::vector<SID_AND_ATTRIBUTES> buffer(size / sizeof(SID_AND_ATTRIBUTES) + 1);
    auto* groups = reinterpret_cast<TOKEN_GROUPS*>(buffer.data());
    SID_IDENTIFIER_AUTHORITY nt_authority = SECURITY_NT_AUTHORITY;
    PSID admins = nullptr;
    if (GetTokenInformation(token, TokenGroups, groups, static_cast<DWORD>(buffer.size() * sizeof(SID_AND_ATTRIBUTES)),
                            &size) &&
        AllocateAndInitializeSid(&nt_authority, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0,
                                 0, 0, &admins)) {
      for (DWORD i = 0; i < groups->GroupCount && !member; ++i)
        member = EqualSid(admins, groups->Groups[i].Sid);
      FreeSid(admins);
    }
  }
  CloseHandle(token);
  return member;
}

}  // namespace

bool require_administrator(const char* command) {
  if (token_holds_administrators()) return true;
  error(command, system_message(ERROR_ACCESS_DENIED));
  return false;
}

std::string error_text(DWORD code) {
  switch (code) {
    case ERROR_FILE_NOT_FOUND: return "the file does not exist";
    case ERROR_PATH_NOT_FOUND: return "the path does not exist";
    case ERROR_ACCESS_DENIED: return "access is denied";
    case ERROR_SHARING_VIOLATION: return "the file is in use";
    case ERROR_ALREADY_EXISTS:
    case ERROR_FILE_EXISTS: return "the destination already exists";
    case ERROR_DIR_NOT_EMPTY: return "the directory is not empty";
    case ERROR_NOT_SAME_DEVICE: return "a directory cannot move to another drive";
    case ERROR_DISK_FULL: return "the disk is full";
    case ERROR_INVALID_NAME: return "the name is not valid";
    case ERROR_BAD_NETPATH: return "network paths are not supported";
    default: return "error " + std::to_string(code);
  }
}

std::string system_message(DWORD code) {
  char text[512];
  DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, text,
                           sizeof text, nullptr);
  // FormatMessageA returns 0 on failure, so out is then empty and the uninitialized buffer is
  // never read.
  std::string out(text, n);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out.empty() ? "Error " + std::to_string(code) + "." : out;
}

std::string host_message(int err) { return system_message(nt::win32_from_errno(err)); }

}  // namespace ntsys
