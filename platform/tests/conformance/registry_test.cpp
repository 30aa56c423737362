// The registry calls as Windows answers them: string data through the 8-bit
// calls, sizes of missing values, paths with outer backslashes, handles on
// failure, the predefined keys, RegQueryInfoKey's sizes, and the older
// companion calls (RegSetValue, RegQueryValue, RegCreateKey, RegOpenKey).
#include "conformance.h"

namespace {

using conformance::Canary;

// SetUp creates this key below HKEY_CURRENT_USER and TearDown deletes it.
// PredefinedKeyWidenedFromThirtyTwoBits also opens it by this path from a root handle.
constexpr const char* kTestKey = "Software\\ConformanceTables";

// Gives each test a key of its own, open with full access in key. Values need no cleanup because
// they go with the key. A subkey that a new test creates must be added to TearDown's list, since
// RegDeleteKeyA on NT refuses a key that still has subkeys and kTestKey would then survive into
// the next test.
class Registry : public testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp keeps the test body from running, which is why the tests use key
    // without checking it.
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, kTestKey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                              nullptr, &key, nullptr),
              ERROR_SUCCESS);
  }
  void TearDown() override {
    // Children stand before their parents, "Sub\\Deeper" before "Sub", because a parent can only
    // go once it is empty. The results are ignored: a test creates some of these keys at most, so
    // the other deletions find nothing.
    for (const char* sub : {"Sub\\Deeper", "Sub", "Classy", "Old\\Deeper", "Old", "Wide"}) RegDeleteKeyA(key, sub);
    RegCloseKey(key);
    RegDeleteKeyA(HKEY_CURRENT_USER, kTestKey);
  }
  // Stores exactly size bytes, so for REG_SZ the caller decides whether the NUL is counted. The
  // assertion returns from this helper only; the calling test carries on after a failure.
  void set_bytes(const char* name, DWORD type, const void* data, DWORD size) {
    ASSERT_EQ(RegSetValueExA(key, name, 0, type, static_cast<const BYTE*>(data), size), ERROR_SUCCESS) << name;
  }
  HKEY key = nullptr;
};

// Bytes given to RegSetValueExA with something other than a NUL after them:
// Windows' 8-bit call also stores a terminator that the caller left out of
// cbData when one follows the data in memory, which the platform does not
// (programs here store strings of exactly their length), so the rows never
// depend on it.
struct Unterminated {
  // With "abcX" and a size of 3, the byte after the data is 'X', so no NUL lies where the call
  // could find one.
  char bytes[8];
};

// One stored string and one query of it. The field size is what the call reports and out_size is
// what it really writes. They differ when a terminator is added: three stored bytes read into ten
// give size 3 but out_size 4.
struct StringQuery {
  const char* what;
  Unterminated stored;  // through RegSetValueExA
  DWORD stored_size;    // bytes given to RegSetValueExA
  DWORD buffer;        // *lpcbData given
  LONG rc;
  DWORD size;          // *lpcbData after
  const char* out;     // bytes written (rc == ERROR_SUCCESS)
  DWORD out_size;      // how many of them, the rest still canary
};

