// ntsys init: a new machine at NT_ROOT.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <system_error>

#include "ntsys.h"
#include "sys/machine.h"

namespace fs = std::filesystem;

namespace ntsys {
namespace {

const char kHelp[] =
    "Usage: ntsys init [--computer NAME] [--version TEXT] [--build TEXT]\n"
    "                  [--csd TEXT | --csd-dword N] [--code-page N] [--force]\n"
    "Creates a new machine in the directory NT_ROOT names (default:\n"
    "$XDG_DATA_HOME/veltra-nt/default): drive C: with C:\\WINNT\\system32, the\n"
    "drive links c: and z: in dosdevices/, and the registry with its defaults.\n"
    "\n"
    "  --computer NAME   computer name (default: the directory's name in upper case)\n"
    "  --version TEXT    CurrentVersion (default 4.0)\n"
    "  --build TEXT      CurrentBuildNumber (default 1381)\n"
    "  --csd TEXT        CSDVersion as a string, e.g. \"Service Pack 3\" (default: none)\n"
    "  --csd-dword N     CSDVersion as a REG_DWORD, e.g. 0x0300 for service pack 3\n"
    "  --code-page N     ANSI code page (default 1252), with the OEM code page of\n"
    "                    its console: 1250/852, 1251/866, 1252/437, 1253/737,\n"
    "                    1254/857, 1255/862, 1256/720, 1257/775, 932/932\n"
    "  --force           re-create a machine that exists (everything on it is lost;\n"
    "                    Administrators only)\n";

// An empty name and one of 16 characters are both refused. Lower case is accepted, but a space is
// not in the set, so "bad name" fails at its fourth character.
bool valid_computer_name(const std::string& name) {
  if (name.empty() || name.size() > 15) return false;
  for (char c : name) {
    bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
              std::string_view("!@#$%^&')(.-_{}~").find(c) != std::string_view::npos;
    if (!ok) return false;
  }
  return true;
}

// Base 0 lets strtoull choose the base from the prefix: 0x0300 gives 768, while 010 is octal and
// gives 8. The result is written on success alone.
bool parse_dword(const std::string& text, DWORD& out) {
  if (text.empty()) return false;
  char* end = nullptr;
  errno = 0;
  unsigned long long v = std::strtoull(text.c_str(), &end, 0);
  // strtoull accepts a minus sign and wraps the value, so -18446744073709551615 would come out as
  // 1; the test of the first character keeps it out. A nonzero *end means trailing text, as in
  // 12x.
  if (*end || errno || v > 0xFFFFFFFFull || text[0] == '-') return false;
  out = static_cast<DWORD>(v);
  return true;
}

// A path that does not exist counts as empty, since a machine can be created there; a regular file
// at that path does not.
bool empty_dir(const fs::path& dir) {
  std::error_code ec;
  return !fs::exists(dir, ec) || (fs::is_directory(dir, ec) && fs::is_empty(dir, ec));
}

}  // namespace

int run_init(const Args& args) {
  if (wants_help(args)) {
    std::fputs(kHelp, stdout);
    return 0;
  }
  nt::machine::InitOptions options;
  bool force = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    auto value = [&](std::string& out) {
      if (i + 1 >= args.size()) return false;
      out = args[++i];
      return true;
    };
    std::string v;
    if (a == "--force") {
      force = true;
    } else if (a == "--computer") {
      if (!value(v)) return usage_error("init", "--computer needs a name");
      if (!valid_computer_name(v))
        return usage_error("init", "\"" + v + "\" is not a valid computer name (1 to 15 letters, digits or - _ . ! @ # $ % ^ & ' ( ) { } ~)");
      options.computer = v;
    } else if (a == "--version") {
      if (!value(v)) return usage_error("init", "--version needs a text");
      options.version = v;
    } else if (a == "--build") {
      if (!value(v)) return usage_error("init", "--build needs a text");
      options.build = v;
    } else if (a == "--csd") {
      if (!value(v)) return usage_error("init", "--csd needs a text");
      options.csd = v;
    } else if (a == "--csd-dword") {
      DWORD n = 0;
      if (!value(v) || !parse_dword(v, n)) return usage_error("init", "--csd-dword needs a number from 0 to 0xFFFFFFFF");
      options.csd_dword = n;
    } else if (a == "--code-page") {
      DWORD n = 0;
      if (!value(v) || !parse_dword(v, n) || !nt::machine::oem_partner(n)) {
        std::string known;
        for (UINT cp : nt::machine::ansi_code_pages()) known += (known.empty() ? "" : ", ") + std::to_string(cp);
        return usage_error("init", (v.empty() ? std::string("--code-page needs") : "\"" + v + "\" is not") +
                                       " an ANSI code page of a machine (" + known + ")");
      }
      options.ansi_code_page = n;
      options.oem_code_page = nt::machine::oem_partner(n);
    } else {
      return usage_error("init", "unknown argument \"" + a + "\"");
    }
  }
  if (options.csd && options.csd_dword) return usage_error("init", "--csd and --csd-dword exclude each other");

  fs::path root = nt::machine::root();
  std::string problem;
  if (nt::machine::is_machine(root)) {
    if (!force) return error("init", root.string() + " already holds a machine; add --force to re-create it (everything on it is lost)");
    if (!require_administrator("init")) return 1;
    if (!nt::machine::remove(root, problem)) return error("init", problem);
  } else if (!empty_dir(root)) {
    if (!force)
      return error("init", root.string() + " holds other files; choose an empty or new directory, or add --force to create the machine among them");
    if (!require_administrator("init")) return 1;
    if (!nt::machine::remove(root, problem)) return error("init", problem);
  }
  if (!nt::machine::create(root, options, problem)) return error("init", problem);

  std::string computer = nt::machine::computer_name_for(root, options);
  std::printf("Created machine %s in %s.\n", computer.c_str(), root.string().c_str());
  // Other machines find this one by its directory's name.
  std::string dir_name = nt::machine::default_computer_name(root);
  if (dir_name != computer && !nt::machine::root_is_default())
    std::printf("Other machines on the network %s reach it as %s.\n", nt::machine::network().string().c_str(),
                dir_name.c_str());
  return 0;
}

}  // namespace ntsys
