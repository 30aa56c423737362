// The Reg* API: Win32 results and error codes on a scratch machine.
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "registry_fixture.h"

using regtest::KeyGuard;
using regtest::RegistryTest;

namespace {

// Walks the subkeys by index from 0 until ERROR_NO_MORE_ITEMS. Buffer and size are made anew each
// round because the call overwrites size: capacity goes in, the name's length without its
// terminator comes out. Any other error fails the test and also leaves the loop, which has no
// other bound.
std::vector<std::string> subkey_names(HKEY key) {
  std::vector<std::string> names;
  for (DWORD i = 0;; ++i) {
    nt::test::CanaryBuffer name(256);
    DWORD size = static_cast<DWORD>(name.size());
    LONG rc = RegEnumKeyExA(key, i, name.data(), &size, nullptr, nullptr, nullptr, nullptr);
    if (rc == ERROR_NO_MORE_ITEMS) break;
    EXPECT_EQ(rc, ERROR_SUCCESS);
    if (rc != ERROR_SUCCESS) break;
    EXPECT_EQ(size, std::strlen(name.data()));
    EXPECT_TRUE(name.untouched_past(size + 1));  // the name and its terminator only
    names.emplace_back(name.data());
  }
  return names;
}

// The same walk for values, in the order the registry reports them. The unnamed value comes back
// as "" with size 0, so an empty string in the result is a real entry and not the end of the list.
std::vector<std::string> value_names(HKEY key) {
  std::vector<std::string> names;
  for (DWORD i = 0;; ++i) {
    nt::test::CanaryBuffer name(256);
    DWORD size = static_cast<DWORD>(name.size());
    LONG rc = RegEnumValueA(key, i, name.data(), &size, nullptr, nullptr, nullptr, nullptr);
    if (rc != ERROR_SUCCESS) {
      EXPECT_EQ(rc, ERROR_NO_MORE_ITEMS);
      break;
    }
    EXPECT_EQ(size, std::strlen(name.data()));
    EXPECT_TRUE(name.untouched_past(size + 1));
    names.emplace_back(name.data());
  }
  return names;
}

// Counts the terminator as part of the data, so "two" is stored as 4 bytes and read back with size
// 4. The Win32 code is returned and not checked here, because several tests call this expecting a
// failure.
LONG set_sz(HKEY key, const char* name, const char* text) {
  return RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text), DWORD(std::strlen(text) + 1));
}

TEST_F(RegistryTest, NamesMatchWithoutCaseAndKeepTheirCase) {
  DWORD disposition = 0;
  KeyGuard a{create("SOFTWARE\\Veltra\\MixedCase", REG_OPTION_NON_VOLATILE, &disposition)};
  EXPECT_EQ(disposition, DWORD(REG_CREATED_NEW_KEY));
  KeyGuard b{create("software\\VELTRA\\mixedcase", REG_OPTION_NON_VOLATILE, &disposition)};
  EXPECT_EQ(disposition, DWORD(REG_OPENED_EXISTING_KEY));
  ASSERT_EQ(set_sz(a.key, "ValueName", "one"), ERROR_SUCCESS);
  // Both handles refer to one key and both spellings to one value, so this replaces the data of
  // "ValueName" and adds nothing. The checks below need both halves: the list still shows the
  // first spelling, while the data is "two".
  ASSERT_EQ(set_sz(b.key, "VALUENAME", "two"), ERROR_SUCCESS);

  HKEY parent = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\veltra", 0, KEY_READ, &parent), ERROR_SUCCESS);
  KeyGuard g{parent};
  EXPECT_EQ(subkey_names(parent), std::vector<std::string>{"MixedCase"});
  EXPECT_EQ(value_names(a.key), std::vector<std::string>{"ValueName"});
  nt::test::CanaryBuffer data(8);
  DWORD size = static_cast<DWORD>(data.size()), type = 0;
  ASSERT_EQ(RegQueryValueExA(a.key, "valuename", nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &size),
            ERROR_SUCCESS);
  EXPECT_STREQ(data.data(), "two");
  EXPECT_EQ(type, DWORD(REG_SZ));
  EXPECT_EQ(size, 4u);
  EXPECT_TRUE(data.untouched_past(size));
  // Non-ASCII names fold too (the machine's ANSI code page is 1252).
  KeyGuard c{create("SOFTWARE\\Veltra\\\xe9t\xe9")};  // "été"
  // In code page 1252, 0xE9 is the small and 0xC9 the capital letter. Folding only A to Z would
  // leave the two names different, and this open would not find the key.
  HKEY upper = nullptr;
  EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Veltra\\\xc9T\xc9", 0, KEY_READ, &upper), ERROR_SUCCESS);
  KeyGuard u{upper};
}

