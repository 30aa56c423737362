// Shared fixture of the hotfix program tests: a fresh machine, an archive
// seeded and read through the Win32 registry API, and runs of the built program.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "registry_view.h"
#include "testkit.h"
#include "windef.h"

namespace hftest {

// HKLM-relative key paths.
inline constexpr const char* kArchive = "SOFTWARE\\MICROSOFT\\Windows NT\\CurrentVersion\\HOTFIX";
inline constexpr const char* kVersionKey = "SOFTWARE\\MICROSOFT\\Windows NT\\CurrentVersion";

struct Entry {
  std::string name;
  std::string installed_by = "Administrator";
  DWORD installed_on = 852213909;  // Thu Jan 02 14:05:09 1997 UTC
  std::string description = "Fixes a problem";
  DWORD valid = 1;
  std::string replaced_by;
  std::string backup_dir = "C:\\WINNT\\HOTFIX\\HF0001";
  std::vector<std::string> replaces;
  std::vector<std::string> files = {"C:\\WINNT\\system32\\fix.dll"};  // "New File" of File 1, 2, ...
  DWORD flags = 0x02;
  DWORD old_date = 0x30000000;
  DWORD new_date = 0x31000000;
};

// One "File %d" entry of the archive.
struct FileRecord {
  std::string name;
  DWORD new_date, old_date, flags;
  bool operator==(const FileRecord&) const = default;
};

void PrintTo(const FileRecord& r, std::ostream* os);

// The hotfix archive of one machine, read and written through the Win32
// registry API as an administrator's program does it: the one view every
// hotfix test reads the archive through. Keys are archive-relative ("FIX1",
// "FIX1\\File 1"; "" is the archive key itself). Strings are stored as the
// program stores them, UTF-16 without a terminating NUL, and read back whole,
// so a stray NUL or a wrong length shows.
class ArchiveView {
 public:
  explicit ArchiveView(const std::filesystem::path& machine) : registry_(machine) {}

  bool exists(const std::string& key = "") const;
  std::vector<std::string> subkeys(const std::string& key) const;
  std::optional<std::string> text(const std::string& key, const std::string& name) const;
  std::optional<DWORD> dword(const std::string& key, const std::string& name) const;
  // "File 1", "File 2", ... of a hotfix, up to the first one without "New File";
  // a missing number reads as 0xBAD.
  std::vector<FileRecord> files(const std::string& fix) const;
  // Every key and value of the archive, for comparing it before and after a
  // run; a missing archive key reads as an empty one.
  std::string tree() const;

  bool set_text(const std::string& key, const std::string& name, const std::string& text) const;
  bool set_dword(const std::string& key, const std::string& name, DWORD value) const;
  bool remove_value(const std::string& key, const std::string& name) const;
  // Removes a hotfix's key with all below it; true also when it was not there.
  bool remove_key(const std::string& key) const;
  // An entry as an install writes it.
  bool add(const Entry& entry) const;

 private:
  nt::test::RegistryView registry_;
};

class HotfixMachine : public nt::test::Machine {
 public:
  // `init_args` go to `ntsys init` ({"--code-page", "932"}).
  explicit HotfixMachine(std::string computer = "TESTBOX", std::vector<std::string> init_args = {});
  // Runs hotfix with TZ=UTC and the given environment on top.
  nt::test::RunResult hotfix(const std::vector<std::string>& args,
                             std::vector<std::pair<std::string, std::string>> env = {}) const;
  ArchiveView archive() const { return ArchiveView(root()); }
  nt::test::RegistryView registry() const { return nt::test::RegistryView(root()); }

  // Shorthands for the archive that fail the test when a write fails.
  void add(const Entry& entry) const;
  void set_string(const std::string& key, const std::string& name, const std::string& text) const;
  void set_dword(const std::string& key, const std::string& name, DWORD value) const;
  void remove_value(const std::string& key, const std::string& name) const;
  void remove_key(const std::string& key) const;
  std::optional<std::string> string_value(const std::string& key, const std::string& name) const {
    return archive().text(key, name);
  }
  std::optional<DWORD> dword_value(const std::string& key, const std::string& name) const {
    return archive().dword(key, name);
  }
  std::vector<std::string> subkeys(const std::string& key) const { return archive().subkeys(key); }
};

// The version line of a machine set up by HotfixMachine.
std::string version_line(const std::string& computer = "TESTBOX");

// Writes a REG_SZ value as the program does (no terminating NUL); HKLM-relative key.
bool put_string(const std::string& key_path, const std::string& name, const std::string& text,
                const std::filesystem::path& machine);
// The fixed version values every test machine gets.
void set_version(const std::filesystem::path& machine);

// The banner printed before every command but /QFEUPD.
std::string banner();

}  // namespace hftest
