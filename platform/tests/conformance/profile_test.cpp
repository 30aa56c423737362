// Profile (INI) files: reading keys, sections and section names with the
// buffer rules of each call, the arguments refused, and writing (strings,
// whole sections, deleting keys and sections).
#include "conformance.h"

#include <vector>

namespace {

using conformance::Canary;
using conformance::kSentinel;
using conformance::sentinel;

// "a\0b\0\0" as a string, from a list of entries.
std::string list(std::initializer_list<const char*> items) {
  // The calls return the length without the last NUL, hence size() - 1 in the tests: {"a", "b"}
  // makes 5 bytes and a call reports 4. The NULs are appended as characters, so they count in
  // size().
  std::string s;
  for (const char* i : items) {
    s += i;
    s += '\0';
  }
  s += '\0';
  return s;
}

// Googletest builds a new fixture for each test and SetUp writes the file again, so a test may
// change or delete entries without affecting the next one.
class Profile : public testing::Test {
 protected:
  void SetUp() override {
    file = scratch.path("test.ini");
    // Each part serves a test: blanks around "=" and at the end of a value, a line with no "=", a
    // quoted value, and a section with no keys. A failed write is fatal here, so the test body
    // does not run on a missing file.
    ASSERT_TRUE(conformance::write_bytes(file,
                                         "[One]\r\n"
                                         "alpha=1\r\n"
                                         "beta = two words \r\n"
                                         "loose line\r\n"
                                         "gamma=\"quoted\"\r\n"
                                         "\r\n"
                                         "[Two]\r\n"
                                         "k=v\r\n"
                                         "[Empty]\r\n"));
  }
  conformance::ScratchDir scratch{"profile"};
  std::string file;
};

TEST_F(Profile, StringsOfAKey) {
  struct Row {
    const char* app;
    const char* key;
    const char* def;
    DWORD size;
    // The length without the NUL, so result + 1 bytes are compared and the canary must begin right
    // after them.
    DWORD result;
    const char* out;  // with its NUL
  } rows[] = {
      {"One", "alpha", "d", 16, 1, "1"},
      {"one", "ALPHA", "d", 16, 1, "1"},
      {"One", "beta", "d", 16, 9, "two words"},
      {"One", "gamma", "d", 16, 6, "quoted"},
      {"One", "missing", "default", 16, 7, "default"},
      {"One", "missing", "trailing  ", 16, 8, "trailing"},
      {"Nowhere", "alpha", "d", 16, 1, "d"},
      {"One", "beta", "d", 4, 3, "two"},  // cut to the buffer: nSize - 1
  };
  // Names match in any case, blanks around a value and one pair of quotes are removed, and a
  // default loses its trailing blanks: "trailing  " returns 8. With size 4, "two words" is cut to
  // three characters and a NUL.
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.app) + "/" + row.key + " size " + std::to_string(row.size));
    Canary<char, 32> buf;
    EXPECT_EQ(GetPrivateProfileStringA(row.app, row.key, row.def, buf, row.size, file.c_str()), row.result);
    EXPECT_EQ(std::string(buf.data, row.result + 1), std::string(row.out, row.result + 1));
    EXPECT_TRUE(buf.untouched_from(row.result + 1));
  }
}

TEST_F(Profile, KeysOfASectionAreTheLinesWithAnEqualsSign) {
  Canary<char, 64> buf;
  // A null key asks for the names of the keys. The list is alpha, beta and gamma, 18 bytes with
  // its NULs, so the call returns 17.
  DWORD n = GetPrivateProfileStringA("One", nullptr, "", buf, buf.size(), file.c_str());
  std::string expect = list({"alpha", "beta", "gamma"});
  EXPECT_EQ(n, expect.size() - 1);
  EXPECT_EQ(buf.text(expect.size()), expect);
  EXPECT_TRUE(buf.untouched_from(expect.size()));
}