TEST_F(RegistryTest, SubkeysEnumerateInFoldedOrderValuesInCreationOrder) {
  KeyGuard root{create("SOFTWARE\\Order")};
  for (const char* name : {"b", "Zeta", "a_b", "AZ", "A", "c"}) KeyGuard{create((std::string("SOFTWARE\\Order\\") + name).c_str())};
  // "AZ" before "a_b" pins down the direction of the folding. In upper case Z (0x5A) sorts before
  // the underscore (0x5F); folded to lower case, z (0x7A) would sort after it and the two names
  // would trade places.
  EXPECT_EQ(subkey_names(root.key), (std::vector<std::string>{"A", "AZ", "a_b", "b", "c", "Zeta"}));

  // The empty string sets the unnamed value, which takes its place in creation order like the
  // others. The names are deliberately in no alphabetical order, so a sorted listing would fail
  // the check.
  for (const char* name : {"z", "y", "", "x", "w"}) ASSERT_EQ(set_sz(root.key, name, name), ERROR_SUCCESS);
  ASSERT_EQ(set_sz(root.key, "Y", "rewritten keeps its place"), ERROR_SUCCESS);
  EXPECT_EQ(value_names(root.key), (std::vector<std::string>{"z", "y", "", "x", "w"}));

  // Deleting value i moves value i+1 to i, also mid-walk.
  nt::test::CanaryBuffer name(16);
  DWORD size = static_cast<DWORD>(name.size());
  ASSERT_EQ(RegEnumValueA(root.key, 1, name.data(), &size, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
  EXPECT_STREQ(name.data(), "y");
  EXPECT_TRUE(name.untouched_past(2));
  ASSERT_EQ(RegDeleteValueA(root.key, "y"), ERROR_SUCCESS);
  nt::test::CanaryBuffer unnamed(16);
  // The earlier call left the length of "y" in size, so the capacity has to be set again before
  // each enumeration. With "y" deleted the order is z, "", x, w, and index 1 is now the unnamed
  // value.
  size = static_cast<DWORD>(unnamed.size());
  ASSERT_EQ(RegEnumValueA(root.key, 1, unnamed.data(), &size, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
  EXPECT_STREQ(unnamed.data(), "");
  EXPECT_EQ(size, 0u);
  EXPECT_TRUE(unnamed.untouched_past(1));
  ASSERT_EQ(RegDeleteValueA(root.key, nullptr), ERROR_SUCCESS);  // the unnamed value
  EXPECT_EQ(value_names(root.key), (std::vector<std::string>{"z", "x", "w"}));
  // Deleting a value gives up its place: "y" was second before, and setting it again appends it
  // after "w". Only overwriting an existing value, as with "Y" above, keeps the position.
  ASSERT_EQ(set_sz(root.key, "y", "new ones go last"), ERROR_SUCCESS);
  EXPECT_EQ(value_names(root.key), (std::vector<std::string>{"z", "x", "w", "y"}));

  // The same for subkeys: delete index 0 while walking from 0.
  std::vector<std::string> deleted;
  char key_name[64];
  // Each deletion moves the next subkey to index 0, so the index never advances and the loop ends
  // when no key is left. The assertion on the delete matters for termination: a key that stayed
  // would be found at index 0 forever.
  while (RegEnumKeyA(root.key, 0, key_name, sizeof key_name) == ERROR_SUCCESS) {
    ASSERT_EQ(RegDeleteKeyA(root.key, key_name), ERROR_SUCCESS);
    deleted.emplace_back(key_name);
  }
  EXPECT_EQ(deleted, (std::vector<std::string>{"A", "AZ", "a_b", "b", "c", "Zeta"}));
  // Walking backwards and jumping around gives the same answers.
  for (const char* n : {"k1", "k2", "k3"}) KeyGuard{create((std::string("SOFTWARE\\Order\\") + n).c_str())};
  // No step in this sequence goes from i to i + 1. It moves back, jumps from 0 to 2, repeats 2 and
  // returns to 0, so an enumeration that simply continued after the last key it returned would
  // give wrong names here.
  for (DWORD i : {2u, 1u, 0u, 2u, 2u, 0u}) {
    ASSERT_EQ(RegEnumKeyA(root.key, i, key_name, sizeof key_name), ERROR_SUCCESS);
    EXPECT_EQ(key_name, "k" + std::to_string(i + 1));
  }
  EXPECT_EQ(RegEnumKeyA(root.key, 3, key_name, sizeof key_name), ERROR_NO_MORE_ITEMS);
}

TEST_F(RegistryTest, BufferSizesFollowTheWin32Rules) {
  KeyGuard key{create("SOFTWARE\\Sizes")};
  const BYTE blob[5] = {1, 2, 3, 4, 5};
  ASSERT_EQ(RegSetValueExA(key.key, "Blob", 0, REG_BINARY, blob, 5), ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueExA(key.key, "Empty", 0, REG_BINARY, nullptr, 0), ERROR_SUCCESS);
  // One call of RegQueryValueExA and its expected outcome. out_size is what the size variable must
  // hold afterwards, and is compared only when count is set. For "Missing" it equals the capacity,
  // 64, because a failed lookup leaves the caller's size alone.
  struct Case {
    const char* name;
    bool data;       // pass a data buffer
    bool count;      // pass lpcbData
    DWORD capacity;  // buffer size passed in
    LONG rc;
    DWORD out_size;
  };
  const Case cases[] = {
      {"Blob", true, true, 5, ERROR_SUCCESS, 5},
      {"Blob", true, true, 64, ERROR_SUCCESS, 5},
      {"Blob", true, true, 4, ERROR_MORE_DATA, 5},
      {"Blob", true, true, 0, ERROR_MORE_DATA, 5},
      {"Blob", false, true, 0, ERROR_SUCCESS, 5},  // NULL data: size only
      {"Blob", false, false, 0, ERROR_SUCCESS, 0},  // type only
      {"Blob", true, false, 0, ERROR_INVALID_PARAMETER, 0},
      {"Empty", true, true, 0, ERROR_SUCCESS, 0},
      {"Missing", true, true, 64, ERROR_FILE_NOT_FOUND, 64},
  };
  for (const Case& c : cases) {
    nt::test::CanaryBuffer canary(64);
    BYTE* buffer = reinterpret_cast<BYTE*>(canary.data());
    // The type starts at 99, so the check for REG_BINARY below proves that the call wrote it. For
    // "Blob" with capacity 4 the call returns ERROR_MORE_DATA, sets size to 5 and leaves the whole
    // buffer untouched.
    DWORD size = c.capacity, type = 99;
    LONG rc = RegQueryValueExA(key.key, c.name, nullptr, &type, c.data ? buffer : nullptr, c.count ? &size : nullptr);
    // Written: the data on success, nothing when it does not fit or fails.
    EXPECT_TRUE(canary.untouched_past(rc == ERROR_SUCCESS && c.data ? c.out_size : 0))
        << c.name << " capacity " << c.capacity;
    EXPECT_EQ(rc, c.rc) << c.name << " capacity " << c.capacity;
    if (c.count) {
      EXPECT_EQ(size, c.out_size) << c.name << " capacity " << c.capacity;
    }
    // The type is reported even when the data does not fit, so a caller can learn type and needed
    // size from one short call.
    if (rc == ERROR_SUCCESS || rc == ERROR_MORE_DATA) {
      EXPECT_EQ(type, DWORD(REG_BINARY));
    }
    if (rc == ERROR_SUCCESS && c.data && c.out_size) {
      EXPECT_EQ(std::memcmp(buffer, blob, 5), 0);
    }
  }
  // Enumeration: a short name buffer and a short data buffer.
  nt::test::CanaryBuffer name(8), data(4);
  // Four characters hold "Blob" but not its terminator, so the name alone is already too long. The
  // canary checks after it allow writes inside the stated capacities, 4 and 2, and forbid them
  // beyond, although the real buffers are larger.
  DWORD name_size = 4, data_size = 2;
  EXPECT_EQ(RegEnumValueA(key.key, 0, name.data(), &name_size, nullptr, nullptr, reinterpret_cast<BYTE*>(data.data()),
                          &data_size),
            ERROR_MORE_DATA);  // "Blob"+NUL
  EXPECT_TRUE(name.untouched_past(4));
  EXPECT_TRUE(data.untouched_past(2));
  // Now the name fits exactly and only the data is short. Both sizes are set again because the
  // failed call may have changed them. Afterwards data_size is the 5 bytes needed, while name_size
  // is 4: the capacity passed in counts the terminator, the length passed back does not.
  name_size = 5;
  EXPECT_EQ(RegEnumValueA(key.key, 0, name.data(), &name_size, nullptr, nullptr, reinterpret_cast<BYTE*>(data.data()),
                          &data_size),
            ERROR_MORE_DATA);
  EXPECT_EQ(data_size, 5u);
  EXPECT_EQ(name_size, 4u);
  EXPECT_TRUE(name.untouched_past(5));
  EXPECT_TRUE(data.untouched_past(2));
  KeyGuard{create("SOFTWARE\\Sizes\\Sub")};
  nt::test::CanaryBuffer key_name(8);
  // RegEnumKeyA takes its capacity by value and so cannot report a needed length. The capacity
  // includes the terminator: "Sub" fails with 3 and fits with 4.
  EXPECT_EQ(RegEnumKeyA(key.key, 0, key_name.data(), 3), ERROR_MORE_DATA);
  EXPECT_TRUE(key_name.untouched_past(3));
  EXPECT_EQ(RegEnumKeyA(key.key, 0, key_name.data(), 4), ERROR_SUCCESS);
  EXPECT_STREQ(key_name.data(), "Sub");
  EXPECT_TRUE(key_name.untouched_past(4));
  // The maximum name lengths leave out the terminator: 3 for "Sub" and 5 for "Empty". The longest
  // data is the 5 bytes of "Blob", so the longest name and the longest data come from different
  // values.
  DWORD subkeys = 0, max_subkey = 0, values = 0, max_value_name = 0, max_data = 0;
  ASSERT_EQ(RegQueryInfoKeyA(key.key, nullptr, nullptr, nullptr, &subkeys, &max_subkey, nullptr, &values,
                             &max_value_name, &max_data, nullptr, nullptr),
            ERROR_SUCCESS);
  EXPECT_EQ(subkeys, 1u);
  EXPECT_EQ(max_subkey, 3u);
  EXPECT_EQ(values, 2u);
  EXPECT_EQ(max_value_name, 5u);
  EXPECT_EQ(max_data, 5u);
}

// Strings are stored as UTF-16; the ANSI calls convert exactly the bytes
// given, and a string read into a buffer with room for it gets a NUL after
// it when it has none, not counted.
TEST_F(RegistryTest, AnsiAndWideStringConversions) {
  KeyGuard key{create("SOFTWARE\\Text")};
  struct Case {
    const char* name;
    DWORD type;
    std::string ansi;          // bytes written with RegSetValueExA
    std::u16string wide;       // what RegQueryValueExW returns
    std::string read;          // what RegQueryValueExA returns (counted)
  };
  // Strings with a NUL inside are built with an explicit length, since the constructor from a
  // plain literal would stop at the first NUL. "Multi" would otherwise shrink from 6 bytes to the
  // single letter a.
  const Case cases[] = {
      {"Plain", REG_SZ, std::string("abc\0", 4), std::u16string(u"abc\0", 4), std::string("abc\0", 4)},
      {"NoNul", REG_SZ, "abc", u"abc", "abc"},
      {"Expand", REG_EXPAND_SZ, std::string("%SystemRoot%\0", 13), std::u16string(u"%SystemRoot%\0", 13),
       std::string("%SystemRoot%\0", 13)},
      {"Multi", REG_MULTI_SZ, std::string("a\0bc\0\0", 6), std::u16string(u"a\0bc\0\0", 6),
       std::string("a\0bc\0\0", 6)},
      {"Accent", REG_SZ, std::string("\xe9\0", 2), std::u16string(u"\u00e9\0", 2), std::string("\xe9\0", 2)},  // 1252
      {"Empty", REG_SZ, "", u"", ""},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(RegSetValueExA(key.key, c.name, 0, c.type, reinterpret_cast<const BYTE*>(c.ansi.data()),
                             DWORD(c.ansi.size())),
              ERROR_SUCCESS);
    // Widens the name one char at a time, which is correct only while the names in the table are
    // plain ASCII.
    std::u16string wname(c.name, c.name + std::strlen(c.name));
    nt::test::CanaryBuffer wide_out(64), ansi_out(64);
    DWORD size = static_cast<DWORD>(wide_out.size()), type = 0;
    ASSERT_EQ(RegQueryValueExW(key.key, reinterpret_cast<LPCWSTR>(wname.c_str()), nullptr, &type,
                               reinterpret_cast<BYTE*>(wide_out.data()), &size),
              ERROR_SUCCESS);
    EXPECT_EQ(type, c.type);
    // Sizes are in bytes for the wide call too, so the number of UTF-16 units is half of it:
    // "NoNul" gives 6 bytes and 3 units.
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(wide_out.data()), size / 2), c.wide) << c.name;
    EXPECT_TRUE(wide_out.untouched_past(size)) << c.name;
    size = static_cast<DWORD>(ansi_out.size());
    ASSERT_EQ(RegQueryValueExA(key.key, c.name, nullptr, nullptr, reinterpret_cast<BYTE*>(ansi_out.data()), &size),
              ERROR_SUCCESS);
    EXPECT_EQ(ansi_out.text(size), c.read) << c.name;
    // Unterminated data gets a NUL after it.
    bool terminated = !c.read.empty() && c.read.back() == '\0';
    // For "NoNul" the counted size is 3 and the byte at index 3 must be the added NUL. "Empty" has
    // size 0 and gets its NUL at index 0. Data that already ends in a NUL gets no second one,
    // hence the differing canary limit below.
    if (!terminated) {
      EXPECT_EQ(ansi_out.data()[size], '\0') << c.name;
    }
    EXPECT_TRUE(ansi_out.untouched_past(size + (terminated ? 0 : 1))) << c.name;
    // The size query and ERROR_MORE_DATA report the ANSI size.
    DWORD needed = 0;
    ASSERT_EQ(RegQueryValueExA(key.key, c.name, nullptr, nullptr, nullptr, &needed), ERROR_SUCCESS);
    EXPECT_EQ(needed, c.read.size());
    // An empty string has no smaller buffer to try, and size() - 1 would wrap around. For the
    // others the buffer is one byte short: "Plain" passes 3, gets ERROR_MORE_DATA and is told 4,
    // with nothing written past the 3 bytes.
    if (!c.read.empty()) {
      nt::test::CanaryBuffer short_out(64);
      DWORD small = DWORD(c.read.size() - 1);
      EXPECT_EQ(RegQueryValueExA(key.key, c.name, nullptr, nullptr, reinterpret_cast<BYTE*>(short_out.data()), &small),
                ERROR_MORE_DATA);
      EXPECT_EQ(small, c.read.size());
      EXPECT_TRUE(short_out.untouched_past(c.read.size() - 1)) << c.name;
    }
  }
  // Written wide, read ANSI; binary data is never converted.
  const char16_t wide[] = u"W\u00fc\0";
  // The length covers three UTF-16 units: W, the accented letter and the NUL written in the
  // literal. The literal's own implicit terminator is left out, so the ANSI read returns exactly 3
  // bytes.
  ASSERT_EQ(RegSetValueExW(key.key, reinterpret_cast<LPCWSTR>(u"FromWide"), 0, REG_SZ,
                           reinterpret_cast<const BYTE*>(wide), 6),
            ERROR_SUCCESS);
  nt::test::CanaryBuffer text(8);
  DWORD size = static_cast<DWORD>(text.size());
  ASSERT_EQ(RegQueryValueExA(key.key, "FROMWIDE", nullptr, nullptr, reinterpret_cast<BYTE*>(text.data()), &size),
            ERROR_SUCCESS);
  EXPECT_EQ(text.text(size), std::string("W\xfc\0", 3));
  EXPECT_TRUE(text.untouched_past(size));
  // Were REG_BINARY converted like text, these 2 bytes would come back as 4 from the wide query
  // below.
  ASSERT_EQ(RegSetValueExA(key.key, "Bin", 0, REG_BINARY, reinterpret_cast<const BYTE*>("ab"), 2), ERROR_SUCCESS);
  BYTE raw[8];
  size = sizeof raw;
  ASSERT_EQ(RegQueryValueExW(key.key, reinterpret_cast<LPCWSTR>(u"Bin"), nullptr, nullptr, raw, &size), ERROR_SUCCESS);
  EXPECT_EQ(size, 2u);
  // Enumerating wide gives names and data in UTF-16.
  nt::test::CanaryBuffer wname(32), wdata(16);
  // The name capacity is in characters, 16 for the 32-byte buffer, whereas the data capacity is in
  // bytes. Index 1 is "NoNul", the second value created above.
  DWORD wname_size = 16;
  size = static_cast<DWORD>(wdata.size());
  ASSERT_EQ(RegEnumValueW(key.key, 1, reinterpret_cast<WCHAR*>(wname.data()), &wname_size, nullptr, nullptr,
                          reinterpret_cast<BYTE*>(wdata.data()), &size),
            ERROR_SUCCESS);
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(wname.data()), wname_size), u"NoNul");
  EXPECT_TRUE(wname.untouched_past(2 * (wname_size + 1)));  // the name and its 16-bit terminator
  EXPECT_EQ(size, 6u);
  EXPECT_EQ(wdata.text(size), std::string("a\0b\0c\0", 6));
  // The data has no terminator and the buffer still has 10 free bytes, yet none is added: the wide
  // calls return unterminated text as stored, unlike the ANSI query above.
  EXPECT_TRUE(wdata.untouched_past(size));
}

