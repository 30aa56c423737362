/*
 * Reads and rewrites machine.ini through nested sorted maps of sections and keys. Nothing is
 * cached: a call loads the whole file again. Section and key names are lowered both on loading and
 * on lookup, which makes them case-insensitive, while values keep their spelling.
 */
#include "core/settings.h"

#include <unistd.h>

#include <fstream>
#include <sstream>
#include <vector>

#include "core/machine.h"
#include "core/text.h"

namespace fs = std::filesystem;

namespace nt::machine {
namespace {

using Sections = std::map<std::string, std::map<std::string, std::string>>;

fs::path settings_file(const fs::path& machine) { return (machine.empty() ? root() : machine) / "machine.ini"; }

// A file that can't be opened gives an empty map. Keys ahead of the first header go into the
// section named "", a repeated key keeps its last value, and spaces around '=' are not trimmed.
Sections load(const fs::path& file) {
  Sections sections;
  std::ifstream in(file);
  std::string line, current;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == ';' || line[0] == '#') continue;
    if (line[0] == '[') {
      size_t end = line.find(']');
      // For "[Boot]" the bracket is at 5, so 4 characters are taken; without a bracket the rest of
      // the line is the name.
      current = ascii_lower(line.substr(1, end == std::string::npos ? std::string::npos : end - 1));
      continue;
    }
    size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    // The first '=' splits the line, so "a=b=c" stores "b=c" under "a".
    sections[current][ascii_lower(line.substr(0, eq))] = line.substr(eq + 1);
  }
  return sections;
}

}  // namespace

std::optional<std::string> setting(std::string_view section, std::string_view key, const fs::path& machine) {
  Sections s = load(settings_file(machine));
  auto sec = s.find(ascii_lower(section));
  if (sec == s.end()) return std::nullopt;
  auto it = sec->second.find(ascii_lower(key));
  if (it == sec->second.end()) return std::nullopt;
  return it->second;
}

std::map<std::string, std::string> settings_section(std::string_view section, const fs::path& machine) {
  Sections s = load(settings_file(machine));
  auto sec = s.find(ascii_lower(section));
  return sec == s.end() ? std::map<std::string, std::string>{} : sec->second;
}

// An empty value deletes the key, and a section left without keys is not written. The file is
// rebuilt from the maps, so comments and the original order do not survive a change.
bool set_setting(std::string_view section, std::string_view key, std::string_view value, const fs::path& machine) {
  fs::path file = settings_file(machine);
  Sections s = load(file);
  auto& sec = s[ascii_lower(section)];
  if (value.empty()) sec.erase(ascii_lower(key));
  else sec[ascii_lower(key)] = std::string(value);
  std::ostringstream out;
  for (const auto& [name, entries] : s) {
    if (entries.empty()) continue;
    out << '[' << name << "]\n";
    for (const auto& [k, v] : entries) out << k << '=' << v << '\n';
    out << '\n';
  }
  fs::path temp = file;
  // The temporary file sits beside the target so the rename stays within one file system; the
  // process id keeps processes apart.
  temp += ".tmp." + std::to_string(::getpid());
  {
    std::ofstream f(temp, std::ios::trunc);
    if (!f) return false;
    f << out.str();
    // Flushing here exposes a write error before the rename can replace the old file.
    if (!f.flush()) return false;
  }
  std::error_code ec;
  fs::rename(temp, file, ec);
  return !ec;
}

}  // namespace nt::machine
