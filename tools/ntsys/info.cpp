// ntsys info: what the machine is.
#include <cstdio>

#include "core/machine.h"
#include "file/internal.h"
#include "ntsys.h"
#include "registry/internal.h"

namespace fs = std::filesystem;

namespace ntsys {
namespace {

constexpr const char* kCurrentVersion = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";

std::string text_value(const char* key, const char* name, const fs::path& machine) {
  auto v = nt::registry::get_value(key, name, machine);
  if (!v) return {};
  if (v->type == 4 && v->data.size() >= 4) {
    // A service pack stored as a number: the major version in bits 8 to 15, a letter in bits 0 to 7.
    DWORD n = v->data[0] | (v->data[1] << 8) | (v->data[2] << 16) | (DWORD(v->data[3]) << 24);
    std::string s = "Service Pack " + std::to_string((n >> 8) & 0xFF);
    if (n & 0xFF) s += static_cast<char>(64 + (n & 0xFF));
    return s;
  }
  std::u16string w;
  for (size_t i = 0; i + 1 < v->data.size(); i += 2) {
    char16_t c = static_cast<char16_t>(v->data[i] | (v->data[i + 1] << 8));
    if (!c) break;
    w.push_back(c);
  }
  std::string out;
  for (char16_t c : w) out += c < 0x80 ? static_cast<char>(c) : '?';
  return out;
}

}  // namespace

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
        "version, drives with their targets and free-space caps, and the number of file\n"
        "operations pending until the next restart.\n",
        stdout);
    return 0;
  }
  if (!args.empty()) return usage_error("info", "unknown argument \"" + args[0] + "\"");
  fs::path machine;
  if (!require_machine("info", machine)) return 1;
  std::string computer = text_value("SYSTEM\\CurrentControlSet\\Control\\ComputerName\\ComputerName", "ComputerName", machine);
  std::string version = text_value(kCurrentVersion, "CurrentVersion", machine);
  std::string build = text_value(kCurrentVersion, "CurrentBuildNumber", machine);
  std::string csd = text_value(kCurrentVersion, "CSDVersion", machine);
  std::printf("Machine:        %s\n", machine.string().c_str());
  std::printf("Network:        %s\n", nt::machine::network().string().c_str());
  std::printf("Computer name:  %s\n", computer.c_str());
  std::printf("System:         Windows NT %s, build %s, %s\n", version.c_str(), build.c_str(),
              csd.empty() ? "no service pack" : csd.c_str());
  std::printf("Drives:\n");
  for (const nt::file::Drive& d : nt::file::drives(machine)) std::printf("  %s\n", describe_drive(d, machine).c_str());
  size_t pending = nt::file::pending_operations(machine).size();
  std::printf("Pending file operations: %zu\n", pending);
  return 0;
}

}  // namespace ntsys