TEST_F(RegistryTest, DeleteKeyRules) {
  KeyGuard parent{create("SOFTWARE\\Del\\Parent")};
  KeyGuard child{create("SOFTWARE\\Del\\Parent\\Child")};
  ASSERT_EQ(set_sz(child.key, "v", "x"), ERROR_SUCCESS);
  HKEY del = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Del", 0, KEY_READ, &del), ERROR_SUCCESS);
  KeyGuard d{del};
  HKEY set_only = nullptr;
  // An empty subkey name opens the same key again with its own access mask. This handle may set
  // values but not read them, so the query below is refused although child.key may read the same
  // value.
  ASSERT_EQ(RegOpenKeyExA(child.key, "", 0, KEY_SET_VALUE, &set_only), ERROR_SUCCESS);
  KeyGuard s{set_only};
  DWORD size = 0;
  EXPECT_EQ(RegQueryValueExA(set_only, "v", nullptr, nullptr, nullptr, &size), ERROR_ACCESS_DENIED);
  struct Case {
    HKEY from;
    const char* sub;
    LONG rc;
  };
  // The rows run in order and build on each other. "Parent" is refused while "Child" exists, then
  // "Child" is deleted under other casing, a second delete no longer finds it, and only then does
  // "Parent" go.
  const Case cases[] = {
      {del, "Parent", ERROR_ACCESS_DENIED},  // still has a subkey
      {del, "Missing", ERROR_FILE_NOT_FOUND},
      {HKEY_LOCAL_MACHINE, "", ERROR_ACCESS_DENIED},  // a root
      {del, "PARENT\\child", ERROR_SUCCESS},  // via a handle opened only for reading
      {del, "Parent\\Child", ERROR_FILE_NOT_FOUND},
      {del, "Parent", ERROR_SUCCESS},
  };
  for (const Case& c : cases) EXPECT_EQ(RegDeleteKeyA(c.from, c.sub), c.rc) << c.sub;
  // Handles to deleted keys stay valid handles to nothing.
  EXPECT_EQ(RegQueryValueExA(child.key, "v", nullptr, nullptr, nullptr, &size), ERROR_KEY_DELETED);
  // This handle never had the right to query and got ERROR_ACCESS_DENIED before. The code is now
  // ERROR_KEY_DELETED, so the key's existence is tested ahead of the handle's rights.
  EXPECT_EQ(RegQueryValueExA(set_only, "v", nullptr, nullptr, nullptr, &size), ERROR_KEY_DELETED);
  EXPECT_EQ(set_sz(child.key, "v", "y"), ERROR_KEY_DELETED);
  HKEY sub = nullptr;
  EXPECT_EQ(RegCreateKeyExA(parent.key, "x", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &sub, nullptr), ERROR_KEY_DELETED);
  char name[8];
  EXPECT_EQ(RegEnumKeyA(parent.key, 0, name, sizeof name), ERROR_KEY_DELETED);
  // A key made again under the same name is a new key.
  KeyGuard again{create("SOFTWARE\\Del\\Parent")};
  // The path exists again, but the old handle stays bound to the deleted key and does not pick up
  // the new one of the same name.
  EXPECT_EQ(RegQueryInfoKeyA(parent.key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                             nullptr, nullptr),
            ERROR_KEY_DELETED);
  EXPECT_EQ(RegCloseKey(child.key), ERROR_SUCCESS);
  // Cleared so that the guard is not left with a handle that is already closed. The null handle
  // then serves as the invalid one in the next check, while closing a predefined key succeeds.
  child.key = nullptr;
  EXPECT_EQ(RegCloseKey(child.key), ERROR_INVALID_HANDLE);
  EXPECT_EQ(RegCloseKey(HKEY_LOCAL_MACHINE), ERROR_SUCCESS);
}

