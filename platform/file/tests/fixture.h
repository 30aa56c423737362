// A fresh machine per test, made the current machine of this test process.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/faults.h"
#include "env.h"
#include "testkit.h"
#include "windows.h"

namespace nt::test {

class MachineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    env.set("NT_ROOT", m.root().string());
    env.set("NT_NETWORK", m.network().string());
    env.unset("NT_FAULTS");
    ASSERT_TRUE(SetCurrentDirectoryA("C:\\"));
  }
  void TearDown() override {
    if (chdir("/") != 0) ADD_FAILURE() << "chdir /";
  }

  std::string host(const char* windows_path) const { return m.host(windows_path).string(); }
  void put(const char* windows_path, std::string_view data) const { write_file(m.host(windows_path), data); }
  std::string get(const char* windows_path) const { return read_file(m.host(windows_path)); }
  bool exists(const char* windows_path) const { return std::filesystem::exists(m.host(windows_path)); }

  // Writes a whole file through the Win32 calls.
  static bool write_all(const char* path, std::string_view data, DWORD disposition = CREATE_ALWAYS) {
    HANDLE h = CreateFileA(path, GENERIC_WRITE, 0, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    BOOL ok = WriteFile(h, data.data(), static_cast<DWORD>(data.size()), &written, nullptr);
    CloseHandle(h);
    return ok && written == data.size();
  }

  Machine m;
  EnvGuard env;  // what the test set is undone when the fixture goes
};

}  // namespace nt::test
