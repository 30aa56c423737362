// WinStationEnumerateA: 44-byte entries with the name at byte 4, the index
// and counts updated, ERROR_MORE_DATA and ERROR_NO_MORE_ITEMS.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/faults.h"
#include "registry/internal.h"
#include "sessapi.h"
#include "env.h"
#include "testkit.h"
#include "windows.h"
#include "last_error.h"

namespace {

// Tests the batched listing of WinStations against a test machine whose root is handed over in
// NT_ROOT. The table-driven test runs sequences of calls that share one running index, so what a
// call should return depends on the calls before it in its row. The other two tests first change
// the registry key named here, then check which subkeys are listed and how an absent key, a null
// count and an injected fault are reported.
constexpr const char* kKey = "System\\CurrentControlSet\\Control\\Veltra\\WinStations";

class Enumerate : public ::testing::Test {
 protected:
  void SetUp() override { env.set("NT_ROOT", m.root().string()); }
  static std::string name_at(const std::vector<unsigned char>& buffer, size_t i) {
    return reinterpret_cast<const char*>(buffer.data() + i * 44 + 4);
  }
  // Members are destroyed in reverse order, so env restores the environment before the machine it
  // points to goes away.
  nt::test::Machine m;
  nt::test::EnvGuard env;  // what the test set is undone when the fixture goes
};

TEST_F(Enumerate, HandsOutTheWinStationsInBatches) {
  struct Call {
    ULONG count_in, bytes_in;
    BOOLEAN ok;
    DWORD error;
    ULONG count_out, bytes_out, index_out;
    std::vector<std::string> names;
  };
  // With three stations, a 50-byte buffer holds 50 / 44 = 1 entry and a 100-byte one holds 2. At
  // 43 bytes nothing fits and the size needed comes back: 3 * 44 = 132 when ten are asked for, 2 *
  // 44 = 88 when two are.
  struct Row {
    const char* what;
    std::vector<Call> calls;
  } rows[] = {
      {"all at once", {{10, 440, TRUE, 0, 3, 132, 3, {"Console", "TCP#1", "TCP#2"}}, {3, 132, FALSE, ERROR_NO_MORE_ITEMS, 3, 132, 3, {}}}},
      {"two at a time", {{2, 440, TRUE, 0, 2, 88, 2, {"Console", "TCP#1"}}, {2, 88, TRUE, 0, 1, 44, 3, {"TCP#2"}}}},
      {"the buffer limits", {{10, 50, TRUE, 0, 1, 44, 1, {"Console"}}, {10, 100, TRUE, 0, 2, 88, 3, {"TCP#1", "TCP#2"}}}},
      {"too small for one", {{10, 43, FALSE, ERROR_MORE_DATA, 10, 132, 0, {}}, {2, 43, FALSE, ERROR_MORE_DATA, 2, 88, 0, {}}}},
      {"as many as fit", {{0xFFFFFFFF, 440, TRUE, 0, 3, 132, 3, {"Console", "TCP#1", "TCP#2"}}}},
      {"none wanted", {{0, 440, FALSE, ERROR_INVALID_PARAMETER, 0, 440, 0, {}}}},
  };
  for (const Row& row : rows) {
    ULONG index = 0;
    for (const Call& c : row.calls) {
      // The vector has 440 bytes whatever size the call is told, so buffer[bytes] below stays in
      // range: the largest size expected is 132.
      std::vector<unsigned char> buffer(440, 0xCC);
      ULONG count = c.count_in, bytes = c.bytes_in;
      nt::test::arm_last_error();
      BOOLEAN ok = WinStationEnumerateA(&count, buffer.data(), &bytes, &index);
      EXPECT_EQ(ok, c.ok) << row.what;
      if (!ok) {
        EXPECT_EQ(GetLastError(), c.error) << row.what;
      }
      EXPECT_EQ(count, c.count_out) << row.what;
      EXPECT_EQ(bytes, c.bytes_out) << row.what;
      EXPECT_EQ(index, c.index_out) << row.what;
      for (size_t i = 0; i < c.names.size(); ++i) EXPECT_EQ(name_at(buffer, i), c.names[i]) << row.what;
      if (ok) {
        EXPECT_EQ(buffer[bytes], 0xCC) << row.what << ": nothing written past the entries";
      }
    }
  }
}

TEST_F(Enumerate, OnlyWinStationNamesOfTheRightLength) {
  // The 33-character name must be left out and the 32-character one kept, which gives 3 + 1 = 4
  // entries with the new one last.
  nt::registry::create_key(std::string(kKey) + "\\" + std::string(33, 'X'));
  nt::registry::create_key(std::string(kKey) + "\\" + std::string(32, 'Y'));
  std::vector<unsigned char> buffer(440);
  ULONG count = 10, bytes = 440, index = 0;
  ASSERT_TRUE(WinStationEnumerateA(&count, buffer.data(), &bytes, &index));
  ASSERT_EQ(count, 4u);
  EXPECT_EQ(name_at(buffer, 3), std::string(32, 'Y'));
}

TEST_F(Enumerate, MissingKeyIsAnEmptyEnumeration) {
  nt::registry::delete_tree(kKey);
  std::vector<unsigned char> buffer(440);
  ULONG count = 10, bytes = 440, index = 0;
  nt::test::arm_last_error();
  EXPECT_FALSE(WinStationEnumerateA(&count, buffer.data(), &bytes, &index));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_ITEMS));
  nt::test::arm_last_error();
  EXPECT_FALSE(WinStationEnumerateA(nullptr, buffer.data(), &bytes, &index));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  // The fault stays set until the fixture goes, so this case has to come after the ordinary
  // failures.
  env.set("NT_FAULTS", "WinStationEnumerateA=1722");
  nt::test::arm_last_error();
  EXPECT_FALSE(WinStationEnumerateA(&count, buffer.data(), &bytes, &index));
  EXPECT_EQ(GetLastError(), 1722u);
}

}  // namespace