TEST_F(RegistryTest, VolatileKeysVanishOnRestart) {
  DWORD disposition = 0;
  KeyGuard vol{create("SOFTWARE\\Vol", REG_OPTION_VOLATILE, &disposition)};
  EXPECT_EQ(disposition, DWORD(REG_CREATED_NEW_KEY));
  HKEY sub = nullptr;
  // A lasting key below a volatile one would lose its parent when the volatile keys are dropped,
  // so the creation is refused. "Inner" below is accepted because it is volatile itself.
  EXPECT_EQ(RegCreateKeyExA(vol.key, "Stable", 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &sub,
                            nullptr),
            ERROR_CHILD_MUST_BE_VOLATILE);
  KeyGuard inner{create("SOFTWARE\\Vol\\Inner", REG_OPTION_VOLATILE)};
  ASSERT_EQ(set_sz(inner.key, "v", "x"), ERROR_SUCCESS);
  KeyGuard stable{create("SOFTWARE\\Stable")};
  // Options of an existing key do not change it.
  KeyGuard reopened{create("SOFTWARE\\Stable", REG_OPTION_VOLATILE, &disposition)};
  EXPECT_EQ(disposition, DWORD(REG_OPENED_EXISTING_KEY));

  // Dropping the volatile keys takes the place of a restart here. "Stable" must survive although
  // it was last opened with REG_OPTION_VOLATILE, since the option counts only at creation.
  ASSERT_TRUE(nt::registry::drop_volatile(local));
  EXPECT_FALSE(nt::registry::key_exists("SOFTWARE\\Vol", local));
  EXPECT_TRUE(nt::registry::key_exists("SOFTWARE\\Stable", local));
  // An open handle and a path report the loss differently: the handle knew the key and gets
  // ERROR_KEY_DELETED, while opening the path below finds nothing and gets ERROR_FILE_NOT_FOUND.
  EXPECT_EQ(set_sz(inner.key, "v", "y"), ERROR_KEY_DELETED);
  HKEY gone = nullptr;
  EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Vol", 0, KEY_READ, &gone), ERROR_FILE_NOT_FOUND);
}

