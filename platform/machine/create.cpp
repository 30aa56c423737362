// Making a new machine: the C: drive with the system directory, the drive
// links and the registry with the values a fresh server has.
#include "sys/machine.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "core/machine.h"
#include "core/text.h"
#include "machine/hooks.h"
#include "machine/restart.h"
#include "nt/env.h"
#include "registry/internal.h"

namespace fs = std::filesystem;

namespace nt::machine {
namespace {

constexpr DWORD kRegSz = 1;
constexpr DWORD kRegExpandSz = 2;

constexpr const char* kCurrentVersion = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";
constexpr const char* kSessionManager = "SYSTEM\\CurrentControlSet\\Control\\Session Manager";
constexpr const char* kEnvironment = "SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment";
constexpr const char* kComputerName = "SYSTEM\\CurrentControlSet\\Control\\ComputerName\\ComputerName";
constexpr const char* kCodePage = "SYSTEM\\CurrentControlSet\\Control\\Nls\\CodePage";
constexpr const char* kWinStations = "System\\CurrentControlSet\\Control\\Veltra\\WinStations";

bool registry_defaults(const fs::path& dir, const InitOptions& o, const std::string& computer) {
  namespace reg = nt::registry;
  bool ok = reg::create_store(dir);
  ok = ok && reg::set_string(kCurrentVersion, "CurrentVersion", o.version, kRegSz, dir);
  ok = ok && reg::set_string(kCurrentVersion, "CurrentBuildNumber", o.build, kRegSz, dir);
  ok = ok && reg::set_string(kCurrentVersion, "CurrentType", "Uniprocessor Free", kRegSz, dir);
  ok = ok && reg::set_string(kCurrentVersion, "SystemRoot", "C:\\WINNT", kRegSz, dir);
  if (o.csd_dword) ok = ok && reg::set_dword(kCurrentVersion, "CSDVersion", *o.csd_dword, dir);
  else if (o.csd) ok = ok && reg::set_string(kCurrentVersion, "CSDVersion", *o.csd, kRegSz, dir);

  ok = ok && reg::set_string(kComputerName, "ComputerName", computer, kRegSz, dir);
  ok = ok && reg::set_string(kCodePage, "ACP", std::to_string(o.ansi_code_page), kRegSz, dir);
  ok = ok && reg::set_string(kCodePage, "OEMCP", std::to_string(o.oem_code_page), kRegSz, dir);

  // The system environment as NT keeps it; %SystemRoot% in the expandable values.
  struct EnvValue {
    const char* name;
    const char* value;
    DWORD type;
  };
  static const EnvValue env[] = {
      {"SystemRoot", "C:\\WINNT", kRegSz},
      {"windir", "%SystemRoot%", kRegExpandSz},
      {"ComSpec", "%SystemRoot%\\system32\\cmd.exe", kRegExpandSz},
      {"OS", "Windows_NT", kRegSz},
      {"PROCESSOR_ARCHITECTURE", "x86", kRegSz},
      {"NUMBER_OF_PROCESSORS", "1", kRegSz},
      {"TEMP", "%SystemRoot%\\TEMP", kRegExpandSz},
      {"TMP", "%SystemRoot%\\TEMP", kRegExpandSz},
  };
  for (const EnvValue& e : env) ok = ok && reg::set_string(kEnvironment, e.name, e.value, e.type, dir);
  ok = ok && reg::set_dword(kSessionManager, "GlobalFlag", 0, dir);
  ok = ok && reg::create_key(kPendingKey, dir);

  // The long-server-name compatibility product is installed on every server.
  ok = ok && reg::create_key("SOFTWARE\\Veltra\\Compatibility", dir);
  // The console and two network WinStations.
  for (const char* ws : {"Console", "TCP#1", "TCP#2"})
    ok = ok && reg::create_key(std::string(kWinStations) + "\\" + ws, dir);
  return ok;
}

// Makes missing parents too. A directory that already exists is no error.
bool make_dirs(const fs::path& p, std::string& error) {
  std::error_code ec;
  fs::create_directories(p, ec);
  if (ec) {
    error = "cannot create " + p.string() + ": " + ec.message();
    return false;
  }
  return true;
}

// The code pages of the Windows NT editions: the ANSI code page and the OEM
// code page of the console that goes with it.
struct Partner {
  UINT ansi, oem;
};
constexpr Partner kPartners[] = {{932, 932},  {1250, 852}, {1251, 866}, {1252, 437}, {1253, 737},
                                 {1254, 857}, {1255, 862}, {1256, 720}, {1257, 775}};

UINT page_value(const std::optional<std::string>& text, UINT fallback) {
  if (!text || text->empty() || text->size() > 5 || text->find_first_not_of("0123456789") != std::string::npos)
    return fallback;
  return static_cast<UINT>(std::stoul(*text));
}

}  // namespace

UINT oem_partner(UINT ansi_code_page) {
  for (const Partner& p : kPartners)
    if (p.ansi == ansi_code_page) return p.oem;
  return 0;
}

const std::vector<UINT>& ansi_code_pages() {
  static const std::vector<UINT> pages = [] {
    std::vector<UINT> v;
    for (const Partner& p : kPartners) v.push_back(p.ansi);
    return v;
  }();
  return pages;
}

CodePages code_pages(const fs::path& machine) {
  CodePages pages;
  pages.ansi = page_value(registry::get_string(kCodePage, "ACP", machine), pages.ansi);
  pages.oem = page_value(registry::get_string(kCodePage, "OEMCP", machine), pages.oem);
  return pages;
}

// A trailing slash leaves the path without a file name, so its parent is used: /srv/web/ gives
// WEB, as /srv/web does. The root path has no last component at all and gives NTSERVER.
std::string default_computer_name(const fs::path& dir) {
  fs::path d = dir;
  if (!d.has_filename()) d = d.parent_path();
  std::string name = ascii_upper(d.filename().string());
  if (name.size() > MAX_COMPUTERNAME_LENGTH) name.resize(MAX_COMPUTERNAME_LENGTH);
  return name.empty() ? std::string("NTSERVER") : name;
}

std::string computer_name_for(const fs::path& dir, const InitOptions& options) {
  return options.computer.empty() ? default_computer_name(dir) : ascii_upper(options.computer);
}

// Each step returns at its first failure with error set. Directories and registry values made by
// then stay in place; only the temporary link directory is cleaned up.
bool create(const fs::path& dir, const InitOptions& options, std::string& error) {
  if (!make_dirs(dir / "drive_c" / "WINNT" / "system32", error)) return false;
  if (!make_dirs(dir / "drive_c" / "WINNT" / "TEMP", error)) return false;
  if (!registry_defaults(dir, options, computer_name_for(dir, options))) {
    error = "cannot write the registry store " + registry_store(dir).string();
    return false;
  }
  // The first hook that fails ends the creation, and its name goes in front of its message.
  for (const Hook& hook : init_hooks()) {
    std::string problem;
    if (!hook.run(dir, problem)) {
      error = std::string(hook.name) + ": " + problem;
      return false;
    }
  }
  // dosdevices comes last and in one rename: a directory is a machine only
  // once everything else is in place.
  fs::path temp = dir / ("dosdevices.new." + std::to_string(::getpid()));
  std::error_code ec;
  // A directory left by an earlier process with the same id would make symlink fail on the
  // existing names.
  fs::remove_all(temp, ec);
  if (!make_dirs(temp, error)) return false;
  // The c: target is relative to the directory that holds the link. The temporary directory and
  // dosdevices both lie directly in dir, so ../drive_c stays right after the rename, and also when
  // the whole machine is moved.
  if (::symlink("../drive_c", (temp / "c:").c_str()) != 0 || ::symlink("/", (temp / "z:").c_str()) != 0) {
    error = "cannot create the drive links in " + temp.string();
    fs::remove_all(temp, ec);
    return false;
  }
  // rename does not replace a directory that has entries. When two processes create the same
  // machine, the second one fails here and then finds the first one's links through is_machine.
  if (::rename(temp.c_str(), dosdevices(dir).c_str()) != 0) {
    fs::remove_all(temp, ec);
    if (is_machine(dir)) return true;  // another process made it at the same time
    error = "cannot create " + dosdevices(dir).string();
    return false;
  }
  return true;
}

bool remove(const fs::path& dir, std::string& error) {
  std::error_code ec;
  // The drive links go first, so the directory stops being a machine at once.
  for (const char* name : {"dosdevices", "registry.db", "registry.db-wal", "registry.db-shm", "registry.db-journal",
                           "registry.db-gen", "machine.ini", "drive_c"}) {
    fs::path p = dir / name;
    // Read-only files (the DOS attribute) must not stop the removal.
    for (fs::recursive_directory_iterator it(p, fs::directory_options::skip_permission_denied, ec), end;
         !ec && it != end; it.increment(ec))
      if (!it->is_symlink()) fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    ec.clear();
    fs::remove_all(p, ec);
    if (ec) {
      error = "cannot remove " + p.string() + ": " + ec.message();
      return false;
    }
  }
  return true;
}

}  // namespace nt::machine