TEST_F(Registry, QueryValueExAStringsAndTheirTerminator) {
  // In the third row "abc" fills bytes 0 to 2 and the added NUL goes to byte 3, yet the reported
  // size stays 3. In the fourth row the buffer ends after byte 2, so the call still succeeds but
  // the text comes back unterminated. A caller therefore can't take success as proof of a
  // terminator.
  const StringQuery rows[] = {
      {"stored with its NUL, exact buffer", {"abc"}, 4, 4, ERROR_SUCCESS, 4, "abc", 4},
      {"stored with its NUL, roomy buffer", {"abc"}, 4, 10, ERROR_SUCCESS, 4, "abc", 4},
      {"stored without NUL, room for one: added, not counted", {"abcX"}, 3, 10, ERROR_SUCCESS, 3, "abc", 4},
      {"stored without NUL, exact buffer: none added", {"abcX"}, 3, 3, ERROR_SUCCESS, 3, "abc", 3},
      {"buffer one short", {"abc"}, 4, 3, ERROR_MORE_DATA, 4, "", 0},
  };
  for (const StringQuery& row : rows) {
    SCOPED_TRACE(row.what);
    set_bytes("s", REG_SZ, row.stored.bytes, row.stored_size);
    Canary<BYTE, 16> buf;
    // 0xAAAA is not REG_SZ, so the type check below passes only if the call stored the type. That
    // check also runs for the ERROR_MORE_DATA row, where type and needed size must arrive although
    // the data does not fit.
    DWORD type = 0xAAAA, size = row.buffer;
    EXPECT_EQ(RegQueryValueExA(key, "s", nullptr, &type, buf, &size), row.rc);
    EXPECT_EQ(size, row.size);
    EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
    // When the buffer is too small its contents are not checked; only the return code, size and
    // type count.
    if (row.rc == ERROR_SUCCESS) {
      EXPECT_EQ(0, std::memcmp(buf.get(), row.out, row.out_size));
      EXPECT_TRUE(buf.untouched_from(row.out_size));
    }
  }
}

TEST_F(Registry, EnumValueAAddsTheTerminatorToo) {
  Unterminated xyz{"xyzX"};
  set_bytes("s", REG_SZ, xyz.bytes, 3);
  Canary<char, 8> name;
  Canary<BYTE, 8> data;
  // Both lengths go in as capacities and come out as lengths. The name's length comes back without
  // its NUL, so "s" gives 1, and the data's size is the stored 3 bytes.
  DWORD name_len = name.size(), type = 0, size = data.size();
  EXPECT_EQ(RegEnumValueA(key, 0, name, &name_len, nullptr, &type, data, &size), ERROR_SUCCESS);
  EXPECT_EQ(name_len, 1u);
  EXPECT_EQ(name.text(2), std::string("s\0", 2));
  EXPECT_EQ(size, 3u);
  // Comparing four bytes takes in the literal's own NUL, which proves the terminator was added
  // although size says 3.
  EXPECT_EQ(0, std::memcmp(data.get(), "xyz", 4));
  EXPECT_TRUE(data.untouched_from(4));
}

TEST_F(Registry, MissingValueWithoutBufferSetsTheSizeToZero) {
  // The size starts at a nonzero number so that the 0 must come from the call. It is set to 1234
  // again before the wide call for the same reason.
  DWORD size = 1234, type = 77;
  EXPECT_EQ(RegQueryValueExA(key, "missing", nullptr, &type, nullptr, &size), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(size, 0u);
  // Spelled out one character at a time, so the array does not depend on wchar_t having the width
  // of WCHAR.
  WCHAR name[] = {'m', 'i', 's', 's', 0};
  size = 1234;
  EXPECT_EQ(RegQueryValueExW(key, name, nullptr, nullptr, nullptr, &size), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(size, 0u);
}

TEST_F(Registry, TypeAndSizeMayShareOneVariable) {
  DWORD value = 0x01020304;
  set_bytes("dw", REG_DWORD, &value, 4);
  // Goes in as the buffer's size, 4. REG_DWORD is 4 too and so is the size of the value, so the
  // variable ends as 4 whichever of the two results is stored last.
  DWORD both = 4;
  Canary<BYTE, 8> buf;
  EXPECT_EQ(RegQueryValueExA(key, "dw", nullptr, &both, buf, &both), ERROR_SUCCESS);
  EXPECT_EQ(0, std::memcmp(buf.get(), &value, 4));
  EXPECT_TRUE(buf.untouched_from(4));
}

TEST_F(Registry, OuterBackslashesOfASubkeyPath) {
  HKEY sub = nullptr;
  // Creating the deeper key also creates the missing "Sub" above it. The handle is closed at once
  // because only the key's existence matters here.
  ASSERT_EQ(RegCreateKeyExA(key, "Sub\\Deeper", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &sub, nullptr), ERROR_SUCCESS);
  RegCloseKey(sub);
  struct Row {
    const char* path;
    LONG rc;
  } rows[] = {
      {"Sub\\Deeper", ERROR_SUCCESS},
      {"Sub\\Deeper\\", ERROR_SUCCESS},
      {"Sub\\Nothing", ERROR_FILE_NOT_FOUND},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.path);
    HKEY out = reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x1234));
    EXPECT_EQ(RegOpenKeyExA(key, row.path, 0, KEY_READ, &out), row.rc);
    // Only a successful open yields a handle to close. What a failed open leaves in out is checked
    // in FailedOpenSetsTheResultToNull.
    if (row.rc == ERROR_SUCCESS) {
      EXPECT_NE(out, nullptr);
      RegCloseKey(out);
    }
  }
}

