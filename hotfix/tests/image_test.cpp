// Image inspection and the backup-tree deletion, called directly on files of
// a fresh machine.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "hotfix.h"
#include "windows.h"

#include "pe.h"
#include "env.h"
#include "testkit.h"

namespace hftest {
namespace {

namespace fs = std::filesystem;

class OnMachine : public ::testing::Test {
 protected:
  // Deleted by TearDownTestSuite only: a death test's child ends with exit(),
  // which must not remove the machine its parent still uses.
  static void SetUpTestSuite() {
    machine = new nt::test::Machine();
    env = new nt::test::EnvGuard("NT_ROOT", machine->root().string());
    env->set("NT_NETWORK", machine->network().string());
  }
  static void TearDownTestSuite() {
    delete env;
    env = nullptr;
    delete machine;
    machine = nullptr;
  }
  // Writes the file at a C: path and returns that path.
  static std::string put(const std::string& path, const std::string& data) {
    nt::test::write_file(machine->host(path), data);
    return path;
  }
  static inline nt::test::Machine* machine = nullptr;
  static inline nt::test::EnvGuard* env = nullptr;
};

using LinkDate = OnMachine;

TEST_F(LinkDate, ReadsOnlyWhatTheFileHolds) {
  std::string at_0x80 = pe_image(0x3A2B1C0D);
  std::string far_header = pe_image(0x35000001, 0x2100, 0x2000);  // beyond the first block
  std::string bad_signature = pe_image(0x35000001);
  bad_signature[0x81] = 'X';
  std::string zero_offset = pe_image(0x35000001);
  put_le32(zero_offset, 0x3C, 0);
  std::string past_end = pe_image(0x35000001, 512);
  put_le32(past_end, 0x3C, 0x10000);
  std::string cut_header = pe_image(0x35000001, 0x80 + 8);  // signature but no time stamp
  cut_header.resize(0x80 + 10);
  std::string short_file(0x3C + 3, '\0');  // the offset field is not complete

  struct Case {
    const char* name;
    std::string data;
    DWORD expected;
  } cases[] = {
      {"image", at_0x80, 0x3A2B1C0D},
      {"header beyond the first block", far_header, 0x35000001},
      {"text", "just some text, long enough to reach the offset field at 0x3C ....", 0},
      {"bad signature", bad_signature, 0},
      {"offset field 0", zero_offset, 0},
      {"offset past the end", past_end, 0},
      {"header cut before the time stamp", cut_header, 0},
      {"shorter than the offset field", short_file, 0},
      {"empty", "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = put(std::string("C:\\IMG\\") + std::to_string(&c - cases) + ".dll", c.data);
    EXPECT_EQ(GetLinkDate(path.c_str()), c.expected);
  }
  EXPECT_EQ(GetLinkDate("C:\\IMG\\missing.dll"), 0xFFFFFFFFu);
  EXPECT_EQ(GetLinkDate("C:\\IMG"), 0xFFFFFFFFu);  // a directory is not opened as a file
}

using Kernel = OnMachine;

TEST_F(Kernel, FindsTheMultiprocessorMarkerInTheFirst64K) {
  std::string two_markers = kernel_image(1, kUpSymbols, 0x400);
  two_markers.replace(0x900, kMpSymbols.size() + 1, std::string(kMpSymbols) + '\0');
  const size_t cut = 65536 - kMpSymbols.size();  // the marker's NUL would be byte 65536

  struct Case {
    const char* name;
    std::string data;
    bool expected;
  } cases[] = {
      {"multiprocessor", kernel_image(1, kMpSymbols, 0x400), true},
      {"upper case", kernel_image(1, "SYMBOLS\\EXE\\NTKRNLMP.DBG", 0x400), true},
      {"uniprocessor", kernel_image(1, kUpSymbols, 0x400), false},
      {"further extension", kernel_image(1, "exe\\ntkrnlmp.dbg.old", 0x400), false},
      {"only the first occurrence counts", two_markers, false},
      // The byte that broke a match is not tried again as the pattern's first letter.
      {"doubled first letter", kernel_image(1, "eexe\\ntkrnlmp.dbg", 0x400), false},
      {"marker beyond 64 KB", kernel_image(1, kMpSymbols, 70000, 72000), false},
      {"marker whose end lies beyond 64 KB", kernel_image(1, kMpSymbols, cut, 70000), false},
      {"marker ending the file without a NUL", kernel_image(1, kMpSymbols, 0x400, 0x400, false), false},
      {"marker just inside 64 KB", kernel_image(1, kMpSymbols, cut - 1, 70000), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = put(std::string("C:\\KRNL\\") + std::to_string(&c - cases) + ".exe", c.data);
    EXPECT_EQ(IsMultiprocessorKernel(path.c_str()) != FALSE, c.expected);
  }
  EXPECT_FALSE(IsMultiprocessorKernel("C:\\KRNL\\missing.exe"));
}

using DeleteTree = OnMachine;

TEST_F(DeleteTree, RemovesTheTreeButNeverFollowsLinks) {
  put("C:\\OUTSIDE\\keep.dll", "outside");
  put("C:\\WINNT\\hotfix\\HF0007\\a.dll", "a");
  put("C:\\WINNT\\hotfix\\HF0007\\sub\\deeper\\b.dll", "b");
  fs::path dir = machine->host("C:\\WINNT\\hotfix\\HF0007");
  fs::create_directory_symlink(machine->host("C:\\OUTSIDE"), dir / "dirlink");
  fs::create_symlink(machine->host("C:\\OUTSIDE\\keep.dll"), dir / "filelink.dll");
  ASSERT_EQ(GetFileAttributesA("C:\\WINNT\\hotfix\\HF0007\\dirlink"),
            DWORD{FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT});

  // The lower-case "hotfix" passes: the test is made on the upper-cased pattern.
  EXPECT_TRUE(DeleteDirectoryTree("%SystemRoot%\\hotfix\\HF0007"));
  EXPECT_FALSE(fs::exists(dir));
  EXPECT_TRUE(fs::exists(machine->host("C:\\WINNT\\hotfix")));
  EXPECT_EQ(nt::test::read_file(machine->host("C:\\OUTSIDE\\keep.dll")), "outside");
}

TEST_F(DeleteTree, RefusesATreeOutsideTheBackupStore) {
  put("C:\\DATA\\x.dll", "x");
  EXPECT_EXIT(DeleteDirectoryTree("C:\\DATA"), ::testing::ExitedWithCode(3), "");
  EXPECT_TRUE(fs::exists(machine->host("C:\\DATA\\x.dll")));
}

}  // namespace
}  // namespace hftest
