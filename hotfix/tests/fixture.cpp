#include "fixture.h"

#include <gtest/gtest.h>

#include <cstring>

#include "core/text.h"
#include "registry/internal.h"

namespace hftest {

std::string archive_key(const std::string& sub) { return sub.empty() ? kArchive : std::string(kArchive) + "\\" + sub; }

void set_version(const std::filesystem::path& machine) {
  EXPECT_TRUE(put_string(kVersionKey, "CurrentVersion", "4.0", machine));
  EXPECT_TRUE(put_string(kVersionKey, "CurrentBuildNumber", "1381", machine));
  EXPECT_TRUE(put_string(kVersionKey, "CSDVersion", "Service Pack 3", machine));
}

HotfixMachine::HotfixMachine(std::string computer) : nt::test::Machine({}, std::move(computer)) {
  // A fixed system version, so that every run prints the same version line.
  set_version(root());
}

nt::test::RunResult HotfixMachine::hotfix(const std::vector<std::string>& args,
                                          std::vector<std::pair<std::string, std::string>> env) const {
  nt::test::RunOptions extra;
  extra.env.emplace_back("TZ", "UTC");
  for (auto& e : env) extra.env.push_back(std::move(e));
  return run("hotfix", args, std::move(extra));
}

bool put_string(const std::string& key_path, const std::string& name, const std::string& text,
                const std::filesystem::path& machine) {
  // As the program writes strings: UTF-16 in the store, no terminating NUL.
  std::u16string wide = nt::to_utf16(text);
  return nt::registry::set_value(key_path, name, 1 /*REG_SZ*/, wide.data(), wide.size() * sizeof(char16_t), machine);
}

void HotfixMachine::set_string(const std::string& key, const std::string& name, const std::string& text) const {
  ASSERT_TRUE(put_string(archive_key(key), name, text, root()));
}

void HotfixMachine::set_dword(const std::string& key, const std::string& name, DWORD value) const {
  ASSERT_TRUE(nt::registry::set_dword(archive_key(key), name, value, root()));
}

void HotfixMachine::remove_value(const std::string& key, const std::string& name) const {
  ASSERT_TRUE(nt::registry::delete_value(archive_key(key), name, root()));
}

void HotfixMachine::remove_key(const std::string& key) const {
  if (nt::registry::key_exists(archive_key(key), root())) {
    ASSERT_TRUE(nt::registry::delete_tree(archive_key(key), root()));
  }
}

std::optional<std::string> HotfixMachine::string_value(const std::string& key, const std::string& name) const {
  return nt::registry::get_string(archive_key(key), name, root());
}

std::optional<DWORD> HotfixMachine::dword_value(const std::string& key, const std::string& name) const {
  auto value = nt::registry::get_value(archive_key(key), name, root());
  if (!value || value->data.size() != 4) return std::nullopt;
  DWORD d;
  std::memcpy(&d, value->data.data(), 4);
  return d;
}

std::vector<std::string> HotfixMachine::subkeys(const std::string& key) const {
  return nt::registry::subkeys(archive_key(key), root());
}

void HotfixMachine::add(const Entry& e) const {
  set_string(e.name, "Installed By", e.installed_by);
  set_dword(e.name, "Installed On", e.installed_on);
  set_string(e.name, "Fix Description", e.description);
  set_string(e.name, "Backup Dir", e.backup_dir);
  set_dword(e.name, "Valid", e.valid);
  set_string(e.name, "Replaced By", e.replaced_by);
  for (size_t i = 0; i < e.replaces.size(); ++i)
    set_string(e.name, "Replaces " + std::to_string(i + 1), e.replaces[i]);
  for (size_t i = 0; i < e.files.size(); ++i) {
    std::string file = e.name + "\\File " + std::to_string(i + 1);
    set_string(file, "New File", e.files[i]);
    set_dword(file, "New Link Date", e.new_date);
    set_dword(file, "Old Link Date", e.old_date);
    set_dword(file, "Flags", e.flags);
  }
}

std::string version_line(const std::string& computer) {
  return "\n\\\\" + computer + " is Windows NT version 4.0, build 1381, Service Pack 3\n";
}

std::string banner() { return "\nHotfix   Version v1.2   (C) Veltra Corporation. All rights reserved."; }

}  // namespace hftest
