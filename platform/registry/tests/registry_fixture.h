// A scratch network with a machine "LOCALBOX" (NT_ROOT) and "SRV2", each with
// a fresh registry store, for tests that call the Reg* API in this process.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/faults.h"
#include "registry/internal.h"
#include "env.h"
#include "testkit.h"
#include "windows.h"
#include "winreg.h"

namespace regtest {

inline std::filesystem::path make_machine(const std::filesystem::path& dir, const std::string& computer) {
  std::filesystem::create_directories(dir / "dosdevices");
  EXPECT_TRUE(nt::registry::create_store(dir));
  EXPECT_TRUE(nt::registry::set_string("SYSTEM\\CurrentControlSet\\Control\\ComputerName\\ComputerName",
                                       "ComputerName", computer, 1, dir));
  return dir;
}

class RegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    local = make_machine(net.path() / "LOCALBOX", "LOCALBOX");
    remote = make_machine(net.path() / "SRV2", "SRV2");
    env.set("NT_ROOT", local.string());
    env.set("NT_NETWORK", net.path().string());
    env.unset("NT_TOKEN");
    env.unset("NT_FAULTS");
  }

  // Creates (or opens) a key below HKLM with full access.
  HKEY create(const char* path, DWORD options = REG_OPTION_NON_VOLATILE, DWORD* disposition = nullptr) {
    HKEY key = nullptr;
    LONG rc = RegCreateKeyExA(HKEY_LOCAL_MACHINE, path, 0, nullptr, options, KEY_ALL_ACCESS, nullptr, &key, disposition);
    EXPECT_EQ(rc, ERROR_SUCCESS) << path;
    return key;
  }

  nt::test::TempDir net;
  std::filesystem::path local, remote;
  nt::test::EnvGuard env;  // what the test set is undone when the fixture goes
};

// Closes a key at the end of a scope.
struct KeyGuard {
  HKEY key;
  ~KeyGuard() {
    if (key) RegCloseKey(key);
  }
};

}  // namespace regtest
