// ntsys init --windows DIR: a machine whose drive C: is the root of a Windows
// installation and whose HKLM\SOFTWARE and HKLM\SYSTEM are that
// installation's hive files, loaded so that every change goes into them.
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <system_error>

#include "init_windows.h"
#include "sys/machine.h"
#include "sys/registry.h"
#include "sys/text.h"

namespace fs = std::filesystem;

namespace ntsys {
namespace {

// The entry of `dir` named `name` without regard to case, or empty.
fs::path find_entry(const fs::path& dir, std::string_view name) {
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
    if (nt::ascii_iequals(it->path().filename().string(), name)) return it->path();
  return {};
}

struct Installation {
  fs::path system_root;  // DIR/WINNT
  fs::path software, system;
};

bool find_installation(const fs::path& dir, Installation& out) {
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    if (!it->is_directory(ec)) continue;
    fs::path system32 = find_entry(it->path(), "system32");
    fs::path config = system32.empty() ? fs::path() : find_entry(system32, "config");
    if (config.empty()) continue;
    fs::path software = find_entry(config, "SOFTWARE"), system = find_entry(config, "SYSTEM");
    if (software.empty() || system.empty() || !fs::is_regular_file(software, ec) || !fs::is_regular_file(system, ec))
      continue;
    out = {it->path(), software, system};
    return true;
  }
  return false;
}

std::string timestamp() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&now, &tm);
  char text[32];
  std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &tm);
  return text;
}

// One backup per run: ROOT/hive-backups/TIME (with a number when taken).
bool back_up(const fs::path& root, const Installation& inst, fs::path& where, std::string& problem) {
  std::error_code ec;
  fs::path base = root / "hive-backups" / timestamp();
  where = base;
  for (int n = 2; fs::exists(where, ec); ++n) where = base.string() + "-" + std::to_string(n);
  fs::create_directories(where, ec);
  for (const fs::path& hive : {inst.software, inst.system}) {
    if (!ec) fs::copy_file(hive, where / hive.filename(), ec);
  }
  if (ec) problem = "cannot copy the hives to " + where.string() + ": " + ec.message();
  return !ec;
}

std::string utf8_text(const std::vector<BYTE>& utf16) {
  std::u16string units;
  for (size_t i = 0; i + 1 < utf16.size(); i += 2) {
    char16_t u = static_cast<char16_t>(utf16[i] | utf16[i + 1] << 8);
    if (!u) break;
    units.push_back(u);
  }
  return nt::to_utf8(units);
}

}  // namespace

int init_from_windows(const fs::path& root, const fs::path& dir, const nt::machine::InitOptions& options) {
  std::error_code ec;
  fs::path installation = fs::absolute(dir, ec).lexically_normal();
  if (installation.has_filename() == false) installation = installation.parent_path();
  Installation inst;
  if (!fs::is_directory(installation, ec) || !find_installation(installation, inst))
    return error("init", installation.string() +
                             " holds no Windows installation (a system directory with system32\\config\\SOFTWARE and SYSTEM)");
  fs::path backup;
  std::string problem;
  if (!back_up(root, inst, backup, problem)) return error("init", problem);
  if (!nt::machine::create(root, options, problem)) return error("init", problem);
  // Drive C: is the installation itself.
  fs::path c_link = root / "dosdevices" / "c:";
  fs::remove(c_link, ec);
  if (::symlink(installation.c_str(), c_link.c_str()) != 0)
    return error("init", "cannot link drive C: to " + installation.string());
  fs::remove_all(root / "drive_c", ec);
  std::string current_set, software_set;
  if (!nt::registry::mount_system_hive("SOFTWARE", inst.software, software_set, problem, root) ||
      !nt::registry::mount_system_hive("SYSTEM", inst.system, current_set, problem, root)) {
    std::string ignored;
    nt::machine::remove(root, ignored);
    return error("init", "the installation's hives cannot be loaded: " + problem);
  }
  std::string computer;
  if (auto v = nt::registry::get_value("SYSTEM\\CurrentControlSet\\Control\\ComputerName\\ComputerName",
                                       "ComputerName", root))
    computer = utf8_text(v->data);
  // The code pages too are the installation's (the platform reads them from
  // CurrentControlSet\Control\Nls\CodePage).
  std::string code_pages;
  for (const char* name : {"ACP", "OEMCP"}) {
    auto v = nt::registry::get_value("SYSTEM\\CurrentControlSet\\Control\\Nls\\CodePage", name, root);
    std::string text = v ? utf8_text(v->data) : std::string();
    code_pages += std::string(code_pages.empty() ? "ANSI " : ", OEM ") + (text.empty() ? "not set" : text);
  }
  std::printf("Created machine %s in %s from the Windows installation in %s.\n",
              computer.empty() ? "(no computer name)" : computer.c_str(), root.string().c_str(),
              installation.string().c_str());
  std::printf("HKEY_LOCAL_MACHINE\\SOFTWARE is %s.\n", inst.software.string().c_str());
  std::printf("HKEY_LOCAL_MACHINE\\SYSTEM is %s%s.\n", inst.system.string().c_str(),
              current_set.empty() ? "" : (", its " + current_set + " shown as CurrentControlSet").c_str());
  std::printf("Code pages: %s.\n", code_pages.c_str());
  std::printf("The hives as they were are in %s.\n", backup.string().c_str());
  return 0;
}

}  // namespace ntsys
