// The code page calls on machines made by `ntsys init --code-page N`: the
// ANSI and OEM code pages come from the machine's registry, and CP_ACP, the
// case of 8-bit letters and the double-byte calls follow them.
#include <gtest/gtest.h>

#include <string>

#include "env.h"
#include "sys/registry.h"
#include "testkit.h"
#include "windows.h"

namespace {

using nt::test::EnvGuard;
using nt::test::Machine;

std::u16string to_wide(UINT cp, const std::string& bytes) {
  WCHAR out[32];
  int n = MultiByteToWideChar(cp, 0, bytes.data(), static_cast<int>(bytes.size()), out, 32);
  return std::u16string(reinterpret_cast<const char16_t*>(out), n > 0 ? static_cast<size_t>(n) : 0);
}

std::string to_bytes(UINT cp, const std::u16string& text) {
  char out[32];
  int n = WideCharToMultiByte(cp, 0, reinterpret_cast<LPCWSTR>(text.data()), static_cast<int>(text.size()), out, 32,
                              nullptr, nullptr);
  return std::string(out, n > 0 ? static_cast<size_t>(n) : 0);
}

TEST(CodePageMachine, CallsFollowTheMachinesCodePages) {
  struct Case {
    std::vector<std::string> init;
    UINT acp, oemcp;
    std::string ansi;        // 8-bit text of the ANSI code page
    std::u16string text;     // what it means
    std::string oem;         // the same text in the OEM code page
    std::string lower, upper;  // CharUpperA of `lower`
  } cases[] = {
      {{}, 1252, 437, "\xe9t\xe9", u"\u00e9t\u00e9", "\x82t\x82", "caf\xe9 \xff", "CAF\xc9 \x9f"},
      {{"--code-page", "1251"}, 1251, 866, "\xcf\xf0\xe8", u"\u041f\u0440\u0438", "\x8f\xe0\xa8", "\xef\xf0\xe8",
       "\xcf\xd0\xc8"},
      {{"--code-page", "1250"}, 1250, 852, "\xb9\xe6", u"\u0105\u0107", "\xa5\x86", "\xb9\xe6", "\xa5\xc6"},
      {{"--code-page", "1253"}, 1253, 737, "\xe1\xe2", u"\u03b1\u03b2", "\x98\x99", "\xe1\xe2", "\xc1\xc2"},
      {{"--code-page", "932"}, 932, 932, "\x95\x5c", u"\u8868", "\x95\x5c", "a\x95\x5c", "A\x95\x5c"},
  };
  for (const Case& c : cases) {
    Machine m(c.init);
    EnvGuard root("NT_ROOT", m.root().string());
    const std::string label = std::to_string(c.acp);
    EXPECT_EQ(GetACP(), c.acp) << label;
    EXPECT_EQ(GetOEMCP(), c.oemcp) << label;
    EXPECT_EQ(to_wide(CP_ACP, c.ansi), c.text) << label;
    EXPECT_EQ(to_bytes(CP_ACP, c.text), c.ansi) << label;
    EXPECT_EQ(to_wide(CP_OEMCP, c.oem), c.text) << label;
    EXPECT_EQ(to_bytes(CP_OEMCP, c.text), c.oem) << label;
    std::string s = c.lower;
    CharUpperA(s.data());
    EXPECT_EQ(s, c.upper) << label;
    EXPECT_EQ(lstrcmpiA(c.lower.c_str(), c.upper.c_str()), 0) << label;
    CPINFO info;
    ASSERT_TRUE(GetCPInfo(CP_ACP, &info));
    EXPECT_EQ(info.MaxCharSize, c.acp == 932 ? 2u : 1u) << label;
    EXPECT_EQ(IsDBCSLeadByte(0x95) != FALSE, c.acp == 932) << label;
    const char* dbcs = "\x95\x5c" "b";
    EXPECT_EQ(CharNextA(dbcs), dbcs + (c.acp == 932 ? 2 : 1)) << label;
    EXPECT_EQ(CharPrevA(dbcs, dbcs + 2), c.acp == 932 ? dbcs : dbcs + 1) << label;
  }
}

// A machine made before machines recorded their code pages, or one whose
// values make no sense, is a U.S. server: 1252 and 437.
TEST(CodePageMachine, MachinesWithoutCodePagesAre1252And437) {
  const char* key = "SYSTEM\\CurrentControlSet\\Control\\Nls\\CodePage";
  Machine old({"--code-page", "1251"});
  ASSERT_TRUE(nt::registry::delete_value(key, "ACP", old.root()));
  ASSERT_TRUE(nt::registry::delete_value(key, "OEMCP", old.root()));
  Machine odd({"--code-page", "1251"});
  const char16_t junk[] = u"12x";
  ASSERT_TRUE(nt::registry::set_value(key, "ACP", REG_SZ, junk, sizeof junk, odd.root()));
  const char16_t unknown[] = u"12345";
  ASSERT_TRUE(nt::registry::set_value(key, "OEMCP", REG_SZ, unknown, sizeof unknown, odd.root()));
  for (const Machine* m : {&old, &odd}) {
    EnvGuard root("NT_ROOT", m->root().string());
    EXPECT_EQ(GetACP(), 1252u);
    EXPECT_EQ(GetOEMCP(), 437u);
    EXPECT_EQ(to_wide(CP_ACP, "\xcf"), u"\u00cf");
  }
  // No machine at all: the same, and nothing is made.
  nt::test::TempDir none;
  EnvGuard root("NT_ROOT", (none.path() / "missing").string());
  EXPECT_EQ(GetACP(), 1252u);
  EXPECT_FALSE(std::filesystem::exists(none.path() / "missing"));
}

}  // namespace
