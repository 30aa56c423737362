// The Linux side of the conformance tables: before the first test, a fresh
// machine from `ntsys init` in a temporary directory becomes this process's
// machine (NT_ROOT, NT_NETWORK), so the tables meet a machine as a program
// does, and nothing they write outlives the run. The Windows build has no such
// file: there the tables run on the Windows (or Wine) installation itself.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "testkit.h"

namespace {

class PlatformMachine : public testing::Environment {
 public:
  void SetUp() override {
    machine_ = std::make_unique<nt::test::Machine>();
    setenv("NT_ROOT", machine_->root().c_str(), 1);
    setenv("NT_NETWORK", machine_->network().c_str(), 1);
    unsetenv("NT_TOKEN");
    unsetenv("NT_FAULTS");
  }
  void TearDown() override { machine_.reset(); }

 private:
  std::unique_ptr<nt::test::Machine> machine_;
};

[[maybe_unused]] testing::Environment* const kMachine = testing::AddGlobalTestEnvironment(new PlatformMachine);

}  // namespace
