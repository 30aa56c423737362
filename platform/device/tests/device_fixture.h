// A bare machine for device tests: a dosdevices folder and a registry store,
// with NT_ROOT pointing at it for the duration of the test.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/faults.h"
#include "core/settings.h"
#include "registry/internal.h"
#include "env.h"
#include "testkit.h"

namespace nt::device::test {

class DeviceMachine : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = dir_.path() / "BOX";
    std::filesystem::create_directories(root_ / "dosdevices");
    std::filesystem::create_directories(root_ / "drive_c");
    std::filesystem::create_symlink("../drive_c", root_ / "dosdevices" / "c:");
    env_.set("NT_ROOT", root_.string());
    env_.unset("NT_FAULTS");
    ASSERT_TRUE(nt::registry::create_store(root_));
  }
  std::filesystem::path link(const std::string& name, const std::filesystem::path& target) {
    std::filesystem::path l = root_ / "dosdevices" / name;
    std::filesystem::remove(l);
    std::filesystem::create_symlink(target, l);
    return l;
  }
  // A sparse disk image partitioned by sfdisk with the given script.
  std::filesystem::path make_disk(const std::string& name, const std::string& script, uint64_t megabytes = 64) {
    std::filesystem::path image = dir_.path() / name;
    { std::ofstream(image).close(); }
    std::filesystem::resize_file(image, megabytes << 20);
    nt::test::RunOptions o;
    o.input = script;
    nt::test::RunResult r = nt::test::run({"/sbin/sfdisk", "--no-reread", "--no-tell-kernel", "-q", image.string()}, o);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    return image;
  }
  nt::test::TempDir dir_;
  std::filesystem::path root_;
  nt::test::EnvGuard env_;  // what the test set is undone when the fixture goes
};

}  // namespace nt::device::test
