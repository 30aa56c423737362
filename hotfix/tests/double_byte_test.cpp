// A hotfix written on a Japanese server: the machine's ANSI code page is 932,
// where a character takes one or two bytes and the second byte can be the
// byte of "\" (0x5C) or of a letter. Its HOTFIX.INI is text of code page
// 932; every name is split, joined, compared and put in upper case by
// characters, so "表示.dll" (0x95 0x5C 0x8E 0xA6) stays one name.
#include "install_fixture.h"

namespace hftest {
namespace {

// Each text as the bytes of code page 932 and as UTF-8. Some second bytes
// are letters: "ド" is 0x83 'h', "イ" 0x83 'C'.
const std::string kFile932 = "\x95\x5C\x8E\xA6.dll";                   // 表示.dll
const std::string kFileUtf8 = "\xE8\xA1\xA8\xE7\xA4\xBA.dll";
const std::string kWords932 = "\x95\x5C\x8E\xA6\x83h\x83\x89\x83" "C\x83o\x82\xCC\x8F" "C\x90\xB3";  // 表示ドライバの修正
const std::string kWordsUtf8 =
    "\xE8\xA1\xA8\xE7\xA4\xBA\xE3\x83\x89\xE3\x83\xA9\xE3\x82\xA4\xE3\x83\x90\xE3\x81\xAE\xE4\xBF\xAE\xE6\xAD\xA3";
const std::string kName932 = "\x95\x5C\x83h";                          // 表ド
const std::string kNameUtf8 = "\xE8\xA1\xA8\xE3\x83\x89";
const std::string kDirUtf8 = "\xE3\x83\x89\xE3\x82\xBD";                // ドソ, 0x83 'h' 0x83 0x5C
const std::string kDriver932 = "\x83h\x83\x89\x83" "C\x83o.dll";        // ドライバ.dll
const std::string kDriverUtf8 = "\xE3\x83\x89\xE3\x83\xA9\xE3\x82\xA4\xE3\x83\x90.dll";
const std::string kTool932 = "\x95\x5CHOTFIX.EXE";                     // 表HOTFIX.EXE
const std::string kToolUtf8 = "\xE8\xA1\xA8HOTFIX.EXE";

std::string repeated(const std::string& text, int times) {
  std::string out;
  for (int i = 0; i < times; i++) out += text;
  return out;
}

class DoubleByteInstall : public InstallTest {
 public:
  DoubleByteInstall() : InstallTest({"--code-page", "932"}) {}
  void SetUp() override {
    old_image = pe_image(0x33000000, 1500);
    new_image = pe_image(0x34000000, 1600);
  }
  std::string old_image, new_image;
};

// The description: 72 bytes of double-byte characters without a blank, longer
// than a listing line.
const std::string kDescription932 = repeated(kWords932, 4);
const std::string kDescriptionUtf8 = repeated(kWordsUtf8, 4);

TEST_F(DoubleByteInstall, FileWithABackslashSecondByteRoundTrips) {
  // Host names are UTF-8: the machine's C:\WINNT\system32\表示.dll.
  const std::string installed = std::string(kSys) + kFileUtf8;
  put(installed, old_image);
  put("C:\\FIX1\\" + kFileUtf8, new_image);
  ini("C:\\FIX1", {"HOTFIXNAME=fix1", "DESCRIPTION=" + kDescription932,
                   "FILE=%SystemRoot%\\system32\\" + kFile932 + " /REQ"});

  auto r = install();
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(r.err, "");

  // The archive holds the characters themselves (read back through RegQueryValueExW).
  EXPECT_EQ(text("FIX1", "Fix Description"), kDescriptionUtf8);
  EXPECT_EQ(file_records("FIX1"), (std::vector<FileRecord>{{installed, 0x34000000, 0x33000000, HFF_REQ}}));
  // The file of that name was replaced, its original backed up under the same name.
  EXPECT_EQ(get(installed), new_image);
  EXPECT_EQ(dir("C:\\WINNT\\HOTFIX\\HF0001"), (std::map<std::string, std::string>{{kFileUtf8, old_image}}));
  EXPECT_EQ(dir("C:\\FIX1").count(kFileUtf8), 1u);

  // Through a pipe the listing is the program's own bytes, code page 932. The
  // description is broken between two characters: 27 of them (54 bytes) fit
  // the first line, never the first byte of the 28th.
  auto listed = hotfix({"/L", "/F"});
  EXPECT_EQ(listed.exit_code, 0) << listed.out;
  EXPECT_NE(listed.out.find(kDescription932.substr(0, 54) + "\n                   " + kDescription932.substr(54)),
            std::string::npos)
      << listed.out;
  EXPECT_NE(listed.out.find("Corrected file = " + std::string(kSys) + kFile932), std::string::npos) << listed.out;
  EXPECT_EQ(listed.out.find(kFileUtf8), std::string::npos) << listed.out;

  auto verified = hotfix({"/V"});
  EXPECT_EQ(verified.exit_code, 0) << verified.out;
  EXPECT_NE(verified.out.find("Verifying FIX1 - Passed"), std::string::npos) << verified.out;

  auto removed = hotfix({"/R", "FIX1"});
  EXPECT_EQ(removed.exit_code, 0) << removed.out;
  ASSERT_EQ(m.ntsys({"restart"}).exit_code, 0);
  EXPECT_EQ(get(installed), old_image);
  EXPECT_FALSE(m.archive().exists("FIX1"));
  EXPECT_FALSE(exists("C:\\WINNT\\HOTFIX\\HF0001"));
}

// A hotfix named in kanji, from a source directory whose name ends in a 0x5C
// second byte, typed on the command line: the hotfix name keeps its
// characters in upper case, the directory is joined without a second
// separator, and a second byte "HOTFIX.EXE" follows is not this program.
TEST_F(DoubleByteInstall, KanjiHotfixNameAndSourceDirectory) {
  const std::string source = "C:\\" + kDirUtf8;
  const std::string driver = std::string(kSys) + kDriverUtf8;
  const std::string tool = std::string(kSys) + kToolUtf8;
  const std::string new_tool = pe_image(0x34000002, 900);
  put(driver, old_image);
  put(tool, pe_image(0x33000002, 800));
  put(source + "\\" + kDriverUtf8, new_image);
  put(source + "\\" + kToolUtf8, new_tool);
  ini(source, {"HOTFIXNAME=" + kName932, "DESCRIPTION=" + kWords932,
               "FILE=%SystemRoot%\\system32\\" + kDriver932 + " /REQ", "FILE=%SystemRoot%\\system32\\" + kTool932});

  auto r = hotfix({"/I", source});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("Installing hotfix " + kName932), std::string::npos) << r.out;
  EXPECT_EQ(m.subkeys(""), std::vector<std::string>{kNameUtf8});
  EXPECT_EQ(text(kNameUtf8, "Fix Description"), kWordsUtf8);
  EXPECT_EQ(get(driver), new_image);
  EXPECT_EQ(get(tool), new_tool);