TEST_F(RegistryTest, RightsOfARestrictedToken) {
  KeyGuard seeded{create("SOFTWARE\\Locked")};
  ASSERT_EQ(set_sz(seeded.key, "v", "x"), ERROR_SUCCESS);
  HKEY reader = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Locked", 0, KEY_READ, &reader), ERROR_SUCCESS);
  KeyGuard r{reader};
  // A handle opened for reading cannot write, whoever holds it.
  EXPECT_EQ(set_sz(reader, "v", "y"), ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegDeleteValueA(reader, "v"), ERROR_ACCESS_DENIED);

  ASSERT_TRUE(nt::registry::create_key("SOFTWARE\\Open", local));
  ASSERT_TRUE(nt::registry::set_key_rights("SOFTWARE\\Open", {nt::registry::Who::everyone, nt::registry::Who::everyone}, local));
  // From here on, new opens are judged as the restricted token. The setup has to come first,
  // because this token could neither create "Locked" nor change the rights of "Open".
  env.set("NT_TOKEN", "restricted");
  struct Case {
    const char* path;
    REGSAM sam;
    LONG rc;
  };
  const Case opens[] = {
      {"SOFTWARE\\Locked", KEY_READ, ERROR_SUCCESS},
      {"SOFTWARE\\Locked", KEY_QUERY_VALUE, ERROR_SUCCESS},
      {"SOFTWARE\\Locked", KEY_SET_VALUE, ERROR_ACCESS_DENIED},
      {"SOFTWARE\\Locked", KEY_CREATE_SUB_KEY, ERROR_ACCESS_DENIED},
      {"SOFTWARE\\Locked", KEY_WRITE, ERROR_ACCESS_DENIED},
      {"SOFTWARE\\Locked", KEY_ALL_ACCESS, ERROR_ACCESS_DENIED},
      {"SOFTWARE\\Locked", DELETE, ERROR_ACCESS_DENIED},
      {"SOFTWARE\\Locked", GENERIC_WRITE, ERROR_ACCESS_DENIED},
      {"SOFTWARE\\Locked", GENERIC_READ, ERROR_SUCCESS},
      {"SOFTWARE\\Open", KEY_ALL_ACCESS, ERROR_SUCCESS},
  };
  // Both paths exist, so RegCreateKeyExA only opens them and must give the same answer as
  // RegOpenKeyExA for every access mask. The guards take a handle only where success is expected.
  for (const Case& c : opens) {
    HKEY key = nullptr;
    EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, c.path, 0, c.sam, &key), c.rc) << c.path << " " << c.sam;
    KeyGuard g{c.rc == ERROR_SUCCESS ? key : nullptr};
    key = nullptr;
    EXPECT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, c.path, 0, nullptr, 0, c.sam, nullptr, &key, nullptr), c.rc)
        << c.path << " " << c.sam;
    KeyGuard g2{c.rc == ERROR_SUCCESS ? key : nullptr};
  }
  HKEY key = nullptr;
  // Asking for no more than KEY_READ does not help: adding a key needs write access to its parent.
  // The last check of this test confirms that the refused call left no key behind.
  EXPECT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\New", 0, nullptr, 0, KEY_READ, nullptr, &key, nullptr),
            ERROR_ACCESS_DENIED);
  EXPECT_EQ(set_sz(HKEY_LOCAL_MACHINE, "v", "x"), ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegDeleteKeyA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Locked"), ERROR_ACCESS_DENIED);
  // What the administrator opened before keeps its access; the key writable by everyone takes new subkeys.
  EXPECT_EQ(set_sz(seeded.key, "w", "x"), ERROR_SUCCESS);
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Open\\Sub", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                            nullptr),
            ERROR_SUCCESS);
  RegCloseKey(key);
  EXPECT_FALSE(nt::registry::key_exists("SOFTWARE\\New", local));
}