TEST_F(Profile, SectionsCutTheLastEntryToTheBuffer) {
  // Lines without blanks around their "=": NT 4.0 gives a section's lines as
  // written, later versions (and Wine) remove those blanks, and the platform
  // keeps NT 4.0's form (hotfix's description file relies on it).
  ASSERT_TRUE(conformance::write_bytes(file, "[One]\r\nalpha=1\r\nbeta=two words\r\nloose line\r\ngamma=\"quoted\"\r\n"));
  // Unlike the list of keys, a section's lines include the one without "=" and keep the quotes.
  // The list is 50 bytes, so 49 is returned.
  std::string whole = list({"alpha=1", "beta=two words", "loose line", "gamma=\"quoted\""});
  {
    Canary<char, 128> buf;
    DWORD n = GetPrivateProfileSectionA("One", buf, buf.size(), file.c_str());
    EXPECT_EQ(n, whole.size() - 1);
    EXPECT_EQ(buf.text(whole.size()), whole);
    EXPECT_TRUE(buf.untouched_from(whole.size()));
  }
  // 12 bytes: "alpha=1\0", then "be" of the next entry and two NULs; nSize - 2.
  Canary<char, 32> buf;
  EXPECT_EQ(GetPrivateProfileSectionA("One", buf, 12, file.c_str()), 10u);
  // The explicit length carries the comparison past the first NUL, where a plain literal would
  // end.
  EXPECT_EQ(buf.text(12), std::string("alpha=1\0be\0\0", 12));
  EXPECT_TRUE(buf.untouched_from(12));
  // A missing section: an empty list.
  Canary<char, 8> none;
  // The zero alone would not show that the buffer was written; the first byte must have changed
  // from the fill to a NUL.
  EXPECT_EQ(GetPrivateProfileSectionA("Nowhere", none, none.size(), file.c_str()), 0u);
  EXPECT_EQ(none.data[0], '\0');
}

TEST_F(Profile, SectionNames) {
  std::string all = list({"One", "Two", "Empty"});
  Canary<char, 64> buf;
  // Names come in the order of the file, and a section with no keys is listed too. The three names
  // take 15 bytes with their NULs, so 14 is returned.
  DWORD n = GetPrivateProfileSectionNamesA(buf, buf.size(), file.c_str());
  EXPECT_EQ(n, all.size() - 1);
  EXPECT_EQ(buf.text(all.size()), all);
  EXPECT_TRUE(buf.untouched_from(all.size()));
  // The same list as GetPrivateProfileString with no section.
  Canary<char, 64> same;
  EXPECT_EQ(GetPrivateProfileStringA(nullptr, nullptr, "", same, same.size(), file.c_str()), n);
  EXPECT_EQ(same.text(all.size()), all);
  // Too small: nSize - 2.
  Canary<char, 16> small;
  EXPECT_EQ(GetPrivateProfileSectionNamesA(small, 6, file.c_str()), 4u);
}

TEST_F(Profile, IntegersOfAKey) {
  // The numbers go in through the writing call, so this test also depends on a new section being
  // added to an existing file.
  ASSERT_TRUE(WritePrivateProfileStringA("Num", "plain", "42", file.c_str()));
  ASSERT_TRUE(WritePrivateProfileStringA("Num", "lead", "  17abc", file.c_str()));
  ASSERT_TRUE(WritePrivateProfileStringA("Num", "word", "abc", file.c_str()));
  struct Row {
    const char* key;
    INT def;
    UINT result;
  } rows[] = {
      {"plain", 5, 42},
      {"lead", 5, 17},
      {"word", 5, 0},
      {"missing", 5, 5},
  };
  // Leading blanks are skipped and reading stops at the first character that is no digit, so "
  // 17abc" is 17. A key that exists without digits gives 0; the default 5 is for a missing key.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.key);
    EXPECT_EQ(GetPrivateProfileIntA("Num", row.key, row.def, file.c_str()), row.result);
  }
}

