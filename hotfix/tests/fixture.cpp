/*
 * Seeds and reads a test machine's hotfix archive and runs the built program on that machine.
 * Archive calls turn their archive-relative key into an HKLM path through archive_key and hand it
 * to the RegistryView, so they share no state but the machine's registry. HotfixMachine fixes the
 * system version when it is built, and its void shorthands wrap the bool results of ArchiveView in
 * assertions. The expected texts at the end must agree with that fixed version.
 */
#include "fixture.h"

#include <gtest/gtest.h>

#include <ostream>

namespace hftest {

namespace {

// The HKLM path of an archive-relative key.
std::string archive_key(const std::string& sub) { return sub.empty() ? kArchive : std::string(kArchive) + "\\" + sub; }

}  // namespace

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// FileRecord. std::hex stays in force for all three numbers: a missing one (0xBAD) prints as
// "new=bad".
void PrintTo(const FileRecord& r, std::ostream* os) {
  *os << r.name << std::hex << " new=" << r.new_date << " old=" << r.old_date << " flags=" << r.flags;
}

bool ArchiveView::exists(const std::string& key) const { return registry_.exists(archive_key(key)); }

std::vector<std::string> ArchiveView::subkeys(const std::string& key) const {
  return registry_.subkeys(archive_key(key));
}

std::optional<std::string> ArchiveView::text(const std::string& key, const std::string& name) const {
  return registry_.text(archive_key(key), name);
}

std::optional<DWORD> ArchiveView::dword(const std::string& key, const std::string& name) const {
  return registry_.dword(archive_key(key), name);
}

// Numbers start at 1, so files[0] is "File 1". The first gap ends the list: with "File 1" and
// "File 3" present, only one record comes back.
std::vector<FileRecord> ArchiveView::files(const std::string& fix) const {
  std::vector<FileRecord> files;
  for (int i = 1;; ++i) {
    std::string key = fix + "\\File " + std::to_string(i);
    auto name = text(key, "New File");
    if (!name) break;
    files.push_back({*name, dword(key, "New Link Date").value_or(0xBAD), dword(key, "Old Link Date").value_or(0xBAD),
                     dword(key, "Flags").value_or(0xBAD)});
  }
  return files;
}

std::string ArchiveView::tree() const {
  // Every command creates the archive key when it opens the archive, so an
  // absent archive and an empty one read the same.
  std::string tree = registry_.tree(kArchive);
  return tree.empty() ? "[" + std::string(kArchive) + "]\n" : tree;
}

bool ArchiveView::set_text(const std::string& key, const std::string& name, const std::string& text) const {
  return registry_.set_text(archive_key(key), name, text, /*terminated=*/false);
}

bool ArchiveView::set_dword(const std::string& key, const std::string& name, DWORD value) const {
  return registry_.set_dword(archive_key(key), name, value);
}

bool ArchiveView::remove_value(const std::string& key, const std::string& name) const {
  return registry_.remove_value(archive_key(key), name);
}

bool ArchiveView::remove_key(const std::string& key) const {
  // An absent key short-circuits to success without calling remove_tree.
  return !exists(key) || registry_.remove_tree(archive_key(key));
}

bool ArchiveView::add(const Entry& e) const {
  // The && chain stops at the first failed write and returns false; values already written stay in
  // the registry.
  bool ok = set_text(e.name, "Installed By", e.installed_by) && set_dword(e.name, "Installed On", e.installed_on) &&
            set_text(e.name, "Fix Description", e.description) && set_text(e.name, "Backup Dir", e.backup_dir) &&
            set_dword(e.name, "Valid", e.valid) && set_text(e.name, "Replaced By", e.replaced_by);
  for (size_t i = 0; ok && i < e.replaces.size(); ++i)
    ok = set_text(e.name, "Replaces " + std::to_string(i + 1), e.replaces[i]);
  // Every file of the entry gets the same two dates and flags; tests that need them to differ must
  // overwrite them afterwards.
  for (size_t i = 0; ok && i < e.files.size(); ++i) {
    std::string file = e.name + "\\File " + std::to_string(i + 1);
    ok = set_text(file, "New File", e.files[i]) && set_dword(file, "New Link Date", e.new_date) &&
         set_dword(file, "Old Link Date", e.old_date) && set_dword(file, "Flags", e.flags);
  }
  return ok;
}

// A failed write marks the test as failed, but the remaining values are still written.
// version_line spells out these same three values, so change both together.
void set_version(const std::filesystem::path& machine) {
  EXPECT_TRUE(put_string(kVersionKey, "CurrentVersion", "4.0", machine));
  EXPECT_TRUE(put_string(kVersionKey, "CurrentBuildNumber", "1381", machine));
  EXPECT_TRUE(put_string(kVersionKey, "CSDVersion", "Service Pack 3", machine));
}

HotfixMachine::HotfixMachine(std::string computer, std::vector<std::string> init_args)
    : nt::test::Machine(std::move(init_args), std::move(computer)) {
  // A fixed system version, so that every run prints the same version line.
  set_version(root());
}

nt::test::RunResult HotfixMachine::hotfix(const std::vector<std::string>& args,
                                          std::vector<std::pair<std::string, std::string>> env) const {
  nt::test::RunOptions extra;
  // Keeps printed times independent of the host's zone: the default installed_on, 852213909, reads
  // 14:05:09.
  extra.env.emplace_back("TZ", "UTC");
  for (auto& e : env) extra.env.push_back(std::move(e));
  return run("hotfix", args, std::move(extra));
}

bool put_string(const std::string& key_path, const std::string& name, const std::string& text,
                const std::filesystem::path& machine) {
  return nt::test::RegistryView(machine).set_text(key_path, name, text, /*terminated=*/false);
}

// A fatal assertion returns only from this helper, as in the shorthands below; the calling test
// runs on unless it checks HasFatalFailure.
void HotfixMachine::add(const Entry& e) const { ASSERT_TRUE(archive().add(e)) << e.name; }

void HotfixMachine::set_string(const std::string& key, const std::string& name, const std::string& text) const {
  ASSERT_TRUE(archive().set_text(key, name, text)) << key << " " << name;
}

void HotfixMachine::set_dword(const std::string& key, const std::string& name, DWORD value) const {
  ASSERT_TRUE(archive().set_dword(key, name, value)) << key << " " << name;
}

void HotfixMachine::remove_value(const std::string& key, const std::string& name) const {
  ASSERT_TRUE(archive().remove_value(key, name)) << key << " " << name;
}

void HotfixMachine::remove_key(const std::string& key) const { ASSERT_TRUE(archive().remove_key(key)) << key; }

std::string version_line(const std::string& computer) {
  return "\n\\\\" + computer + " is Windows NT version 4.0, build 1381, Service Pack 3\n";
}

// Ends without a newline because version_line begins with one.
std::string banner() { return "\nHotfix   Version v1.2   (C) Veltra Corporation. All rights reserved."; }

}  // namespace hftest
