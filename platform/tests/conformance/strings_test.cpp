// lstrcmpA and lstrcatA.
#include "conformance.h"

namespace {

// lstrcmpA promises only the sign of its result, so the tests compare -1, 0 or 1 and not the
// number itself.
int sign(int v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); }

TEST(Strings, LstrcmpAOrdersAsWordSort) {
  // Letters are compared before case: "a" precedes "B" although its byte is larger. Case only
  // breaks a tie, lower case first, so "apple" precedes "Apple".
  struct Row {
    const char* a;
    const char* b;
    int order;
  } rows[] = {
      {"abc", "abc", 0},   {"abc", "abd", -1}, {"abd", "abc", 1},  {"a", "B", -1},   {"B", "a", 1},
      {"a", "A", -1},      {"A", "a", 1},      {"abc", "abcd", -1}, {"", "a", -1},    {"", "", 0},
      {"Zebra", "apple", 1}, {"apple", "Apple", -1}, {"1", "a", -1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.a) + " vs " + row.b);
    EXPECT_EQ(sign(lstrcmpA(row.a, row.b)), row.order);
  }
  // A null pointer sorts before a string and equals another null.
  EXPECT_EQ(sign(lstrcmpA(nullptr, "a")), -1);
  EXPECT_EQ(sign(lstrcmpA("a", nullptr)), 1);
  EXPECT_EQ(lstrcmpA(nullptr, nullptr), 0);
}

TEST(Strings, LstrcatAAppendsWithItsTerminator) {
  conformance::Canary<char, 16> buf;
  // Three bytes include the NUL, which lstrcatA needs to find where to append.
  std::memcpy(buf.get(), "ab", 3);
  EXPECT_EQ(lstrcatA(buf, "cde"), buf.get());
  EXPECT_EQ(buf.text(6), std::string("abcde\0", 6));
  EXPECT_TRUE(buf.untouched_from(6));
  EXPECT_EQ(lstrcatA(buf, ""), buf.get());
  EXPECT_EQ(buf.text(6), std::string("abcde\0", 6));
}

}  // namespace
