// Shared parts of the ntsys commands: the command table's entry type, the
// extension points other platform areas fill from their own files, and small
// helpers for arguments and messages.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "windef.h"

namespace ntsys {

using Args = std::vector<std::string>;

struct Command {
  const char* name;
  const char* summary;  // one line for "ntsys --help"
  int (*run)(const Args& args);
};

// ---- Extension points -------------------------------------------------------
// A file of this folder registers with a static object, for example
//   static ntsys::Registration<ntsys::DriveExtension> disks(ntsys::drive_extensions(), {...});
// (What a machine consists of, also what other areas add to it, is the
// machine area's: sys/machine.h.)

// More options of `ntsys drive X:`; each takes one value.
struct DriveExtension {
  std::vector<std::string> options;  // "--disk", "--partition"
  const char* help;                  // lines for `ntsys drive --help`
  // Called with the options of this extension that were given.
  bool (*apply)(char letter, const std::map<std::string, std::string>& given, const std::filesystem::path& machine,
                std::string& error);
  // Optional: text appended to the drive's line in `ntsys info` and `ntsys drive X:`.
  std::string (*describe)(char letter, const std::filesystem::path& machine);
};
std::vector<DriveExtension>& drive_extensions();

template <class T>
struct Registration {
  Registration(std::vector<T>& list, T item) { list.push_back(std::move(item)); }
};

// ---- Helpers -----------------------------------------------------------------

bool wants_help(const Args& args);
// "ntsys CMD: MESSAGE" and a hint to --help on standard error; returns 1.
int usage_error(const char* command, const std::string& message);
// "ntsys CMD: MESSAGE" on standard error; returns 1.
int error(const char* command, const std::string& message);
// The machine the command works on; prints why and returns false when there is none.
bool require_machine(const char* command, std::filesystem::path& machine);
// Commands that change the machine need Administrators, checked through the
// process token as the machine's programs check it. Prints "ntsys CMD: Access
// is denied." on standard error and returns false for everyone else.
bool require_administrator(const char* command);
// An English text for a Win32 error code of the file calls.
std::string error_text(DWORD code);
// The system's message text for a Win32 error code, without its line break.
std::string system_message(DWORD code);
// The same for a failed host call's errno.
std::string host_message(int err);

// The COM ports and physical drives of the machine, one "  NAME -> TARGET"
// line each (or "  none"), for `ntsys info`, `ntsys port` and `ntsys disk`.
void list_ports(const std::filesystem::path& machine, const char* indent);
void list_disks(const std::filesystem::path& machine, const char* indent);

}  // namespace ntsys