TEST_F(RegistryTest, ConnectRegistryResolvesComputersOnTheNetwork) {
  // This key exists only on the remote machine, so whether "SOFTWARE\\Where" opens below a
  // connected root tells which machine that root belongs to. The value 2 confirms it for the
  // remote rows.
  ASSERT_TRUE(nt::registry::set_dword("SOFTWARE\\Where", "Here", 2, remote));
  struct Case {
    const char* name;
    HKEY root;
    LONG rc;
    bool remote;
  };
  const Case cases[] = {
      {nullptr, HKEY_LOCAL_MACHINE, ERROR_SUCCESS, false},
      {"", HKEY_LOCAL_MACHINE, ERROR_SUCCESS, false},
      {"\\\\LOCALBOX", HKEY_LOCAL_MACHINE, ERROR_SUCCESS, false},
      {"\\\\srv2", HKEY_LOCAL_MACHINE, ERROR_SUCCESS, true},
      {"SRV2", HKEY_LOCAL_MACHINE, ERROR_SUCCESS, true},
      {"\\\\NOSUCH", HKEY_LOCAL_MACHINE, ERROR_BAD_NETPATH, false},
      {"\\\\SRV2", HKEY_CURRENT_USER, ERROR_INVALID_HANDLE, false},
  };
  for (const Case& c : cases) {
    HKEY root = nullptr;
    ASSERT_EQ(RegConnectRegistryA(c.name, c.root, &root), c.rc) << (c.name ? c.name : "(null)");
    if (c.rc != ERROR_SUCCESS) continue;
    HKEY key = nullptr;
    EXPECT_EQ(RegOpenKeyExA(root, "SOFTWARE\\Where", 0, KEY_READ, &key), c.remote ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND)
        << (c.name ? c.name : "(null)");
    if (c.remote) {
      DWORD value = 0, size = sizeof value;
      EXPECT_EQ(RegQueryValueExA(key, "Here", nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size), ERROR_SUCCESS);
      EXPECT_EQ(value, 2u);
      DWORD created = 0;
      HKEY made = nullptr;
      // Writing through the connected root must reach the remote store alone, which the two checks
      // after the loop confirm. Two rows get here; the second finds the key already made and opens
      // it.
      ASSERT_EQ(RegCreateKeyExA(root, "SOFTWARE\\Made", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &made, &created),
                ERROR_SUCCESS);
      RegCloseKey(made);
      RegCloseKey(key);
    }
    EXPECT_EQ(RegCloseKey(root), ERROR_SUCCESS);
  }
  EXPECT_TRUE(nt::registry::key_exists("SOFTWARE\\Made", remote));
  EXPECT_FALSE(nt::registry::key_exists("SOFTWARE\\Made", local));
}

