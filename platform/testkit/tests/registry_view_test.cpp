// The registry view against ntreg, which reads and writes the same store as a
// program of its own: what one writes the other must see, byte for byte.
#include "registry_view.h"
#include "testkit.h"

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

namespace {

using nt::test::RegistryView;

// getenv returns null for an unset variable, and a std::string cannot be built from null. The
// placeholder also keeps "unset" distinct from "set but empty" when two readings are compared.
std::string env_root() {
  const char* v = std::getenv("NT_ROOT");
  return v ? v : "(unset)";
}

TEST(RegistryView, ReadsWhatNtregWrote) {
  nt::test::Machine m;
  const std::string before = env_root();
  // The order matters below: S is written before D, and the checks on values() and tree() expect
  // them in that order.
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"add", "HKLM\\SOFTWARE\\T\\A", "/v", "S", "/d", "h\xc3\xa9llo"},
           {"add", "HKLM\\SOFTWARE\\T\\A", "/v", "D", "/t", "REG_DWORD", "/d", "0x12345678"},
           {"add", "HKLM\\SOFTWARE\\T\\b", "/v", "B", "/t", "REG_BINARY", "/d", "00ff"},
       }) {
    auto r = m.ntreg(args);
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  }
  RegistryView reg(m.root());
  EXPECT_TRUE(reg.exists("SOFTWARE\\T\\A"));
  // Lookups ignore case: the key was created as T\b and is asked for here as t\B.
  EXPECT_TRUE(reg.exists("software\\t\\B"));
  EXPECT_FALSE(reg.exists("SOFTWARE\\T\\C"));
  // The listing keeps the case each key was created with, hence "A" next to "b".
  EXPECT_EQ(reg.subkeys("SOFTWARE\\T"), (std::vector<std::string>{"A", "b"}));
  EXPECT_TRUE(reg.subkeys("SOFTWARE\\T\\C").empty());
  EXPECT_EQ(reg.text("SOFTWARE\\T\\A", "S"), std::string("h\xc3\xa9llo") + '\0');  // ntreg stores the NUL
  EXPECT_EQ(reg.dword("SOFTWARE\\T\\A", "D"), 0x12345678u);
  // Asking for a value as the wrong type gives nullopt, not a conversion, in both directions.
  EXPECT_EQ(reg.text("SOFTWARE\\T\\A", "D"), std::nullopt);
  EXPECT_EQ(reg.dword("SOFTWARE\\T\\A", "S"), std::nullopt);
  // The explicit length 2 is needed: without it the string would end at the leading zero byte.
  EXPECT_EQ(reg.value("SOFTWARE\\T\\b", "B")->data, std::string("\x00\xff", 2));
  auto values = reg.values("SOFTWARE\\T\\A");
  // An ASSERT, because the next lines index both elements.
  ASSERT_EQ(values.size(), 2u);
  EXPECT_EQ(values[0].name, "S");
  EXPECT_EQ(values[1].name, "D");
  // Each value line is name=type:digest, with 1 for REG_SZ, 4 for REG_DWORD and 3 for REG_BINARY.
  // The DWORD 0x12345678 is digested as stored, low byte first: 78 56 34 12.
  EXPECT_EQ(reg.tree("SOFTWARE\\T"),
            "[SOFTWARE\\T]\n[SOFTWARE\\T\\A]\nS=1:" + nt::test::digest(values[0].data) + "\nD=4:" +
                nt::test::digest("\x78\x56\x34\x12") + "\n[SOFTWARE\\T\\b]\nB=3:" +
                nt::test::digest(std::string("\x00\xff", 2)) + "\n");
  EXPECT_EQ(reg.tree("SOFTWARE\\NOPE"), "");
  EXPECT_EQ(env_root(), before);  // the view leaves the process's machine as it was
}

TEST(RegistryView, WritesWhatNtregReads) {
  nt::test::Machine m;
  RegistryView reg(m.root());
  // Creates the missing keys on the way, so Deep exists afterwards without being written itself.
  // The false leaves out the terminating NUL.
  ASSERT_TRUE(reg.set_text("SOFTWARE\\W\\Deep\\Er", "Bare", "no terminator", false));
  ASSERT_TRUE(reg.set_text("SOFTWARE\\W", "Path", "%SystemRoot%\\x", true, 2 /*REG_EXPAND_SZ*/));
  ASSERT_TRUE(reg.set_dword("SOFTWARE\\W", "Count", 7));
  EXPECT_EQ(reg.text("SOFTWARE\\W\\Deep\\Er", "Bare"), "no terminator");
  // 13 characters of 2 bytes make 26; a stored terminator would make it 28.
  EXPECT_EQ(reg.value("SOFTWARE\\W\\Deep\\Er", "Bare")->data.size(), 26u);
  // The query lists a key's values and its direct subkeys only, so Er does not appear.
  auto r = m.ntreg({"query", "HKLM\\SOFTWARE\\W"});
  EXPECT_EQ(r.out,
            "\nHKEY_LOCAL_MACHINE\\SOFTWARE\\W\n"
            "    Path    REG_EXPAND_SZ    %SystemRoot%\\x\n"
            "    Count    REG_DWORD    0x7\n"
            "\nHKEY_LOCAL_MACHINE\\SOFTWARE\\W\\Deep\n");

  EXPECT_TRUE(reg.remove_value("SOFTWARE\\W", "Count"));
  EXPECT_FALSE(reg.remove_value("SOFTWARE\\W", "Count"));
  EXPECT_TRUE(reg.remove_tree("SOFTWARE\\W"));
  EXPECT_FALSE(reg.exists("SOFTWARE\\W"));
  EXPECT_FALSE(reg.remove_tree("SOFTWARE\\W"));
  EXPECT_NE(m.ntreg({"query", "HKLM\\SOFTWARE\\W"}).exit_code, 0);
  // Removing a tree stops at the named key; its parent stays.
  EXPECT_TRUE(reg.exists("SOFTWARE"));
}

TEST(RegistryView, EachViewSeesItsOwnMachine) {
  nt::test::Machine m;
  std::filesystem::path other = m.add_computer("SRV2");
  RegistryView here(m.root()), there(other);
  // Both writes come before either read, so a store shared by the two views would show 2 in both.
  ASSERT_TRUE(here.set_dword("SOFTWARE\\W", "Which", 1));
  ASSERT_TRUE(there.set_dword("SOFTWARE\\W", "Which", 2));
  EXPECT_EQ(here.dword("SOFTWARE\\W", "Which"), 1u);
  EXPECT_EQ(there.dword("SOFTWARE\\W", "Which"), 2u);
}

}  // namespace
