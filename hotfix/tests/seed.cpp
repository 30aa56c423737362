// hotfix_seed MACHINE COUNT FILES: fills the hotfix archive of a machine with
// COUNT hotfixes of FILES files each, as installs would have written them
// (used by bench/hotfix-list.sh).
#include <cstdio>
#include <cstdlib>
#include <string>

#include "registry/internal.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: hotfix_seed MACHINE COUNT FILES\n");
    return 2;
  }
  const std::filesystem::path machine = argv[1];
  const int count = std::atoi(argv[2]);
  const int files = std::atoi(argv[3]);
  const std::string archive = "SOFTWARE\\MICROSOFT\\Windows NT\\CurrentVersion\\HOTFIX\\";
  bool ok = true;
  for (int i = 1; i <= count && ok; ++i) {
    char name[16];
    std::snprintf(name, sizeof(name), "QFE%05d", i);
    const std::string key = archive + name;
    ok = nt::registry::set_string(key, "Installed By", "Administrator", 1, machine) &&
         nt::registry::set_dword(key, "Installed On", 852213909u + static_cast<unsigned>(i), machine) &&
         nt::registry::set_string(key, "Fix Description",
                                  "Corrects a problem in the server service that appears under heavy load "
                                  "when many sessions connect at once",
                                  1, machine) &&
         nt::registry::set_string(key, "Backup Dir", std::string("C:\\WINNT\\HOTFIX\\HF") + (name + 3), 1,
                                  machine) &&
         nt::registry::set_dword(key, "Valid", 1, machine) &&
         nt::registry::set_string(key, "Replaced By", "", 1, machine);
    if (i > 1) ok = ok && nt::registry::set_string(key, "Replaces 1", "QFE" + std::to_string(i - 1), 1, machine);
    for (int f = 1; f <= files && ok; ++f) {
      const std::string file = key + "\\File " + std::to_string(f);
      ok = nt::registry::set_string(file, "New File", "C:\\WINNT\\system32\\srv" + std::to_string(f) + ".dll", 1,
                                    machine) &&
           nt::registry::set_dword(file, "New Link Date", 0x33000000u + static_cast<unsigned>(f), machine) &&
           nt::registry::set_dword(file, "Old Link Date", 0x32000000u + static_cast<unsigned>(f), machine) &&
           nt::registry::set_dword(file, "Flags", 2, machine);
    }
  }
  if (!ok) std::fprintf(stderr, "hotfix_seed: cannot write the registry of %s\n", machine.c_str());
  return ok ? 0 : 1;
}