TEST_F(Registry, LeadingBackslashIsABadPath) {
  HKEY sub = nullptr;
  // "Sub" has to exist, so that the error below comes from the form of the path. Otherwise a
  // missing key would be an equally good reason to fail.
  ASSERT_EQ(RegCreateKeyExA(key, "Sub", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &sub, nullptr), ERROR_SUCCESS);
  RegCloseKey(sub);
  HKEY out = reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x1234));
  EXPECT_EQ(RegOpenKeyExA(key, "\\Sub", 0, KEY_READ, &out), ERROR_BAD_PATHNAME);
  EXPECT_EQ(out, nullptr);
}

TEST_F(Registry, FailedOpenSetsTheResultToNull) {
  // Starts as a non-null junk value, so a null afterwards can only have been stored by the failing
  // call. It is set again before RegOpenKeyA, since the first call has already cleared it.
  HKEY out = reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x1234));
  EXPECT_EQ(RegOpenKeyExA(key, "Nowhere", 0, KEY_READ, &out), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(out, nullptr);
  out = reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x1234));
  EXPECT_EQ(RegOpenKeyA(key, "Nowhere", &out), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(out, nullptr);
}

TEST_F(Registry, EmptyOrNullSubkeyOpensAnotherHandleOfTheSameKey) {
  DWORD value = 7;
  // A value written through key and read back through out shows that both handles reach the same
  // key.
  set_bytes("here", REG_DWORD, &value, 4);
  // The cast gives both list elements the type const char*; a bare nullptr has its own type and
  // the list's type could not be deduced.
  for (const char* sub : {static_cast<const char*>(nullptr), ""}) {
    SCOPED_TRACE(sub ? "empty" : "NULL");
    HKEY out = nullptr;
    ASSERT_EQ(RegOpenKeyExA(key, sub, 0, KEY_READ, &out), ERROR_SUCCESS);
    DWORD got = 0, size = 4;
    EXPECT_EQ(RegQueryValueExA(out, "here", nullptr, nullptr, reinterpret_cast<BYTE*>(&got), &size), ERROR_SUCCESS);
    EXPECT_EQ(got, 7u);
    // Closing out when it equals key would take the handle away from the next round and from
    // TearDown.
    if (out != key) RegCloseKey(out);
  }
  // RegOpenKey with an empty subkey gives the key itself.
  HKEY same = nullptr;
  EXPECT_EQ(RegOpenKeyA(key, "", &same), ERROR_SUCCESS);
  // This is the fixture's own handle and not a new one, so it is not closed here; TearDown closes
  // it.
  EXPECT_EQ(same, key);
}

TEST_F(Registry, PredefinedKeyWidenedFromThirtyTwoBits) {
  // A program that kept HKEY_CURRENT_USER in a DWORD and cast it back.
  DWORD stored = static_cast<DWORD>(reinterpret_cast<ULONG_PTR>(HKEY_CURRENT_USER));
  // Windows headers define the predefined keys as sign-extended 32-bit numbers. In a 64-bit
  // process HKEY_CURRENT_USER is 0xFFFFFFFF80000001, and the trip through a DWORD leaves
  // 0x0000000080000001. The call must accept both forms. In a 32-bit process the two are equal.
  HKEY widened = reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(stored));
  HKEY out = nullptr;
  EXPECT_EQ(RegOpenKeyExA(widened, kTestKey, 0, KEY_READ, &out), ERROR_SUCCESS);
  if (out) RegCloseKey(out);
}

