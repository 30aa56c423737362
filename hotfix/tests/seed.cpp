// hotfix_seed MACHINE COUNT FILES: fills the hotfix archive of a machine with
// COUNT hotfixes of FILES files each, as installs would have written them
// (used by bench/hotfix-list.sh). Writes through the registry API as any
// program of the machine does.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "windows.h"
#include "winreg.h"

namespace {

// Closes a key at the end of a scope.
struct Key {
  HKEY key = nullptr;
  ~Key() {
    if (key) RegCloseKey(key);
  }
};

bool create(HKEY parent, const std::string& path, Key& key) {
  return RegCreateKeyExA(parent, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key.key,
                         nullptr) == ERROR_SUCCESS;
}

// Text with its terminating NUL, as the system stores strings.
bool set_text(const Key& key, const char* name, const std::string& text) {
  return RegSetValueExA(key.key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                        static_cast<DWORD>(text.size() + 1)) == ERROR_SUCCESS;
}

bool set_dword(const Key& key, const char* name, DWORD value) {
  return RegSetValueExA(key.key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value) ==
         ERROR_SUCCESS;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: hotfix_seed MACHINE COUNT FILES\n");
    return 2;
  }
  setenv("NT_ROOT", argv[1], 1);  // the machine whose registry the calls below write
  const int count = std::atoi(argv[2]);
  const int files = std::atoi(argv[3]);
  Key archive;
  bool ok = create(HKEY_LOCAL_MACHINE, "SOFTWARE\\MICROSOFT\\Windows NT\\CurrentVersion\\HOTFIX", archive);
  for (int i = 1; i <= count && ok; ++i) {
    char name[16];
    std::snprintf(name, sizeof(name), "QFE%05d", i);
    Key fix;
    ok = create(archive.key, name, fix) && set_text(fix, "Installed By", "Administrator") &&
         set_dword(fix, "Installed On", 852213909u + static_cast<unsigned>(i)) &&
         set_text(fix, "Fix Description",
                  "Corrects a problem in the server service that appears under heavy load "
                  "when many sessions connect at once") &&
         set_text(fix, "Backup Dir", std::string("C:\\WINNT\\HOTFIX\\HF") + (name + 3)) &&
         set_dword(fix, "Valid", 1) && set_text(fix, "Replaced By", "");
    if (i > 1) ok = ok && set_text(fix, "Replaces 1", "QFE" + std::to_string(i - 1));
    for (int f = 1; f <= files && ok; ++f) {
      Key file;
      ok = create(fix.key, "File " + std::to_string(f), file) &&
           set_text(file, "New File", "C:\\WINNT\\system32\\srv" + std::to_string(f) + ".dll") &&
           set_dword(file, "New Link Date", 0x33000000u + static_cast<unsigned>(f)) &&
           set_dword(file, "Old Link Date", 0x32000000u + static_cast<unsigned>(f)) && set_dword(file, "Flags", 2);
    }
  }
  if (!ok) std::fprintf(stderr, "hotfix_seed: cannot write the registry of %s\n", argv[1]);
  return ok ? 0 : 1;
}