TEST_F(RegistryTest, InjectedFaultsAreReturnedBeforeAnyWork) {
  KeyGuard key{create("SOFTWARE\\Faults")};
  // Each entry names a function and the code it returns, and #2 limits the fault to the second
  // call. So "one" is stored, "two" fails with 1016 (ERROR_REGISTRY_IO_FAILED) and "three" is
  // stored again.
  env.set("NT_FAULTS", "RegSetValueExA#2=1016,RegOpenKeyExA=5,RegEnumKeyExA=14,RegConnectRegistryA=53");
  EXPECT_EQ(set_sz(key.key, "one", "1"), ERROR_SUCCESS);
  EXPECT_EQ(set_sz(key.key, "two", "2"), ERROR_REGISTRY_IO_FAILED);
  EXPECT_EQ(set_sz(key.key, "three", "3"), ERROR_SUCCESS);
  HKEY other = nullptr, remote_root = nullptr;
  EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE", 0, KEY_READ, &other), ERROR_ACCESS_DENIED);
  EXPECT_EQ(other, nullptr);
  char name[8];
  DWORD size = sizeof name;
  EXPECT_EQ(RegEnumKeyExA(HKEY_LOCAL_MACHINE, 0, name, &size, nullptr, nullptr, nullptr, nullptr), ERROR_OUTOFMEMORY);
  EXPECT_EQ(RegConnectRegistryA("\\\\SRV2", HKEY_LOCAL_MACHINE, &remote_root), ERROR_BAD_NETPATH);
  env.unset("NT_FAULTS");
  // The missing "two" shows that the injected fault ended the call before the store was changed,
  // not after.
  EXPECT_EQ(value_names(key.key), (std::vector<std::string>{"one", "three"}));
}

TEST_F(RegistryTest, BadArgumentsAndPredefinedKeys) {
  HKEY key = nullptr;
  EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "\\SOFTWARE", 0, KEY_READ, &key), ERROR_BAD_PATHNAME);
  EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE", 0, KEY_READ, nullptr), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(RegOpenKeyExA(reinterpret_cast<HKEY>(0x1234), "SOFTWARE", 0, KEY_READ, &key), ERROR_INVALID_HANDLE);
  EXPECT_EQ(RegSetValueExA(HKEY_LOCAL_MACHINE, "v", 1, REG_SZ, nullptr, 0), ERROR_INVALID_PARAMETER);
  // Null data is an error only together with a size. With size 0 it stores an empty value, as the
  // buffer size test does.
  EXPECT_EQ(RegSetValueExA(HKEY_LOCAL_MACHINE, "v", 0, REG_SZ, nullptr, 4), ERROR_NOACCESS);
  DWORD reserved = 0;
  EXPECT_EQ(RegQueryValueExA(HKEY_LOCAL_MACHINE, "v", &reserved, nullptr, nullptr, nullptr), ERROR_INVALID_PARAMETER);
  // Trailing backslash is allowed; NULL and "" reopen the same key.
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\", 0, KEY_READ, &key), ERROR_SUCCESS);
  HKEY same = nullptr;
  ASSERT_EQ(RegOpenKeyExA(key, nullptr, 0, KEY_READ, &same), ERROR_SUCCESS);
  EXPECT_EQ(subkey_names(same), std::vector<std::string>{"Classes"});
  RegCloseKey(same);
  RegCloseKey(key);
  // HKEY_CLASSES_ROOT is HKLM\SOFTWARE\Classes; HKEY_CURRENT_USER is HKEY_USERS\.DEFAULT.
  ASSERT_EQ(RegCreateKeyExA(HKEY_CLASSES_ROOT, ".txt", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr), ERROR_SUCCESS);
  RegCloseKey(key);
  EXPECT_TRUE(nt::registry::key_exists("SOFTWARE\\Classes\\.txt", local));
  // The restricted token may still write below HKEY_CURRENT_USER, unlike below HKEY_LOCAL_MACHINE.
  // Opening the new key through HKEY_USERS then shows that both names lead to the same place.
  env.set("NT_TOKEN", "restricted");
  ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Mine", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  RegCloseKey(key);
  ASSERT_EQ(RegOpenKeyExA(HKEY_USERS, ".DEFAULT\\Software\\Mine", 0, KEY_READ, &key), ERROR_SUCCESS);
  RegCloseKey(key);
}