TEST_F(Registry, QueryInfoKeySizes) {
  // A 3-character string stored through the 8-bit call is 6 bytes of UTF-16
  // (the registry keeps strings in UTF-16): the longest value is 6.
  Unterminated abc{"abcX"};
  set_bytes("name7ch", REG_SZ, abc.bytes, 3);
  DWORD bin = 0;
  // Two bytes, fewer than the string's 6, so this value raises the count and leaves the longest
  // size alone.
  set_bytes("b", REG_BINARY, &bin, 2);
  HKEY sub = nullptr;
  // The cast is needed because the class parameter is a non-const LPSTR.
  ASSERT_EQ(RegCreateKeyExA(key, "Classy", 0, const_cast<char*>("Tool"), 0, KEY_ALL_ACCESS, nullptr, &sub, nullptr),
            ERROR_SUCCESS);
  RegCloseKey(sub);
  // The counts start at 99, which none of the expected results equals, so a result that the call
  // leaves unwritten fails its check.
  DWORD subkeys = 99, max_sub = 99, max_class = 99, values = 99, max_name = 99, max_value = 99, sd = 0;
  FILETIME written{};
  EXPECT_EQ(RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, &subkeys, &max_sub, &max_class, &values, &max_name,
                             &max_value, &sd, &written),
            ERROR_SUCCESS);
  EXPECT_EQ(subkeys, 1u);
  // Name lengths are in characters without the NUL: "Classy" gives 6 and, below, "name7ch" gives
  // 7. Only the longest value is measured in bytes, three characters times two.
  EXPECT_EQ(max_sub, 6u);
  EXPECT_EQ(values, 2u);
  EXPECT_EQ(max_name, 7u);
  EXPECT_EQ(max_value, 6u);
  EXPECT_TRUE(written.dwLowDateTime || written.dwHighDateTime);

  // The class given when the key was made comes back.
  ASSERT_EQ(RegOpenKeyExA(key, "Classy", 0, KEY_READ, &sub), ERROR_SUCCESS);
  Canary<char, 16> cls;
  // Goes in as the capacity, 16, and comes back as the 4 characters of "Tool" without the NUL.
  DWORD cls_len = cls.size();
  EXPECT_EQ(RegQueryInfoKeyA(sub, cls, &cls_len, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                             nullptr, nullptr),
            ERROR_SUCCESS);
  EXPECT_EQ(cls_len, 4u);
  EXPECT_EQ(cls.text(5), std::string("Tool\0", 5));
  RegCloseKey(sub);
  // Reset to 0 so that the 4 checked below comes from this second query of the parent key. It is
  // the length of "Tool", the longest class among the subkeys.
  max_class = 0;
  EXPECT_EQ(RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, nullptr, nullptr, &max_class, nullptr, nullptr, nullptr,
                             nullptr, nullptr),
            ERROR_SUCCESS);
  EXPECT_EQ(max_class, 4u);
}

TEST_F(Registry, EnumKeyExGivesTheClass) {
  HKEY sub = nullptr;
  ASSERT_EQ(RegCreateKeyExA(key, "Classy", 0, const_cast<char*>("Tool"), 0, KEY_ALL_ACCESS, nullptr, &sub, nullptr),
            ERROR_SUCCESS);
  RegCloseKey(sub);
  Canary<char, 16> name, cls;
  DWORD name_len = name.size(), cls_len = cls.size();
  // Index 0 is enough because "Classy" is the only subkey of the test's key.
  EXPECT_EQ(RegEnumKeyExA(key, 0, name, &name_len, nullptr, cls, &cls_len, nullptr), ERROR_SUCCESS);
  EXPECT_EQ(name.text(7), std::string("Classy\0", 7));
  EXPECT_EQ(cls_len, 4u);
  EXPECT_EQ(cls.text(5), std::string("Tool\0", 5));
  EXPECT_TRUE(cls.untouched_from(5));
  // Too small for the class: ERROR_MORE_DATA.
  name_len = name.size();
  cls_len = 4;
  EXPECT_EQ(RegEnumKeyExA(key, 0, name, &name_len, nullptr, cls, &cls_len, nullptr), ERROR_MORE_DATA);
}

