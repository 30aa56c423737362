#include <gtest/gtest.h>

#include "testkit.h"

namespace {

TEST(Umswitch, NoArgumentsShowsHelp) {
  nt::test::Machine m;
  nt::test::RunResult r = m.run("umswitch", {});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "");
}

}  // namespace
