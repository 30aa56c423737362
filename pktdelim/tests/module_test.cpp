// The shipped module as a file: what it exports and imports, that it has no
// initialisers, and that its name lies in the code section.
#include <regex>
#include <set>
#include <sstream>

#include "harness.h"

namespace {

// Keeps the last word of each nm line, which is the symbol name: "0000000000001139 T PdLoad" gives
// PdLoad, and "U MemoryFree" gives MemoryFree although it has no address column.
std::set<std::string> dynamic_symbols(const char* which) {
  auto r = nt::test::run({"/usr/bin/nm", "-D", which, pdtest::module_path().string()});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  std::set<std::string> names;
  std::istringstream lines(r.out);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::string word, last;
    while (words >> word) last = word;
    if (!last.empty()) names.insert(last);
  }
  return names;
}

TEST(Module, ExportsOnlyPdLoadAndPdUnload) {
  EXPECT_EQ(dynamic_symbols("--defined-only"), (std::set<std::string>{"PdLoad", "PdUnload"}));
}

TEST(Module, ImportsOnlyTheHostRuntime) {
  // The sets are compared whole, so a missing import fails as well as an extra one.
  EXPECT_EQ(dynamic_symbols("--undefined-only"), (std::set<std::string>{"MemoryAllocate", "MemoryFree"}));
  auto r = nt::test::run({"/usr/bin/readelf", "-d", "-W", pdtest::module_path().string()});
  // A NEEDED entry names a library the loader must bring in; with none, the two symbols have to
  // come from whatever loads the module.
  EXPECT_EQ(r.out.find("(NEEDED)"), std::string::npos) << r.out;
}

TEST(Module, HasNoInitialisersOrEntryCode) {
  auto sections = nt::test::run({"/usr/bin/readelf", "-S", "-W", pdtest::module_path().string()});
  ASSERT_EQ(sections.exit_code, 0);
  // The space in ".init " ends the name there, so it matches that section alone and not a longer
  // name with the same start.
  for (const char* name : {".init_array", ".ctors", ".init ", ".preinit_array", ".fini_array", ".dtors"})
    EXPECT_EQ(sections.out.find(name), std::string::npos) << name;
  auto dynamic = nt::test::run({"/usr/bin/readelf", "-d", "-W", pdtest::module_path().string()});
  for (const char* tag : {"(INIT)", "(INIT_ARRAY)", "(PREINIT_ARRAY)", "(FINI)", "(FINI_ARRAY)", "(TEXTREL)"})
    EXPECT_EQ(dynamic.out.find(tag), std::string::npos) << tag;
  auto header = nt::test::run({"/usr/bin/readelf", "-h", pdtest::module_path().string()});
  EXPECT_NE(header.out.find("Entry point address:               0x0"), std::string::npos) << header.out;
}

TEST(Module, NameLiesInTheCodeSection) {
  auto sections = nt::test::run({"/usr/bin/readelf", "-S", "-W", pdtest::module_path().string()});
  std::smatch m;
  // The groups take the file offset and size columns and skip the address before them. The offset,
  // not the address, is comparable with a position in the raw file read below.
  std::regex text(R"(\.text\s+PROGBITS\s+[0-9a-f]+\s+([0-9a-f]+)\s+([0-9a-f]+)\s+\S+\s+AX)");
  ASSERT_TRUE(std::regex_search(sections.out, m, text)) << sections.out;
  size_t start = std::stoul(m[1], nullptr, 16), size = std::stoul(m[2], nullptr, 16);
  std::string image = nt::test::read_file(pdtest::module_path());
  // The text has 30 characters; the explicit length of 31 keeps the terminating zero in the
  // search, so the zero must lie in the section too.
  std::string name("Reliable Frame Protocol Driver\0", 31);
  size_t at = image.find(name);
  ASSERT_NE(at, std::string::npos);
  EXPECT_GE(at, start);
  EXPECT_LE(at + name.size(), start + size);
}

}  // namespace
