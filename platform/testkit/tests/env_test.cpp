// The scoped environment guard and fault setter: whatever a test does inside
// the scope, the environment and the fault counters are as before afterwards.
#include "env.h"
#include "testkit.h"

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include "core/faults.h"

namespace {

using nt::test::EnvGuard;
using nt::test::ScopedFaults;

// Keeps an absent variable apart from an empty one, which the cases below depend on.
std::optional<std::string> env(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::optional<std::string>(v) : std::nullopt;
}

constexpr const char* kVar = "NT_TESTKIT_PROBE";

// The cases pair a starting state with one or more changes. Those with two changes show that the
// state before the guard comes back, not the one left by the first change: "absent, set twice"
// must end absent, not at "one".
TEST(EnvGuard, RestoresEarlierValueOrAbsence) {
  struct Case {
    const char* label;
    std::optional<std::string> before;
    std::vector<std::optional<std::string>> changes;  // applied in turn inside the scope
  };
  const Case cases[] = {
      {"absent, set", std::nullopt, {"inside"}},
      {"absent, set twice", std::nullopt, {"one", "two"}},
      {"absent, unset", std::nullopt, {std::nullopt}},
      {"present, set", "outside", {"inside"}},
      {"present, unset", "outside", {std::nullopt}},
      {"present, unset then set", "outside", {std::nullopt, "again"}},
      {"present empty, set", "", {"inside"}},
      {"absent, set empty", std::nullopt, {""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Set directly, not through a guard, so that this state is what the guard finds and has to
    // restore.
    if (c.before) setenv(kVar, c.before->c_str(), 1); else unsetenv(kVar);
    {
      EnvGuard guard;
      for (const auto& value : c.changes) {
        guard.set(kVar, value);
        EXPECT_EQ(env(kVar), value);
      }
    }
    EXPECT_EQ(env(kVar), c.before);
  }
  unsetenv(kVar);
}

// Interleaves two variables in one guard: A goes from a0 to a1 to absent, B from absent to b1 to
// b2. Each must return to its own starting state.
TEST(EnvGuard, RestoresSeveralVariablesInReverse) {
  setenv("NT_TESTKIT_A", "a0", 1);
  unsetenv("NT_TESTKIT_B");
  {
    EnvGuard guard("NT_TESTKIT_A", "a1");
    guard.set("NT_TESTKIT_B", "b1");
    guard.unset("NT_TESTKIT_A");
    guard.set("NT_TESTKIT_B", "b2");
    EXPECT_EQ(env("NT_TESTKIT_A"), std::nullopt);
    EXPECT_EQ(env("NT_TESTKIT_B"), "b2");
  }
  EXPECT_EQ(env("NT_TESTKIT_A"), "a0");
  EXPECT_EQ(env("NT_TESTKIT_B"), std::nullopt);
  unsetenv("NT_TESTKIT_A");
}

// A function of its own because a fatal assertion returns from the function it is in. That return
// destroys faults and then guard, which is the cleanup under test.
void fail_inside_guard() {
  EnvGuard guard(kVar, "leaked?");
  ScopedFaults faults("Alpha=5");
  ASSERT_EQ(1, 2) << "planned failure";
}

TEST(EnvGuard, FatalAssertionLeavesNothingBehind) {
  unsetenv(kVar);
  unsetenv("NT_FAULTS");
  // The rules are re-read only on request, so a plain unsetenv needs this call to take effect.
  nt::reset_faults();
  EXPECT_FATAL_FAILURE(fail_inside_guard(), "planned failure");
  EXPECT_EQ(env(kVar), std::nullopt);
  EXPECT_EQ(env("NT_FAULTS"), std::nullopt);
  EXPECT_EQ(nt::injected_fault("Alpha"), std::nullopt);
}

TEST(ScopedFaults, CountersFollowTheScope) {
  unsetenv("NT_FAULTS");
  nt::reset_faults();
  {
    ScopedFaults outer("Alpha#2=5");
    // With "#2" the rule applies to the second call: the first gives nothing, the second gives 5.
    EXPECT_EQ(nt::injected_fault("Alpha"), std::nullopt);
    EXPECT_EQ(nt::injected_fault("Alpha"), 5u);
    {
      ScopedFaults inner("Beta=6");
      // The inner rules replace the outer ones rather than adding to them, so Alpha has no fault
      // here.
      EXPECT_EQ(nt::injected_fault("Alpha"), std::nullopt);
      EXPECT_EQ(nt::injected_fault("Beta"), 6u);
    }
    // The outer rules are back, counted afresh from the first call.
    EXPECT_EQ(env("NT_FAULTS"), "Alpha#2=5");
    EXPECT_EQ(nt::injected_fault("Beta"), std::nullopt);
    // Alpha's count starts again at one, so the fault comes on the second call once more; the Beta
    // query above does not count towards it.
    EXPECT_EQ(nt::injected_fault("Alpha"), std::nullopt);
    EXPECT_EQ(nt::injected_fault("Alpha"), 5u);
    outer.clear();
    EXPECT_EQ(nt::injected_fault("Alpha"), std::nullopt);
    outer.set("Gamma=7");
    EXPECT_EQ(nt::injected_fault("Gamma"), 7u);
  }
  EXPECT_EQ(env("NT_FAULTS"), std::nullopt);
  EXPECT_EQ(nt::injected_fault("Gamma"), std::nullopt);
}

// The canary buffer finds a write past the reported size, also of a zero byte.
TEST(CanaryBuffer, FindsAWritePastTheReportedSize) {
  nt::test::CanaryBuffer buffer(8);
  EXPECT_TRUE(buffer.untouched_past(0));
  std::memcpy(buffer.data(), "abc", 4);  // three characters and a terminator
  EXPECT_EQ(buffer.text(3), "abc");
  // Bytes 0 to 3 were written, so a reported size of 4 passes, while 3 leaves the terminator at
  // index 3 outside and fails.
  EXPECT_TRUE(buffer.untouched_past(4));
  EXPECT_FALSE(buffer.untouched_past(3));
  // A zero in the last byte, away from the text, must also be found.
  buffer.data()[7] = 0;
  EXPECT_FALSE(buffer.untouched_past(4));
}

}  // namespace
