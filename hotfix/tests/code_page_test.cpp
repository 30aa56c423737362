// A hotfix written on a Western European server: its HOTFIX.INI is text of
// code page 1252, as the server's editors save it. The install keeps every
// character (the archive holds UTF-16), reaches the host file whose UTF-8 name
// spells the same name, lists it again in 1252 bytes and removes it.
#include "install_fixture.h"

namespace hftest {
namespace {

// "Correctif pour le système français" and "prüf.dll", as 1252 bytes and as UTF-8.
const std::string kDescription1252 = "Correctif pour le syst\xE8me fran\xE7" "ais";
const std::string kDescriptionUtf8 = "Correctif pour le syst\xC3\xA8me fran\xC3\xA7" "ais";
const std::string kFile1252 = "pr\xFC" "f.dll";
const std::string kFileUtf8 = "pr\xC3\xBC" "f.dll";

class CodePageInstall : public InstallTest {
 public:
  void SetUp() override {
    old_image = pe_image(0x33000000, 1500);
    new_image = pe_image(0x34000000, 1600);
    // Host names are UTF-8: the machine's C:\WINNT\system32\prüf.dll.
    put(std::string(kSys) + kFileUtf8, old_image);
    put("C:\\FIX1\\" + kFileUtf8, new_image);
    ini("C:\\FIX1", {"HOTFIXNAME=fix1", "DESCRIPTION=" + kDescription1252,
                     "FILE=%SystemRoot%\\system32\\" + kFile1252 + " /REQ"});
  }
  std::string old_image, new_image;
};

TEST_F(CodePageInstall, NonAsciiTextAndFileNamesRoundTrip) {
  auto r = install();
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(r.err, "");

  // The archive holds the characters themselves (read back through RegQueryValueExW).
  EXPECT_EQ(text("FIX1", "Fix Description"), kDescriptionUtf8);
  const std::string installed = std::string(kSys) + kFileUtf8;
  EXPECT_EQ(file_records("FIX1"), (std::vector<FileRecord>{{installed, 0x34000000, 0x33000000, HFF_REQ}}));
  // The host file of that name was replaced; its original is backed up under the same name.
  EXPECT_EQ(get(installed), new_image);
  EXPECT_EQ(dir("C:\\WINNT\\HOTFIX\\HF0001"), (std::map<std::string, std::string>{{kFileUtf8, old_image}}));

  // Through a pipe, the listing is the program's own bytes: 1252, as on the server.
  auto listed = hotfix({"/L", "/F"});
  EXPECT_EQ(listed.exit_code, 0) << listed.out;
  EXPECT_NE(listed.out.find(kDescription1252), std::string::npos) << listed.out;
  EXPECT_NE(listed.out.find(kFile1252), std::string::npos) << listed.out;
  EXPECT_EQ(listed.out.find(kDescriptionUtf8), std::string::npos) << listed.out;

  auto removed = hotfix({"/R", "FIX1"});
  EXPECT_EQ(removed.exit_code, 0) << removed.out;
  ASSERT_EQ(m.ntsys({"restart"}).exit_code, 0);
  EXPECT_EQ(get(installed), old_image);
  EXPECT_FALSE(m.archive().exists("FIX1"));
}

// The same file named in UTF-8 bytes on a 1252 machine is another name
// ("prÃ¼f.dll"), which no file has: the hotfix does not reach prüf.dll.
TEST_F(CodePageInstall, Utf8BytesAreNotTheSameName) {
  ini("C:\\FIX1", {"HOTFIXNAME=fix1", "DESCRIPTION=x", "FILE=%SystemRoot%\\system32\\" + kFileUtf8 + " /REQ"});
  auto r = install();
  EXPECT_EQ(r.exit_code, 3) << r.out;
  // The message shows the program's bytes: "PRÃ¼F.DLL" in 1252, which a UTF-8 reader takes for "PRüF.DLL".
  EXPECT_NE(r.out.find("The file 'C:\\FIX1\\PR\xC3\xBC" "F.DLL' does not exist."), std::string::npos) << r.out;
  EXPECT_EQ(get(std::string(kSys) + kFileUtf8), old_image);
}

}  // namespace
}  // namespace hftest
