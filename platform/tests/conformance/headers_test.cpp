// Code written against the SDK's headers compiles here and means the same:
// initialisers, unions and the sizes of the records programs write to disk.
#include "conformance.h"

namespace {

TEST(Headers, SidAuthoritiesAreBareInitialisers) {
  // The SDK's form: the macro is the brace list of the six bytes.
  SID_IDENTIFIER_AUTHORITY world = SECURITY_WORLD_SID_AUTHORITY;
  SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
  BYTE auth[6] = SECURITY_WORLD_SID_AUTHORITY;
  const BYTE expect_world[6] = {0, 0, 0, 0, 0, 1};
  const BYTE expect_nt[6] = {0, 0, 0, 0, 0, 5};
  EXPECT_EQ(0, std::memcmp(world.Value, expect_world, 6));
  EXPECT_EQ(0, std::memcmp(nt.Value, expect_nt, 6));
  EXPECT_EQ(0, std::memcmp(auth, expect_world, 6));
  // The authority builds the Everyone SID (S-1-1-0).
  PSID everyone = nullptr;
  ASSERT_TRUE(AllocateAndInitializeSid(&world, 1, SECURITY_WORLD_RID, 0, 0, 0, 0, 0, 0, 0, &everyone));
  EXPECT_EQ(GetLengthSid(everyone), 12u);
  const BYTE s_1_1_0[12] = {1, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0};
  EXPECT_EQ(0, std::memcmp(everyone, s_1_1_0, 12));
  FreeSid(everyone);
}

TEST(Headers, LargeIntegersHaveTheirAnonymousHalves) {
  LARGE_INTEGER li;
  li.QuadPart = -2;  // 0xFFFFFFFF'FFFFFFFE
  EXPECT_EQ(li.LowPart, 0xFFFFFFFEu);
  EXPECT_EQ(li.HighPart, -1);
  EXPECT_EQ(li.u.LowPart, li.LowPart);
  li.LowPart = 5;
  li.HighPart = 1;
  EXPECT_EQ(li.QuadPart, 0x100000005LL);

  ULARGE_INTEGER ul;
  ul.QuadPart = 0x123456789ULL;
  EXPECT_EQ(ul.LowPart, 0x23456789u);
  EXPECT_EQ(ul.HighPart, 1u);
  EXPECT_EQ(ul.u.HighPart, 1u);
  EXPECT_EQ(sizeof(LARGE_INTEGER), 8u);
  EXPECT_EQ(sizeof(ULARGE_INTEGER), 8u);
}

TEST(Headers, RecordSizesAreTheSdks) {
  EXPECT_EQ(sizeof(FILETIME), 8u);
  EXPECT_EQ(sizeof(SYSTEMTIME), 16u);
  EXPECT_EQ(sizeof(OSVERSIONINFOA), 148u);
  EXPECT_EQ(sizeof(OSVERSIONINFOW), 276u);
  EXPECT_EQ(sizeof(WIN32_FIND_DATAA), 320u);
  EXPECT_EQ(sizeof(SID_IDENTIFIER_AUTHORITY), 6u);
}

}  // namespace
