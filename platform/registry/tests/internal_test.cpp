// The platform's own registry access, on a store made in a scratch directory.
#include <gtest/gtest.h>

#include <filesystem>

#include "registry/internal.h"
#include "testkit.h"

namespace fs = std::filesystem;
namespace reg = nt::registry;

namespace {

// Each test gets its own fixture object, so its store starts fresh and goes with `dir`. Passing
// m() to each call picks that store; if create_store fails, the ASSERT keeps the test body from
// running.
class InternalRegistry : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir.path() / "dosdevices");
    ASSERT_TRUE(reg::create_store(dir.path()));
  }
  const fs::path& m() const { return dir.path(); }
  nt::test::TempDir dir;
};

TEST_F(InternalRegistry, ValuesKeepTypeBytesAndCreationOrder) {
  ASSERT_TRUE(reg::set_string("SOFTWARE\\A\\B", "Zeta", "z", 2, m()));
  // The path and value names here vary in case on purpose: all four writes must land in one key.
  ASSERT_TRUE(reg::set_dword("software\\a\\b", "alpha", 0x01020304, m()));
  ASSERT_TRUE(reg::set_value("SOFTWARE\\A\\B", "", 3, "\x00\xff", 2, m()));
  ASSERT_TRUE(reg::set_string("SOFTWARE\\A\\B", "ZETA", "again", 1, m()));  // same value, new data

  auto all = reg::values("Software\\a\\B", m());
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0].name, "Zeta");  // case of the first write kept, place kept
  EXPECT_EQ(all[0].type, 1u);
  // Five characters plus the terminating NUL that set_string adds, two bytes each with the low
  // byte first: 12 bytes.
  EXPECT_EQ(all[0].data, (std::vector<BYTE>{'a', 0, 'g', 0, 'a', 0, 'i', 0, 'n', 0, 0, 0}));
  // The DWORD is stored low byte first, so 0x01020304 reads back as 4, 3, 2, 1.
  EXPECT_EQ(all[1].data, (std::vector<BYTE>{4, 3, 2, 1}));
  EXPECT_EQ(all[2].name, "");
  // The explicit length of 2 carries the data past its leading zero byte.
  EXPECT_EQ(all[2].data, (std::vector<BYTE>{0, 0xff}));

  ASSERT_TRUE(reg::delete_value("SOFTWARE\\A\\B", "zeta", m()));
  EXPECT_FALSE(reg::delete_value("SOFTWARE\\A\\B", "zeta", m()));
  EXPECT_EQ(reg::values("SOFTWARE\\A\\B", m()).front().name, "alpha");
  EXPECT_FALSE(reg::get_value("SOFTWARE\\A\\B", "zeta", m()));
  EXPECT_EQ(reg::get_value("SOFTWARE\\A\\B", "ALPHA", m())->type, 4u);
}

TEST_F(InternalRegistry, SubkeysInCaseInsensitiveOrderAndTreeDelete) {
  for (const char* k : {"b", "C", "a_b", "AZ", "A"}) ASSERT_TRUE(reg::create_key(std::string("SOFTWARE\\T\\") + k, m()));
  ASSERT_TRUE(reg::create_key("SOFTWARE\\T\\C\\deep\\deeper", m()));
  // The order depends on folding to upper case: '_' (0x5F) sorts after 'Z' (0x5A), so AZ precedes
  // a_b. Folding to lower case would swap them, as 'z' is 0x7A.
  EXPECT_EQ(reg::subkeys("SOFTWARE\\t", m()), (std::vector<std::string>{"A", "AZ", "a_b", "b", "C"}));
  EXPECT_TRUE(reg::key_exists("SOFTWARE\\T\\c\\DEEP", m()));
  ASSERT_TRUE(reg::delete_tree("SOFTWARE\\T\\c", m()));
  EXPECT_FALSE(reg::key_exists("SOFTWARE\\T\\C\\deep", m()));
  EXPECT_FALSE(reg::delete_tree("SOFTWARE\\T\\C", m()));
  // An empty path component is not skipped, so the doubled separator does not find SOFTWARE\T.
  EXPECT_FALSE(reg::key_exists("SOFTWARE\\\\T", m()));
}

TEST_F(InternalRegistry, RightsInheritAndNewStoreDefaults) {
  EXPECT_EQ(reg::key_rights("", m())->read, reg::Who::everyone);
  EXPECT_EQ(reg::key_rights("", m())->write, reg::Who::administrators);
  ASSERT_TRUE(reg::create_key("SOFTWARE\\Open", m()));
  ASSERT_TRUE(reg::set_key_rights("SOFTWARE\\Open", {reg::Who::everyone, reg::Who::everyone}, m()));
  ASSERT_TRUE(reg::create_key("SOFTWARE\\Open\\Child", m()));
  // Child was given no rights of its own, so the answer comes from Open; the next check shows that
  // SOFTWARE above it is unchanged.
  EXPECT_EQ(reg::key_rights("SOFTWARE\\Open\\Child", m())->write, reg::Who::everyone);
  EXPECT_EQ(reg::key_rights("SOFTWARE", m())->write, reg::Who::administrators);
}

TEST_F(InternalRegistry, MissingStoreFailsCleanly) {
  nt::test::TempDir empty;
  EXPECT_FALSE(reg::set_dword("SOFTWARE", "x", 1, empty.path()));
  EXPECT_FALSE(reg::get_value("SOFTWARE", "x", empty.path()));
  EXPECT_TRUE(reg::subkeys("", empty.path()).empty());
  // Neither the failed write nor the reads may create a store as a side effect.
  EXPECT_FALSE(fs::exists(empty.path() / "registry.db"));
}

}  // namespace