TEST_F(Registry, OpeningAnExistingKeyKeepsItsClass) {
  CONFORMANCE_WINE_DIFFERS("Wine's RegCreateKeyEx gives an existing key the class it is opened with; NT keeps the class "
                           "a key was made with");
  HKEY sub = nullptr;
  ASSERT_EQ(RegCreateKeyExA(key, "Classy", 0, const_cast<char*>("Tool"), 0, KEY_ALL_ACCESS, nullptr, &sub, nullptr),
            ERROR_SUCCESS);
  RegCloseKey(sub);
  DWORD disposition = 0;
  ASSERT_EQ(RegCreateKeyExA(key, "Classy", 0, const_cast<char*>("Other"), 0, KEY_ALL_ACCESS, nullptr, &sub,
                            &disposition),
            ERROR_SUCCESS);
  // Shows that the second call opened the key and did not create it; without this the class found
  // below would prove nothing about existing keys.
  EXPECT_EQ(disposition, static_cast<DWORD>(REG_OPENED_EXISTING_KEY));
  char cls[16];
  DWORD cls_len = sizeof cls;
  EXPECT_EQ(RegQueryInfoKeyA(sub, cls, &cls_len, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                             nullptr),
            ERROR_SUCCESS);
  EXPECT_STREQ(cls, "Tool");
  RegCloseKey(sub);
}

TEST_F(Registry, QueryInfoKeyGivesTheSizeOfTheSecurityDescriptor) {
  CONFORMANCE_WINE_DIFFERS("Wine's RegQueryInfoKey reports 0 bytes of security descriptor");
  // The lower bound used below adds the smallest SID that has a sub-authority: 8 fixed bytes and
  // one of 4 bytes make 12, so 20 + 12 = 32.
  DWORD sd = 0;
  EXPECT_EQ(RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &sd,
                             nullptr),
            ERROR_SUCCESS);
  // At least a header (20 bytes) with an owner SID.
  EXPECT_GE(sd, 20u + 12u);
}

