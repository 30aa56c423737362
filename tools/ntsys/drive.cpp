// ntsys drive: maps a drive letter to a host directory and sets its free-space cap.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "ntsys.h"
#include "sys/files.h"
#include "sys/machine.h"
#include "sys/text.h"

namespace fs = std::filesystem;

namespace ntsys {

// Defined in info.cpp, so that ntsys drive and ntsys info print a drive in the same form.
std::string describe_drive(const nt::file::Drive& d, const fs::path& machine);

namespace {

void help() {
  std::fputs(
      "Usage: ntsys drive X: [--path DIR] [--free-bytes N|unlimited] [--remove]\n"
      "Maps drive X: to the host directory DIR (a link in dosdevices/) and sets the\n"
      "free space the drive reports at most. Without options, shows the drive.\n"
      "Changing a drive needs Administrators.\n"
      "\n"
      "  --path DIR          the directory the drive shows (it must exist)\n"
      "  --free-bytes N      report at most N bytes free (\"unlimited\": the real free space)\n"
      "  --remove            unmap the drive\n",
      stdout);
  for (const DriveExtension& x : drive_extensions())
    if (x.help) std::fputs(x.help, stdout);
}

// The colon is optional and case does not matter: d and D: both give D.
bool parse_letter(const std::string& s, char& letter) {
  if (s.empty() || s.size() > 2 || (s.size() == 2 && s[1] != ':')) return false;
  letter = nt::ascii_upper(s[0]);
  return letter >= 'A' && letter <= 'Z';
}

// The result points into the vector passed in and is valid only while that vector lives, so
// run_drive has to keep all alive for as long as it uses d.
const nt::file::Drive* find_drive(const std::vector<nt::file::Drive>& all, char letter) {
  for (const nt::file::Drive& d : all)
    if (d.letter == letter) return &d;
  return nullptr;
}

}  // namespace

int run_drive(const Args& args) {
  if (wants_help(args)) {
    help();
    return 0;
  }
  if (args.empty()) return usage_error("drive", "name the drive, for example D:");
  char letter = 0;
  if (!parse_letter(args[0], letter)) return usage_error("drive", "\"" + args[0] + "\" is not a drive letter");
  std::optional<std::string> path, free_bytes;
  bool remove = false;
  std::map<const DriveExtension*, std::map<std::string, std::string>> extension_values;
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--remove") {
      remove = true;
      continue;
    }
    bool known = a == "--path" || a == "--free-bytes";
    const DriveExtension* owner = nullptr;
    for (const DriveExtension& x : drive_extensions())
      for (const std::string& o : x.options)
        if (o == a) owner = &x;
    if (!known && !owner) return usage_error("drive", "unknown argument \"" + a + "\"");
    if (i + 1 >= args.size()) return usage_error("drive", a + " needs a value");
    const std::string& v = args[++i];
    if (a == "--path") path = v;
    else if (a == "--free-bytes") free_bytes = v;
    else extension_values[owner][a] = v;
  }
  fs::path machine;
  if (!require_machine("drive", machine)) return 1;
  bool changes = remove || path || free_bytes || !extension_values.empty();
  if (changes && !require_administrator("drive")) return 1;
  fs::path link = nt::machine::dosdevices(machine) / (std::string(1, nt::ascii_lower(letter)) + ":");
  std::string drive_name = std::string(1, letter) + ":";

  if (remove) {
    if (path || free_bytes || !extension_values.empty()) return usage_error("drive", "--remove takes no other option");
    if (::unlink(link.c_str()) != 0) return error("drive", drive_name + " is not mapped");
    nt::file::set_free_bytes_cap(letter, std::nullopt, machine);
    std::printf("%s unmapped.\n", drive_name.c_str());
    return 0;
  }

  std::optional<uint64_t> cap;
  if (free_bytes && *free_bytes != "unlimited") {
    char* end = nullptr;
    errno = 0;
    unsigned long long n = std::strtoull(free_bytes->c_str(), &end, 10);
    if (free_bytes->empty() || *end || errno || (*free_bytes)[0] == '-')
      return usage_error("drive", "--free-bytes needs a number of bytes or \"unlimited\"");
    cap = n;
  }
  // Everything is checked before anything changes: a refused option leaves
  // the drive as it was.
  std::string target;
  if (path) {
    std::error_code ec;
    fs::path dir = fs::absolute(*path, ec).lexically_normal();
    struct stat st {};
    if (::stat(dir.c_str(), &st) != 0) return error("drive", "cannot open " + *path + ": " + host_message(errno));
    if (!S_ISDIR(st.st_mode)) return error("drive", *path + " is not a directory");
    target = dir.string();
    if (target.size() > 1 && target.back() == '/') target.pop_back();
  } else if (!find_drive(nt::file::drives(machine), letter)) {
    return error("drive", drive_name + " is not mapped; map it with --path DIR");
  }
  std::string problem;
  for (auto& [x, given] : extension_values)
    if (!x->apply(letter, given, machine, problem)) return error("drive", problem);
  if (path) {
    // A new link beside the old one, renamed over it: the drive is never missing.
    fs::path temp = link;
    temp += ".new";
    ::unlink(temp.c_str());
    if (::symlink(target.c_str(), temp.c_str()) != 0 || ::rename(temp.c_str(), link.c_str()) != 0)
      return error("drive", "cannot create " + link.string() + ": " + host_message(errno));
  }
  std::vector<nt::file::Drive> all = nt::file::drives(machine);
  const nt::file::Drive* d = find_drive(all, letter);
  if (!d) return error("drive", drive_name + " is not mapped; map it with --path DIR");
  if (free_bytes && !nt::file::set_free_bytes_cap(letter, cap, machine))
    return error("drive", "cannot write the machine settings");
  std::printf("%s\n", describe_drive(*d, machine).c_str());
  return 0;
}

}  // namespace ntsys
