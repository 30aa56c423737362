// The parsers against malformed input: every damaged file gives an error
// (or fewer resources), never a crash or a read outside the data.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/text.h"
#include "resource/pe_image.h"
#include "resource/resource_set.h"
#include "resource/tables.h"
#include "testkit.h"
#include "windows.h"
#include "last_error.h"

namespace {

using nt::resource::Bytes;
using Buffer = std::vector<uint8_t>;

// Builds small binary files in memory and feeds them to the PE, .res, message table, string block
// and version parsers. Values are written low byte first at fixed offsets, and the buffer grows
// when a write lands past its end. The usual pattern is to build a valid file, change one field
// and expect the parser's error code; the valid form is parsed too, so that a refusal can be
// blamed on the change. The damage offsets depend on the layout the builders write, so the two
// must change together.
void put16(Buffer& b, size_t at, uint32_t v) {
  if (b.size() < at + 2) b.resize(at + 2);
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}
// Low half first, so 0x80000018 is stored as 18 00 00 80. Growth is left to put16.
void put32(Buffer& b, size_t at, uint32_t v) {
  put16(b, at, v & 0xFFFF);
  put16(b, at + 2, v >> 16);
}

// Offsets of the test image's parts, for the mutations below.
constexpr size_t kLfanew = 0x3C, kPe = 0x40, kSections = kPe + 6, kOptional = kPe + 24, kSectionTable = kOptional + 224;
constexpr size_t kRsrc = 0x200;  // file offset of the resource section (RVA 0x1000)
// Each directory is a 16-byte header with one 8-byte entry, 0x18 bytes in all, so the three levels
// start at 0, 0x18 and 0x30 in the section and the entries lie 16 bytes further on.
constexpr size_t kTypeEntry = kRsrc + 16, kNameEntry = kRsrc + 0x18 + 16, kLangEntry = kRsrc + 0x30 + 16;
// The three directories end at 0x48. The data entry takes 16 bytes, which puts "hello" at 0x58.
constexpr size_t kDataEntry = kRsrc + 0x48;

// A minimal i386 DLL with one section holding one RT_RCDATA resource (1, 0x409) "hello".
Buffer make_pe() {
  // The file ends exactly where the section's raw data ends, at 0x260. EveryTruncationIsSafe
  // relies on this: with slack at the end, a slightly shortened file would still be valid. Fields
  // not set below stay zero.
  Buffer b(kRsrc + 0x60, 0);
  put16(b, 0, 0x5A4D);
  put32(b, kLfanew, kPe);
  put32(b, kPe, 0x00004550);
  put16(b, kPe + 4, 0x014C);
  put16(b, kSections, 1);
  // Must equal the real size of the optional header, 96 bytes plus 16 directories of 8, because
  // the section table is found by adding it.
  put16(b, kPe + 20, 224);
  put16(b, kPe + 22, 0x2102);
  put16(b, kOptional, 0x10B);
  put32(b, kOptional + 28, 0x10000000);
  put16(b, kOptional + 68, 3);
  put32(b, kOptional + 92, 16);
  put32(b, kOptional + 96 + 16, 0x1000);  // resource directory
  put32(b, kOptional + 96 + 20, 0x60);
  std::memcpy(&b[kSectionTable], ".rsrc", 5);
  // Virtual size, RVA, raw size and file offset, in that order. They map RVA 0x1000 + x to file
  // offset 0x200 + x.
  put32(b, kSectionTable + 8, 0x60);
  put32(b, kSectionTable + 12, 0x1000);
  put32(b, kSectionTable + 16, 0x60);
  put32(b, kSectionTable + 20, kRsrc);
  // type 10 -> name 1 -> language 0x409 -> data entry -> "hello"
  put16(b, kRsrc + 14, 1);
  put32(b, kTypeEntry, 10);
  // The high bit marks a subdirectory, and the rest is its offset from the start of the resource
  // section, here 0x18.
  put32(b, kTypeEntry + 4, 0x80000018);
  put16(b, kRsrc + 0x18 + 14, 1);
  put32(b, kNameEntry, 1);
  put32(b, kNameEntry + 4, 0x80000030);
  put16(b, kRsrc + 0x30 + 14, 1);
  put32(b, kLangEntry, 0x409);
  // No high bit, so this offset leads to a data entry and ends the descent.
  put32(b, kLangEntry + 4, 0x48);
  // Unlike the directory offsets this is an RVA: 0x1058 - 0x1000 + 0x200 gives file offset 0x258,
  // where the text is copied.
  put32(b, kDataEntry, 0x1058);
  put32(b, kDataEntry + 4, 5);
  std::memcpy(&b[kRsrc + 0x58], "hello", 5);
  return b;
}

TEST(PeParser, ValidImage) {
  Buffer pe = make_pe();
  nt::resource::PeImage image;
  ASSERT_EQ(nt::resource::parse_pe(Bytes(pe.data(), pe.size()), image), 0u);
  EXPECT_EQ(image.machine, 0x014C);
  EXPECT_FALSE(image.pe32plus);
  ASSERT_EQ(image.resources.size(), 1u);
  EXPECT_EQ(image.resources[0].type.number, 10);
  EXPECT_EQ(image.resources[0].language, 0x409);
  EXPECT_EQ(std::string(image.resources[0].data.begin(), image.resources[0].data.end()), "hello");
}

TEST(PeParser, DamagedImagesAreRefused) {
  struct Case {
    const char* what;
    std::function<void(Buffer&)> damage;
  };
  // Some rows rest on arithmetic. 200 sections of 40 bytes from 0x138 run far beyond the
  // 0x260-byte file. A name at 0x58 reads "he" as its length, 0x6568 units. A data entry at 0x5C
  // would end at 0x6C, past the section's 0x60. The loop rows need a parser that does not follow
  // directories without limit.
  const Case cases[] = {
      {"no MZ", [](Buffer& b) { b[0] = 'X'; }},
      {"header offset past the end", [](Buffer& b) { put32(b, kLfanew, 0xFFFFFFF0); }},
      {"no PE signature", [](Buffer& b) { b[kPe + 1] = 'X'; }},
      {"section table past the end", [](Buffer& b) { put16(b, kSections, 200); }},
      {"unknown optional header", [](Buffer& b) { put16(b, kOptional, 0x999); }},
      {"optional header larger than the file", [](Buffer& b) { put16(b, kPe + 20, 0xFFFF); }},
      {"resource directory outside every section", [](Buffer& b) { put32(b, kOptional + 96 + 16, 0x9000); }},
      {"directory loops to the root", [](Buffer& b) { put32(b, kNameEntry + 4, 0x80000000); }},
      {"directory loops to itself", [](Buffer& b) { put32(b, kNameEntry + 4, 0x80000018); }},
      {"language level points to a directory", [](Buffer& b) { put32(b, kLangEntry + 4, 0x80000000 | 0x48); }},
      {"type level points to data", [](Buffer& b) { put32(b, kTypeEntry + 4, 0x48); }},
      {"entry count past the section", [](Buffer& b) { put16(b, kRsrc + 14, 0xFFFF); }},
      {"name string past the section", [](Buffer& b) { put32(b, kNameEntry, 0x80000000 | 0x5000); }},
      {"name string longer than the section", [](Buffer& b) { put32(b, kNameEntry, 0x80000000 | 0x58); }},
      {"data outside its section", [](Buffer& b) { put32(b, kDataEntry, 0x8000); }},
      {"data longer than its section", [](Buffer& b) { put32(b, kDataEntry + 4, 0x7FFFFFFF); }},
      {"data entry past the section", [](Buffer& b) { put32(b, kLangEntry + 4, 0x5C); }},
      {"section raw data past the file", [](Buffer& b) { put32(b, kSectionTable + 16, 0x10000); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh image for each row, so that only one field is wrong at a time.
    Buffer pe = make_pe();
    c.damage(pe);
    nt::resource::PeImage image;
    EXPECT_EQ(nt::resource::parse_pe(Bytes(pe.data(), pe.size()), image), static_cast<DWORD>(ERROR_BAD_EXE_FORMAT));
  }
}

TEST(PeParser, EveryTruncationIsSafe) {
  Buffer pe = make_pe();
  for (size_t n = 0; n < pe.size(); ++n) {
    // An exact copy of the first n bytes, so that a read past n leaves the buffer and does not
    // quietly find the rest of the good image.
    Buffer cut(pe.begin(), pe.begin() + static_cast<ptrdiff_t>(n));
    nt::resource::PeImage image;
    // Even the loss of the last byte must be refused, since the section header then claims raw
    // data past the end of the file.
    EXPECT_EQ(nt::resource::parse_pe(Bytes(cut.data(), cut.size()), image), static_cast<DWORD>(ERROR_BAD_EXE_FORMAT)) << n;
  }
}

TEST(PeParser, LoadLibraryAsDataFile) {
  nt::test::TempDir dir;
  Buffer good = make_pe();
  Buffer looping = make_pe();
  // Points the name level back at the root directory, the same damage as in the table above, this
  // time met through the loader.
  put32(looping, kNameEntry + 4, 0x80000000);
  nt::test::write_file(dir.path() / "good.dll", std::string(good.begin(), good.end()));
  nt::test::write_file(dir.path() / "loop.dll", std::string(looping.begin(), looping.end()));
  nt::test::write_file(dir.path() / "text.dll", "just text");

  std::string good_path = (dir.path() / "good.dll").string();
  HMODULE module = LoadLibraryExA(good_path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(module, nullptr);
  HRSRC found = FindResourceA(module, MAKEINTRESOURCEA(1), RT_RCDATA);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(SizeofResource(module, found), 5u);
  EXPECT_EQ(std::memcmp(LockResource(LoadResource(module, found)), "hello", 5), 0);
  char name[MAX_PATH];
  EXPECT_GT(GetModuleFileNameA(module, name, MAX_PATH), 0u);
  // No message table in it.
  char text[64];
  nt::test::arm_last_error();
  // The module holds only RT_RCDATA, so the lookup fails on the resource type before the id
  // matters.
  EXPECT_EQ(FormatMessageA(FORMAT_MESSAGE_FROM_HMODULE, module, 1, 0, text, 64, nullptr), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_TYPE_NOT_FOUND));
  EXPECT_TRUE(FreeLibrary(module));
  nt::test::arm_last_error();
  // The one load was already released, so the handle no longer names a module and a second release
  // must fail.
  EXPECT_FALSE(FreeLibrary(module));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));

  struct Case {
    const char* file;
    DWORD error;
  };
  // A file that exists but does not parse is told apart from one that is not there.
  const Case cases[] = {{"loop.dll", ERROR_BAD_EXE_FORMAT}, {"text.dll", ERROR_BAD_EXE_FORMAT}, {"none.dll", ERROR_MOD_NOT_FOUND}};
  for (const Case& c : cases) {
    std::string path = (dir.path() / c.file).string();
    nt::test::arm_last_error();
    EXPECT_EQ(LoadLibraryExA(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE), nullptr) << c.file;
    EXPECT_EQ(GetLastError(), c.error) << c.file;
  }
}

// A .res with the null header and one RCDATA resource named 1 holding "abc".
Buffer make_res() {
  Buffer b(32, 0);
  // The null entry has data size 0 and header size 32, so the real entry begins at byte 32.
  put32(b, 4, 32);
  put16(b, 8, 0xFFFF);
  put16(b, 12, 0xFFFF);
  size_t h = 32;
  put32(b, h, 3);
  put32(b, h + 4, 32);
  // 0xFFFF says that a number follows in place of a string: type 10 here, then name 1 in the same
  // way.
  put16(b, h + 8, 0xFFFF);
  put16(b, h + 10, 10);
  put16(b, h + 12, 0xFFFF);
  put16(b, h + 14, 1);
  put16(b, h + 22, 0x409);
  // The data size is 3, but data is padded to a multiple of 4, which makes the file 68 bytes long.
  b.resize(h + 32 + 4, 0);
  std::memcpy(&b[h + 32], "abc", 3);
  return b;
}

TEST(ResParser, ValidAndDamaged) {
  Buffer res = make_res();
  nt::resource::ResourceList list;
  ASSERT_EQ(nt::resource::parse_res(Bytes(res.data(), res.size()), list), 0u);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].language, 0x409);
  EXPECT_EQ(std::string(list[0].data.begin(), list[0].data.end()), "abc");

  struct Case {
    const char* what;
    std::function<void(Buffer&)> damage;
  };
  // Bytes 32 and 36 are the data size and header size of the second entry. Its name field starts
  // at 44.
  const Case cases[] = {
      {"header size too small", [](Buffer& b) { put32(b, 36, 8); }},
      {"header past the end", [](Buffer& b) { put32(b, 36, 0x1000); }},
      {"data past the end", [](Buffer& b) { put32(b, 32, 0x1000); }},
      {"name without its NUL", [](Buffer& b) {
         // Cuts the file right after the header and fills the name field with letters up to the
         // last byte, so a search for the NUL reaches the end of the data.
         b.resize(64);
         put32(b, 36, 32);
         for (size_t i = 44; i < 64; i += 2) put16(b, i, 'A');
         // With no data expected, the data that was cut off cannot be the reason for the error.
         put32(b, 32, 0);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Buffer damaged = make_res();
    c.damage(damaged);
    EXPECT_EQ(nt::resource::parse_res(Bytes(damaged.data(), damaged.size()), list), static_cast<DWORD>(ERROR_INVALID_DATA));
  }
  for (size_t n = 0; n < res.size(); ++n) {
    // The result is not checked, only the bounds. The list is reused from call to call, so a
    // parser that added to its old contents could exceed the limit of one.
    nt::resource::parse_res(Bytes(res.data(), n), list);  // must stay inside the n bytes
    EXPECT_LE(list.size(), 1u);
  }
}

TEST(MessageTable, BuildAndLookUpBothEntryKinds) {
  for (bool unicode : {false, true}) {
    SCOPED_TRACE(unicode);
    // Out of order on purpose: the builder has to sort before it can find the run 5..7. The
    // non-ASCII letter makes the 8-bit table go through the code page.
    std::vector<nt::resource::Message> messages = {
        {7, u"seven\r\n"}, {5, u"five\r\n"}, {6, u"six \u00e4\r\n"}, {100, u"hundred\r\n"}};
    Buffer table = nt::resource::build_message_table(messages, unicode);
    Bytes bytes(table.data(), table.size());
    // The table starts with the block count, then gives each block 12 bytes: lowest id, highest id
    // and the offset of its entries.
    EXPECT_EQ(*bytes.u32(0), 2u);  // runs 5..7 and 100
    EXPECT_EQ(*bytes.u32(4), 5u);
    EXPECT_EQ(*bytes.u32(8), 7u);
    for (const auto& m : messages) {
      std::u16string text;
      EXPECT_EQ(nt::resource::find_message(bytes, m.id, text), 0u);
      // The text must come back without the NUL or the padding stored after it.
      EXPECT_EQ(text, m.text);
    }
    std::u16string text;
    // Id 8 falls between the two runs and id 4 lies below the first one.
    EXPECT_EQ(nt::resource::find_message(bytes, 8, text), static_cast<DWORD>(ERROR_MR_MID_NOT_FOUND));
    EXPECT_EQ(nt::resource::find_message(bytes, 4, text), static_cast<DWORD>(ERROR_MR_MID_NOT_FOUND));
  }
}

TEST(MessageTable, DamagedTables) {
  Buffer good = nt::resource::build_message_table({{1, u"one"}, {2, u"two"}, {3, u"three"}}, false);
  struct Case {
    const char* what;
    std::function<void(Buffer&)> damage;
  };
  // Three consecutive ids make one block, so byte 8 is its highest id and byte 12 the offset of
  // its entries. The two entry rows read that offset first and then overwrite the length at the
  // start of the first entry.
  const Case cases[] = {
      {"block count past the end", [](Buffer& b) { put32(b, 0, 0x10000000); }},
      {"entries offset past the end", [](Buffer& b) { put32(b, 12, 0x10000); }},
      {"zero-length entry", [](Buffer& b) { put16(b, *Bytes(b.data(), b.size()).u32(12), 0); }},
      {"entry longer than the table", [](Buffer& b) { put16(b, *Bytes(b.data(), b.size()).u32(12), 0xFFF0); }},
      {"run longer than its entries", [](Buffer& b) { put32(b, 8, 0xFFFFFFFF); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Buffer table = good;
    c.damage(table);
    std::u16string text;
    // Id 3 is the last entry, so the lookup has to step over the damaged first one. In the long
    // run id 3 still has its entry, so only an id far beyond the real ones walks off the end. The
    // row is picked by its text, which must match exactly.
    DWORD id = std::string(c.what) == "run longer than its entries" ? 0x7FFFFFFF : 3;
    EXPECT_EQ(nt::resource::find_message(Bytes(table.data(), table.size()), id, text), static_cast<DWORD>(ERROR_INVALID_DATA));
  }
}

TEST(StringTable, BlocksAndDamage) {
  Buffer block;
  // Writing at size() appends, so this gives 16 zero counts, a block of 32 bytes with empty slots.
  for (int i = 0; i < 16; ++i) put16(block, block.size(), 0);
  put16(block, 2 * 3, 0);
  Buffer with_text;
  put16(with_text, 0, 2);
  put16(with_text, 2, 'h');
  put16(with_text, 4, 'i');
  // Slot 0 takes a count and two letters; the other 15 slots are a bare zero count each.
  for (int i = 1; i < 16; ++i) put16(with_text, with_text.size(), 0);
  auto ref = nt::resource::string_in_block(Bytes(with_text.data(), with_text.size()), 0);
  ASSERT_TRUE(ref);
  EXPECT_EQ(ref->length, 2u);
  EXPECT_EQ(ref->offset, 2u);
  // An empty slot in a sound block still gives a value, with length 0. No value means that the
  // block is malformed or the index out of range.
  EXPECT_TRUE(nt::resource::string_in_block(Bytes(block.data(), block.size()), 15));
  EXPECT_FALSE(nt::resource::string_in_block(Bytes(with_text.data(), 3), 0));     // text cut short
  // Ten bytes hold only five counts, so the walk to slot 15 runs out of data.
  EXPECT_FALSE(nt::resource::string_in_block(Bytes(block.data(), 10), 15));      // block cut short
  EXPECT_FALSE(nt::resource::string_in_block(Bytes(block.data(), block.size()), 16));
}

TEST(VersionParser, DamagedBlocks) {
  // VS_VERSION_INFO with no value and one empty child "A".
  Buffer v;
  // Writes a node header (length, value size 0, type 1 for text) and then the key with its NUL
  // from byte 6. The length is passed in rather than computed, so that it can be wrong.
  auto node = [&](size_t at, uint16_t length, const char16_t* key) {
    put16(v, at, length);
    put16(v, at + 2, 0);
    put16(v, at + 4, 1);
    size_t k = at + 6;
    for (; *key; ++key, k += 2) put16(v, k, *key);
    put16(v, k, 0);
  };
  // The key is 15 letters and a NUL, so it ends at 6 + 32 = 0x26. Aligned to 4 that is 0x28, where
  // the child is placed.
  node(0, 0x30, u"VS_VERSION_INFO");
  node(0x28, 4, u"");  // a child shorter than its own header
  v.resize(0x30, 0);
  nt::resource::VersionNode root;
  EXPECT_EQ(nt::resource::parse_version(Bytes(v.data(), v.size()), root), static_cast<DWORD>(ERROR_INVALID_DATA));
  put16(v, 0, 0x400);  // longer than the data
  EXPECT_EQ(nt::resource::parse_version(Bytes(v.data(), v.size()), root), static_cast<DWORD>(ERROR_INVALID_DATA));
  // The root now ends just before the bad child, so those bytes belong to no node and the parse
  // succeeds. This shows that the child caused the first error.
  put16(v, 0, 0x28);
  EXPECT_EQ(nt::resource::parse_version(Bytes(v.data(), v.size()), root), 0u);
  EXPECT_EQ(nt::to_utf8(root.key), "VS_VERSION_INFO");
}

}  // namespace