TEST_F(Registry, SetValueAndQueryValueWorkOnTheDefaultValueOfASubkey) {
  // RegSetValueA creates the subkey "Old" when it is missing. The size of 0 has no effect for a
  // string: the text's own length counts, and all of "first" is stored.
  EXPECT_EQ(RegSetValueA(key, "Old", REG_SZ, "first", 0), ERROR_SUCCESS);
  // Only REG_SZ is accepted.
  EXPECT_EQ(RegSetValueA(key, "Old", REG_DWORD, "x", 1), ERROR_INVALID_PARAMETER);
  Canary<char, 16> buf;
  LONG size = buf.size();
  EXPECT_EQ(RegQueryValueA(key, "Old", buf, &size), ERROR_SUCCESS);
  // The older call counts the terminator: five letters and the NUL make 6.
  EXPECT_EQ(size, 6);
  EXPECT_EQ(buf.text(6), std::string("first\0", 6));
  EXPECT_TRUE(buf.untouched_from(6));
  // Too small: the size needed.
  size = 3;
  EXPECT_EQ(RegQueryValueA(key, "Old", buf, &size), ERROR_MORE_DATA);
  EXPECT_EQ(size, 6);
  // The size alone.
  size = 0;
  // With no buffer the call is a question about the size, so it succeeds where the same size with
  // a buffer would be too small.
  EXPECT_EQ(RegQueryValueA(key, "Old", nullptr, &size), ERROR_SUCCESS);
  EXPECT_EQ(size, 6);
  // The same value as RegQueryValueExA sees it.
  HKEY old = nullptr;
  ASSERT_EQ(RegOpenKeyA(key, "Old", &old), ERROR_SUCCESS);
  DWORD type = 0;
  DWORD dsize = 16;
  Canary<BYTE, 16> raw;
  // A null value name means the default value, the one RegSetValueA wrote.
  EXPECT_EQ(RegQueryValueExA(old, nullptr, nullptr, &type, raw, &dsize), ERROR_SUCCESS);
  EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
  EXPECT_EQ(dsize, 6u);
  RegCloseKey(old);
  // A key without a default value reads as the empty string.
  HKEY deeper = nullptr;
  // Creates the subkey without setting any value in it.
  ASSERT_EQ(RegCreateKeyA(key, "Old\\Deeper", &deeper), ERROR_SUCCESS);
  RegCloseKey(deeper);
  Canary<char, 4> empty;
  size = empty.size();
  EXPECT_EQ(RegQueryValueA(key, "Old\\Deeper", empty, &size), ERROR_SUCCESS);
  // Just the NUL. RegQueryValueExA answers a missing value with ERROR_FILE_NOT_FOUND instead, so
  // the two calls can't be swapped freely.
  EXPECT_EQ(size, 1);
  EXPECT_EQ(empty.data[0], '\0');
  // A missing subkey.
  size = 4;
  EXPECT_EQ(RegQueryValueA(key, "Nothing", empty, &size), ERROR_FILE_NOT_FOUND);
}

TEST_F(Registry, WideCompanionsCreateOpenAndFlush) {
  const WCHAR wide[] = {'W', 'i', 'd', 'e', 0};
  HKEY made = nullptr;
  EXPECT_EQ(RegCreateKeyW(key, wide, &made), ERROR_SUCCESS);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(RegFlushKey(made), ERROR_SUCCESS);
  RegCloseKey(made);
  HKEY opened = reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x1234));
  EXPECT_EQ(RegOpenKeyW(key, wide, &opened), ERROR_SUCCESS);
  EXPECT_NE(opened, nullptr);
  RegCloseKey(opened);
  const WCHAR none[] = {'N', 'o', 'n', 'e', 0};
  // Non-null again, so that the null after the failed open is the call's doing.
  opened = reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x1234));
  EXPECT_EQ(RegOpenKeyW(key, none, &opened), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(opened, nullptr);
  // A predefined key needs no opening before it is flushed, whereas a number that is no handle
  // must be refused.
  EXPECT_EQ(RegFlushKey(HKEY_CURRENT_USER), ERROR_SUCCESS);
  EXPECT_EQ(RegFlushKey(reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x7777770))), ERROR_INVALID_HANDLE);
}

// Uses no fixture, since it works on the system's own keys and not on the test key.
TEST(RegistryHives, TheRootOfAHiveCannotBeDeleted) {
  // Even an administrator: the hive's root is not a key one deletes. The
  // subkeys keep existing.
  for (const char* root : {"SOFTWARE", "SYSTEM"}) {
    SCOPED_TRACE(root);
    LONG rc = RegDeleteKeyA(HKEY_LOCAL_MACHINE, root);
    EXPECT_EQ(rc, ERROR_ACCESS_DENIED);
    HKEY still = nullptr;
    // The refusal alone is not enough: the root must still open afterwards.
    EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, root, 0, KEY_READ, &still), ERROR_SUCCESS);
    if (still) RegCloseKey(still);
  }
  // This key lies under HKEY_USERS and is the root of a hive as well, so the rule is not tied to
  // HKEY_LOCAL_MACHINE.
  EXPECT_EQ(RegDeleteKeyA(HKEY_USERS, ".DEFAULT"), ERROR_ACCESS_DENIED);
}

}  // namespace
