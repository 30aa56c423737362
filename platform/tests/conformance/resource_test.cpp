// LoadString and VerQueryValue on the tables' own resources (conformance.rc).
#include "conformance.h"
#include "conformance_res.h"

#include <vector>

namespace {

using conformance::Canary;
using conformance::kSentinel;
using conformance::sentinel;

TEST(Resources, LoadStringA) {
  // A null name gives the module of the running program, which holds the string table.
  HINSTANCE self = GetModuleHandleA(nullptr);
  // The size counts the NUL and the result does not: with a size of 6, "First string" is cut to
  // five characters and the call returns 5. String ids have 16 bits, so 0x10000 | id must find the
  // same string as id.
  struct Row {
    const char* what;
    UINT id;
    int size;
    int result;
    const char* text;  // nullptr: nothing written
  } rows[] = {
      {"whole", IDS_CONF_FIRST, 64, 12, "First string"},
      {"cut to the buffer", IDS_CONF_FIRST, 6, 5, "First"},
      {"one byte: only the NUL", IDS_CONF_SECOND, 1, 0, ""},
      {"last of its block", IDS_CONF_BLOCK_END, 64, 12, "End of block"},
      {"the high word of the id is ignored", 0x10000u | IDS_CONF_SECOND, 64, 6, "Second"},
      {"the high word again", 0xABCD0000u | IDS_CONF_FIRST, 64, 12, "First string"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Canary<char, 64> buf;
    sentinel();
    EXPECT_EQ(LoadStringA(self, row.id, buf, row.size), row.result);
    // A std::string made from row.text stops before the NUL, so one is appended to compare the
    // terminator too.
    EXPECT_EQ(buf.text(static_cast<size_t>(row.result) + 1), std::string(row.text) + std::string(1, '\0'));
    EXPECT_TRUE(buf.untouched_from(static_cast<size_t>(row.result) + 1));
  }
  // A missing string: 0, and the buffer holds an empty string.
  Canary<char, 8> none;
  EXPECT_EQ(LoadStringA(self, 4000, none, none.size()), 0);
  EXPECT_EQ(none.data[0], '\0');
}

// Loads the program's own version block afresh for each test. VerQueryValueA returns pointers into
// this block, so they are valid only while the vector is neither resized nor destroyed, and they
// are not freed.
class Version : public testing::Test {
 protected:
  void SetUp() override {
    char path[MAX_PATH];
    ASSERT_GT(GetModuleFileNameA(nullptr, path, MAX_PATH), 0u);
    DWORD handle = 0;
    DWORD size = GetFileVersionInfoSizeA(path, &handle);
    ASSERT_GT(size, 0u);
    block.resize(size);
    ASSERT_TRUE(GetFileVersionInfoA(path, 0, size, block.data()));
  }
  std::vector<char> block;
};

TEST_F(Version, ValuesAndTheirLengths) {
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueA(block.data(), "\\", reinterpret_cast<LPVOID*>(&fixed), &length));
  // The length is in bytes for binary values. For text it counts characters with the NUL, so
  // "conformance" gives 11 + 1 = 12 below.
  EXPECT_EQ(length, sizeof(VS_FIXEDFILEINFO));
  EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
  // The low half of the version holds its third part in the high word and its fourth in the low
  // word.
  EXPECT_EQ(fixed->dwFileVersionLS, (1381u << 16) | 7u);
  char* text = nullptr;
  length = 0;
  ASSERT_TRUE(VerQueryValueA(block.data(), "\\StringFileInfo\\040904B0\\InternalName",
                             reinterpret_cast<LPVOID*>(&text), &length));
  EXPECT_STREQ(text, "conformance");
  EXPECT_EQ(length, 12u);
  DWORD* translation = nullptr;
  ASSERT_TRUE(VerQueryValueA(block.data(), "\\VarFileInfo\\Translation", reinterpret_cast<LPVOID*>(&translation),
                             &length));
  EXPECT_EQ(length, 4u);
  // The language word 0x0409 comes first in memory, then the code page 0x04B0. Read as one
  // little-endian DWORD the order turns round, while the path above spells language first.
  EXPECT_EQ(*translation, 0x04B00409u);
}

TEST_F(Version, BlocksWithoutAValueHaveLengthZero) {
  for (const char* block_name : {"\\StringFileInfo", "\\StringFileInfo\\040904B0", "\\VarFileInfo"}) {
    SCOPED_TRACE(block_name);
    LPVOID value = nullptr;
    UINT length = 99;
    // These nodes exist and only hold others, so the call succeeds with length 0. A name that does
    // not exist also gives 0 but returns FALSE, so the length alone can't tell the two apart.
    EXPECT_TRUE(VerQueryValueA(block.data(), block_name, &value, &length));
    EXPECT_EQ(length, 0u);
  }
}

TEST_F(Version, AMissingValueSetsTheLengthToZero) {
  LPVOID value = nullptr;
  UINT length = 99;
  EXPECT_FALSE(VerQueryValueA(block.data(), "\\StringFileInfo\\040904B0\\CompanyName", &value, &length));
  EXPECT_EQ(length, 0u);
}

}  // namespace
