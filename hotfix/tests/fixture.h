// Shared fixture of the hotfix program tests: a fresh machine, an archive
// seeded through the platform's registry, and runs of the built program.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "testkit/testkit.h"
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

class HotfixMachine : public nt::test::Machine {
 public:
  explicit HotfixMachine(std::string computer = "TESTBOX");
  // Runs hotfix with TZ=UTC and the given environment on top.
  nt::test::RunResult hotfix(const std::vector<std::string>& args,
                             std::vector<std::pair<std::string, std::string>> env = {}) const;
  void add(const Entry& entry) const;
  // Archive-relative helpers ("FIX1", "FIX1\\File 1").
  void set_string(const std::string& key, const std::string& name, const std::string& text) const;
  void set_dword(const std::string& key, const std::string& name, DWORD value) const;
  void remove_value(const std::string& key, const std::string& name) const;
  void remove_key(const std::string& key) const;
  std::optional<std::string> string_value(const std::string& key, const std::string& name) const;
  std::optional<DWORD> dword_value(const std::string& key, const std::string& name) const;
  std::vector<std::string> subkeys(const std::string& key) const;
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

// Archive entry of a hotfix with files and values written as the install writes them.
std::string archive_key(const std::string& sub);

}  // namespace hftest