// Two processes writing the same machine at once both succeed.
TEST_F(RegistryTest, ConcurrentWritersInTwoProcesses) {
  constexpr int kValues = 200;
  pid_t children[2];
  for (int p = 0; p < 2; ++p) {
    children[p] = fork();
    ASSERT_GE(children[p], 0);
    // The child reports only through its exit status, as a failed expectation would be recorded in
    // its own copy of the test state and never reach the parent.
    if (children[p] == 0) {
      int failures = 0;
      for (int i = 0; i < kValues; ++i) {
        HKEY key = nullptr;
        std::string path = "SOFTWARE\\Shared\\Writer" + std::to_string(p);
        if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) !=
            ERROR_SUCCESS) {
          ++failures;
          continue;
        }
        std::string name = "v" + std::to_string(i);
        DWORD data = DWORD(i);
        if (RegSetValueExA(key, name.c_str(), 0, REG_DWORD, reinterpret_cast<BYTE*>(&data), 4) != ERROR_SUCCESS) ++failures;
        // The backslash here is part of a value name, not a path: the value sits on the root key
        // itself. Both processes overwrite this one value in every round, while their other values
        // go to separate keys.
        if (RegSetValueExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Shared", 0, REG_DWORD, reinterpret_cast<BYTE*>(&data), 4) !=
            ERROR_SUCCESS)
          ++failures;
        RegCloseKey(key);
      }
      // Leaves without running destructors or exit handlers, so the child does not tear down the
      // fixture that the parent is still using.
      _exit(failures == 0 ? 0 : 1);
    }
  }
  for (pid_t child : children) {
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  // Every round wrote a new name, v0 to v199, so a count below 200 means that a write reported as
  // successful was lost.
  EXPECT_EQ(nt::registry::values("SOFTWARE\\Shared\\Writer0", local).size(), size_t(kValues));
  EXPECT_EQ(nt::registry::values("SOFTWARE\\Shared\\Writer1", local).size(), size_t(kValues));
}

// Open handles keep what they know of their key only while nothing was written:
// a change another process commits reaches them on their next call.
TEST_F(RegistryTest, OpenHandlesSeeChangesOfAnotherProcess) {
  KeyGuard list{create("SOFTWARE\\Seen\\List")};
  KeyGuard gone{create("SOFTWARE\\Seen\\Gone")};
  KeyGuard b{create("SOFTWARE\\Seen\\List\\b")};
  ASSERT_EQ(set_sz(gone.key, "v", "x"), ERROR_SUCCESS);
  char name[16];
  // This call and the query below let both handles learn about their keys before the other process
  // changes them. Without them the later checks could pass even if handles kept stale knowledge.
  ASSERT_EQ(RegEnumKeyA(list.key, 0, name, sizeof name), ERROR_SUCCESS);
  EXPECT_STREQ(name, "b");
  DWORD size = 0;
  ASSERT_EQ(RegQueryValueExA(gone.key, "v", nullptr, nullptr, nullptr, &size), ERROR_SUCCESS);

  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    HKEY a = nullptr;
    // "a" sorts before "b" and so shifts the index the parent has already read. "Gone" is deleted
    // and made again, so that its path exists while the parent's handle still means the old key.
    bool ok = RegCreateKeyA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Seen\\List\\a", &a) == ERROR_SUCCESS &&
              RegDeleteKeyA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Seen\\Gone") == ERROR_SUCCESS &&
              RegCreateKeyA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Seen\\Gone", &a) == ERROR_SUCCESS;
    _exit(ok ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  EXPECT_EQ(subkey_names(list.key), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(RegQueryValueExA(gone.key, "v", nullptr, nullptr, nullptr, &size), ERROR_KEY_DELETED);
}

// A writer killed in the middle of its work leaves whole values or none.
TEST_F(RegistryTest, KilledWriterLeavesTheStoreConsistent) {
  constexpr DWORD kSize = 64 * 1024;
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::vector<BYTE> blob(kSize);
    // Runs until killed. Key and value name repeat together every 350 rounds, after which old
    // values are overwritten with a different byte: round 0 writes 0 and round 350 writes 94 (350
    // mod 256). A mix of two writes would therefore show as unequal bytes.
    for (int i = 0;; ++i) {
      HKEY key = nullptr;
      std::string path = "SOFTWARE\\Killed\\K" + std::to_string(i % 50);
      RegCreateKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
      std::fill(blob.begin(), blob.end(), BYTE(i));
      RegSetValueExA(key, ("v" + std::to_string(i % 7)).c_str(), 0, REG_BINARY, blob.data(), kSize);
      RegCloseKey(key);
    }
  }
  // Let it write for a while, then kill it without warning.
  for (int waited = 0; waited < 200 && nt::registry::subkeys("SOFTWARE\\Killed", local).size() < 20; ++waited) usleep(20000);
  // The wait above ends once 20 keys are there, or after 200 rounds of 20 ms, about 4 seconds.
  // SIGKILL cannot be caught, so the writer gets no chance to finish or roll back.
  kill(child, SIGKILL);
  int status = 0;
  // Only after this is the writer certain to be gone, with its file locks released, so the checks
  // below look at a store that no longer changes.
  waitpid(child, &status, 0);

  sqlite3* db = nullptr;
  // Opens the file with SQLite directly, so the check does not depend on the registry code under
  // test. The integrity check yields a single row "ok" when it finds nothing wrong.
  ASSERT_EQ(sqlite3_open((local / "registry.db").c_str(), &db), SQLITE_OK);
  sqlite3_stmt* check = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &check, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_step(check), SQLITE_ROW);
  EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(check, 0)), "ok");
  sqlite3_finalize(check);
  sqlite3_close(db);
  auto keys = nt::registry::subkeys("SOFTWARE\\Killed", local);
  // Without any key the loop below would check nothing and the test would pass without proof.
  EXPECT_FALSE(keys.empty());
  for (const std::string& k : keys) {
    for (const nt::registry::Value& v : nt::registry::values("SOFTWARE\\Killed\\" + k, local)) {
      // Has to stop the test when it fails, since the next line reads the first byte and needs
      // data to be there. A whole value has the full 65536 bytes, all equal to the first.
      ASSERT_EQ(v.data.size(), kSize) << k << " " << v.name;
      EXPECT_EQ(std::count(v.data.begin(), v.data.end(), v.data[0]), std::ptrdiff_t(kSize)) << k << " " << v.name;
    }
  }
}

}  // namespace
