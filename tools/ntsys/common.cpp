#include <cstdio>

#include "core/machine.h"
#include "file/internal.h"
#include "ntsys.h"
#include "windows.h"
#include "winerror.h"

namespace ntsys {

std::vector<MachineHook>& init_hooks() {
  static std::vector<MachineHook> hooks;
  return hooks;
}

std::vector<MachineHook>& restart_hooks() {
  static std::vector<MachineHook> hooks;
  return hooks;
}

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
  if (nt::file::check_machine() == ERROR_SUCCESS) return true;
  std::fprintf(stderr, "ntsys %s: no machine to work on.\n", command);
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
  std::string out(text, n);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out.empty() ? "Error " + std::to_string(code) + "." : out;
}

}  // namespace ntsys