  auto verified = hotfix({"/V", kNameUtf8});
  EXPECT_EQ(verified.exit_code, 0) << verified.out;
  EXPECT_NE(verified.out.find("Verifying " + kName932 + " - Passed"), std::string::npos) << verified.out;
  // Another version of 表HOTFIX.EXE is a failed check like any other file.
  put(tool, pe_image(0x35000002, 900));
  verified = hotfix({"/V", kNameUtf8});
  EXPECT_EQ(verified.exit_code, 3) << verified.out;
  EXPECT_NE(verified.out.find("Verifying " + kName932 + " - FAILED"), std::string::npos) << verified.out;
  put(tool, new_tool);
  verified = hotfix({"/V", kNameUtf8});
  EXPECT_NE(verified.out.find("Verifying " + kName932 + " - Passed"), std::string::npos) << verified.out;

  auto removed = hotfix({"/R", kNameUtf8});
  EXPECT_EQ(removed.exit_code, 0) << removed.out;
  ASSERT_EQ(m.ntsys({"restart"}).exit_code, 0);
  EXPECT_TRUE(get(driver) == old_image);
  EXPECT_TRUE(get(tool) == pe_image(0x33000002, 800));
  EXPECT_FALSE(m.archive().exists(kNameUtf8));
}

}  // namespace
}  // namespace hftest
