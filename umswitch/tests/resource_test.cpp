// umswitch's version resource, read through the version functions from a
// program that carries umswitch.rc.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "last_error.h"
#include "windows.h"

namespace {

// Opens the running test executable by its own path, so the strings checked are those linked into
// this very program, then probes the string table on both sides of its last id.
TEST(UmswitchResources, VersionResource) {
  char path[MAX_PATH];
  ASSERT_GT(GetModuleFileNameA(nullptr, path, MAX_PATH), 0u);
  DWORD handle = 0;
  DWORD size = GetFileVersionInfoSizeA(path, &handle);
  ASSERT_GT(size, 0u);
  std::vector<char> block(size);
  ASSERT_TRUE(GetFileVersionInfoA(path, 0, size, block.data()));
  struct Case {
    const char* name;
    const char* value;
  } cases[] = {
      {"FileDescription", "Allow Long Server Names in UsrMgr"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LPVOID value = nullptr;
    UINT length = 0;
    // The block name is language 0x0409 (US English) followed by code page 0x04B0 (1200, Unicode);
    // a query naming any other pair would miss these strings.
    std::string query = std::string("\\StringFileInfo\\040904B0\\") + c.name;
    // On success value points into block, so block has to outlive the comparison.
    ASSERT_TRUE(VerQueryValueA(block.data(), query.c_str(), &value, &length));
    EXPECT_STREQ(static_cast<const char*>(value), c.value);
  }
  WCHAR text[256];
  nt::test::arm_last_error();
  EXPECT_EQ(LoadStringW(nullptr, 110, text, 256), 0);  // the table ends at 109
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_NAME_NOT_FOUND));
  EXPECT_GT(LoadStringW(nullptr, 109, text, 256), 0);
}

}  // namespace
