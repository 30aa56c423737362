// ntsys info: what the machine is.
#include <cstdio>

#include "ntsys.h"
#include "sys/files.h"
#include "sys/machine.h"
#include "sys/registry.h"
#include "winerror.h"

namespace fs = std::filesystem;

namespace ntsys {
namespace {

constexpr const char* kCurrentVersion = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";

// A value as text; empty when it is missing. A store that cannot be read sets
// `failure` to the reason's code.
std::string text_value(const char* key, const char* name, const fs::path& machine, DWORD& failure) {
  auto v = nt::registry::get_value(key, name, machine);
  if (!v) {
    // A missing value is normal and gives an empty string. Other codes go into failure, and only
    // the first is kept, so run_info can pass one variable through several reads and test it once.
    if (LONG code = nt::registry::store_error(); code != ERROR_FILE_NOT_FOUND && !failure) failure = static_cast<DWORD>(code);
    return {};
  }
  // Type 4 is REG_DWORD. Data of another type is decoded as UTF-16 text below.
  if (v->type == 4 && v->data.size() >= 4) {
    // A service pack stored as a number: the major version in bits 8 to 15, a letter in bits 0 to 7.
    DWORD n = v->data[0] | (v->data[1] << 8) | (v->data[2] << 16) | (DWORD(v->data[3]) << 24);
    // 0x0300 gives "Service Pack 3"; 0x0601 gives "Service Pack 6A", since 64 + 1 is the character
    // code of A.
    std::string s = "Service Pack " + std::to_string((n >> 8) & 0xFF);
    if (n & 0xFF) s += static_cast<char>(64 + (n & 0xFF));
    return s;
  }
  std::u16string w;
  // Each pair of bytes is one little-endian UTF-16 unit. The i + 1 bound drops an odd last byte,
  // and the loop ends at the first null or at the end of the data, so a missing terminator does no
  // harm.
  for (size_t i = 0; i + 1 < v->data.size(); i += 2) {
    char16_t c = static_cast<char16_t>(v->data[i] | (v->data[i + 1] << 8));
    if (!c) break;
    w.push_back(c);
  }
  // Units outside ASCII become a question mark; a character stored as a surrogate pair is two
  // units and gives two of them.
  std::string out;
  for (char16_t c : w) out += c < 0x80 ? static_cast<char>(c) : '?';
  return out;
}

}  // namespace

// Builds the line for one drive, which run_drive prints as well: the link, the host path in
// brackets when it differs, the cap, and then whatever text the extensions return for this letter,
// each after a comma.
std::string describe_drive(const nt::file::Drive& d, const fs::path& machine) {
  std::string line = std::string(1, d.letter) + ":  " + d.link;
  if (d.link != d.host) line += " (" + d.host + ")";
  std::optional<uint64_t> cap = nt::file::free_bytes_cap(d.letter, machine);
  line += cap ? ", free space capped at " + std::to_string(*cap) + " bytes" : ", free space not capped";
  for (const DriveExtension& x : drive_extensions())
    if (x.describe) {
      std::string more = x.describe(d.letter, machine);
      if (!more.empty()) line += ", " + more;
    }
  return line;
}

int run_info(const Args& args) {
  if (wants_help(args)) {
    std::fputs(
        "Usage: ntsys info\n"
        "Shows the machine in the directory NT_ROOT names: its computer name, system\n"
        "version, code pages (ANSI and OEM), drives with their targets and free-space caps, and the number of file\n"
        "operations pending until the next restart.\n",
        stdout);
    return 0;
  }
  if (!args.empty()) return usage_error("info", "unknown argument \"" + args[0] + "\"");
  fs::path machine;
  if (!require_machine("info", machine)) return 1;
  DWORD failure = 0;
  std::string computer =
      text_value("SYSTEM\\CurrentControlSet\\Control\\ComputerName\\ComputerName", "ComputerName", machine, failure);
  std::string version = text_value(kCurrentVersion, "CurrentVersion", machine, failure);
  std::string build = text_value(kCurrentVersion, "CurrentBuildNumber", machine, failure);
  std::string csd = text_value(kCurrentVersion, "CSDVersion", machine, failure);
  // What info shows must not pass for the machine's state when part of the
  // registry cannot be read.
  if (!failure && !nt::registry::check_store(machine)) failure = static_cast<DWORD>(nt::registry::store_error());
  if (failure) return error("info", "the registry cannot be read: " + system_message(failure));
  std::printf("Machine:        %s\n", machine.string().c_str());
  std::printf("Network:        %s\n", nt::machine::network().string().c_str());
  std::printf("Computer name:  %s\n", computer.c_str());
  std::printf("System:         Windows NT %s, build %s, %s\n", version.c_str(), build.c_str(),
              csd.empty() ? "no service pack" : csd.c_str());
  nt::machine::CodePages pages = nt::machine::code_pages(machine);
  std::printf("Code pages:     ANSI %u, OEM %u\n", pages.ansi, pages.oem);
  std::printf("Drives:\n");
  for (const nt::file::Drive& d : nt::file::drives(machine)) std::printf("  %s\n", describe_drive(d, machine).c_str());
  size_t pending = nt::machine::pending_operations(machine).size();
  std::printf("Pending file operations: %zu\n", pending);
  return 0;
}

}  // namespace ntsys