TEST_F(Profile, WritingKeepsTheRestOfTheFile) {
  // Replacing a value, adding a key to a section, adding a section.
  EXPECT_TRUE(WritePrivateProfileStringA("Two", "k", "new", file.c_str()));
  // The new key goes at the end of its own section, before [Empty], as the search in the file's
  // text below checks.
  EXPECT_TRUE(WritePrivateProfileStringA("Two", "added", "x", file.c_str()));
  EXPECT_TRUE(WritePrivateProfileStringA("Three", "z", "9", file.c_str()));
  char buf[32];
  EXPECT_EQ(GetPrivateProfileStringA("Two", "k", "", buf, sizeof buf, file.c_str()), 3u);
  EXPECT_STREQ(buf, "new");
  EXPECT_EQ(GetPrivateProfileStringA("Two", "added", "", buf, sizeof buf, file.c_str()), 1u);
  EXPECT_EQ(GetPrivateProfileStringA("Three", "z", "", buf, sizeof buf, file.c_str()), 1u);
  // An entry of a section that was not written to must read as before.
  EXPECT_EQ(GetPrivateProfileStringA("One", "beta", "", buf, sizeof buf, file.c_str()), 9u);
  std::string text = conformance::read_bytes(file);
  EXPECT_NE(text.find("[Two]\r\nk=new\r\nadded=x\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find("[Three]\r\nz=9\r\n"), std::string::npos) << text;
  // A line without "=" has no key to be read by, so its survival is looked for in the raw text.
  EXPECT_NE(text.find("loose line\r\n"), std::string::npos) << text;

  // A NULL string deletes the key; a NULL key deletes the section.
  EXPECT_TRUE(WritePrivateProfileStringA("Two", "added", nullptr, file.c_str()));
  // The length of "gone", 4, tells a deleted key from one left with an empty value, which would
  // return 0.
  EXPECT_EQ(GetPrivateProfileStringA("Two", "added", "gone", buf, sizeof buf, file.c_str()), 4u);
  EXPECT_TRUE(WritePrivateProfileStringA("One", nullptr, nullptr, file.c_str()));
  Canary<char, 32> names;
  // Removing One leaves the others in file order, with Three last because it was added last.
  std::string left = list({"Two", "Empty", "Three"});
  EXPECT_EQ(GetPrivateProfileSectionNamesA(names, names.size(), file.c_str()), left.size() - 1);
  EXPECT_EQ(names.text(left.size()), left);
}

TEST_F(Profile, WritingMakesTheFile) {
  std::string fresh = scratch.path("fresh.ini");
  EXPECT_TRUE(WritePrivateProfileStringA("S", "k", "v", fresh.c_str()));
  // The whole content is compared, so a stray blank line or a bare line feed would fail.
  EXPECT_EQ(conformance::read_bytes(fresh), "[S]\r\nk=v\r\n");
  // A whole section at once replaces its entries.
  EXPECT_TRUE(WritePrivateProfileSectionA("S", "a=1\0b=2\0", fresh.c_str()));
  // The old k=v is gone: the call replaces the section's lines and does not merge them. In the
  // list passed, the written \0 ends the last entry and the literal's own terminator ends the
  // list.
  EXPECT_EQ(conformance::read_bytes(fresh), "[S]\r\na=1\r\nb=2\r\n");
  EXPECT_TRUE(WritePrivateProfileSectionA("T", "c=3\0", fresh.c_str()));
  EXPECT_EQ(conformance::read_bytes(fresh), "[S]\r\na=1\r\nb=2\r\n[T]\r\nc=3\r\n");
  // No directory: nothing made.
  std::string nowhere = scratch.path("no\\such\\x.ini");
  sentinel();
  // A missing file is created, as above, but missing directories are not.
  EXPECT_FALSE(WritePrivateProfileStringA("S", "k", "v", nowhere.c_str()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
}

TEST_F(Profile, WideStrings) {
  auto wide = [](const char* s) {
    // Widens byte by byte, which is right for ASCII text only. That covers the names used here and
    // needs the scratch path to be ASCII as well.
    std::vector<WCHAR> w(s, s + std::strlen(s));
    w.push_back(0);
    return w;
  };
  // These vectors own the text that data() points to, so they must outlive the calls below.
  auto wfile = wide(file.c_str()), app = wide("One"), key = wide("beta"), def = wide("d");
  Canary<WCHAR, 16> buf;
  EXPECT_EQ(GetPrivateProfileStringW(app.data(), key.data(), def.data(), buf, buf.size(), wfile.data()), 9u);
  const WCHAR expect[] = {'t', 'w', 'o', ' ', 'w', 'o', 'r', 'd', 's', 0};
  EXPECT_EQ(0, std::memcmp(buf.data, expect, sizeof expect));
  EXPECT_TRUE(buf.untouched_from(sizeof expect));
  auto missing = wide("missing");
  // The buffer still holds the text of the first call, so finding 'd' at its start shows that the
  // default was written over it.
  EXPECT_EQ(GetPrivateProfileStringW(app.data(), missing.data(), def.data(), buf, buf.size(), wfile.data()), 1u);
  EXPECT_EQ(buf.data[0], 'd');
}

TEST_F(Profile, ZeroSizedBuffers) {
  Canary<char, 8> buf;
  // With no room at all, not even a NUL may be written, although the key exists.
  EXPECT_EQ(GetPrivateProfileStringA("One", "alpha", "d", buf, 0, file.c_str()), 0u);
  EXPECT_TRUE(buf.untouched_from(0));
}

TEST_F(Profile, ZeroSizedSectionBuffer) {
  CONFORMANCE_WINE_DIFFERS("Wine's GetPrivateProfileSectionA writes before the buffer when nSize is 0");
  Canary<char, 8> buf;
  // The pointer is set four bytes into the buffer so that a write before it also lands in filled
  // bytes, where the check from 0 can see it.
  EXPECT_EQ(GetPrivateProfileSectionA("One", buf.get() + 4, 0, file.c_str()), 0u);
  EXPECT_TRUE(buf.untouched_from(0));
}

TEST_F(Profile, ANulByteEndsItsLine) {
  CONFORMANCE_WINE_DIFFERS("Wine's profile reader reads no section of a file holding a NUL byte");
  std::string nul = scratch.path("nul.ini");
  // The explicit length is needed to get past the NUL inside the text; from a plain literal the
  // string would end at "a=1".
  ASSERT_TRUE(conformance::write_bytes(nul, std::string("[N]\r\na=1\0junk\r\nb=2\r\n", 21)));
  Canary<char, 32> buf;
  // "junk" is dropped with the rest of its line, but b=2 must still be found: the NUL ends a line
  // and not the file.
  std::string expect = list({"a=1", "b=2"});
  EXPECT_EQ(GetPrivateProfileSectionA("N", buf, buf.size(), nul.c_str()), expect.size() - 1);
  EXPECT_EQ(buf.text(expect.size()), expect);
}

TEST_F(Profile, ArgumentsRefused) {
  sentinel();
  EXPECT_EQ(GetPrivateProfileSectionA("One", nullptr, 8, file.c_str()), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  sentinel();
  // For this call the result alone is checked; no last error is expected of it.
  EXPECT_EQ(GetPrivateProfileStringA("One", "alpha", "d", nullptr, 8, file.c_str()), 0u);
  // Writing with no section.
  EXPECT_FALSE(WritePrivateProfileStringA(nullptr, "k", "v", file.c_str()));
}

TEST_F(Profile, WritingASectionWithoutAName) {
  CONFORMANCE_WINE_DIFFERS("Wine's WritePrivateProfileSectionA reads through a NULL section name");
  EXPECT_FALSE(WritePrivateProfileSectionA(nullptr, "k=v\0", file.c_str()));
}

TEST_F(Profile, SectionNamesWithoutABuffer) {
  CONFORMANCE_WINE_DIFFERS("Wine's GetPrivateProfileSectionNamesA writes through a NULL buffer");
  sentinel();
  // The size is not zero, so the call has room promised to it and must refuse the null pointer
  // itself, with the last error set.
  EXPECT_EQ(GetPrivateProfileSectionNamesA(nullptr, 8, file.c_str()), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

}  // namespace
