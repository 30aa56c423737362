// HOTFIX.INI as administrators write it, read through `hotfix /I`.
#include <gtest/gtest.h>

#include <filesystem>

#include "install_fixture.h"

namespace hftest {
namespace {

const std::string kIni = "C:\\FIX1\\HOTFIX.INI";
const std::string kSrvLine = "FILE=%SystemRoot%\\system32\\srv.dll /REQ";
const std::string kSrv = std::string(kSys) + "srv.dll";

// The text starts with a newline and ends without one, so a case can append it to earlier messages
// in the order of printing. The test adds the final newline itself.
std::string missing(const std::string& key) { return "\nHotfix: Missing " + key + " in " + kIni + "."; }

// One HOTFIX.INI and what a run over it must give. With installs false the files field is not
// looked at; the test checks instead that srv.dll still has its old content and that no HF0001
// directory was made. The messages are expected on standard output, while err is compared with
// standard error in both outcomes.
struct IniCase {
  const char* name;
  std::vector<std::string> lines;
  std::string messages;  // printed before "Installing" (or alone when the description is not read)
  bool installs;
  std::vector<FileRecord> files = {};  // archive entries when it installs
  std::string err = "";
};

class Description : public InstallTest, public ::testing::WithParamInterface<IniCase> {};

TEST_P(Description, IsReadAsWritten) {
  const IniCase& c = GetParam();
  ini("C:\\FIX1", c.lines);
  auto r = install();
  if (c.installs) {
    EXPECT_EQ(r.out, start() + c.messages + installing() + "\n");
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(file_records("FIX1"), c.files);
  } else {
    EXPECT_EQ(r.out, start() + c.messages + "\n");
    EXPECT_EQ(r.exit_code, 3);
    EXPECT_EQ(get(kSrv), s.old_srv);
    EXPECT_FALSE(exists("C:\\WINNT\\HOTFIX"));  // a refused install makes no backup root
  }
  EXPECT_EQ(r.err, c.err);
}

// The dates are the link dates of the sample images: 0x34000000 from the source srv.dll, then
// 0x33000000 from the one it replaces. Changing the images in InstallTest::Sample means changing
// this record too.
const FileRecord kSrvRecord{kSrv, 0x34000000, 0x33000000, HFF_REQ};

INSTANTIATE_TEST_SUITE_P(
    Install, Description,
    ::testing::Values(
        IniCase{"LowerCaseKeysAndQualifiers",
                {"hotfixname=fix1", "description=d", "file=%SystemRoot%\\system32\\srv.dll /req"},
                "",
                true,
                {kSrvRecord}},
        IniCase{"BlankBeforeEqualsIsNotTheFileKey", {"HOTFIXNAME=FIX1", "DESCRIPTION=d", "FILE =x"}, missing("FILE"),
                false},
        IniCase{"ValueBeginningWithSlash",
                {"HOTFIXNAME=FIX1", "DESCRIPTION=d", "FILE=/NEW %SystemRoot%\\system32\\new.dll"},
                missing("FILE"),
                false},
        IniCase{"NotReqBeforeNewIsNoConflict",
                {"HOTFIXNAME=FIX1", "DESCRIPTION=d", "FILE=%SystemRoot%\\system32\\new.dll /NOTREQ /NEW"},
                "",
                true,
                {{std::string(kSys) + "new.dll", 0x34000001, 0, HFF_NEW}}},
        IniCase{"NewThenNotReqDropsTheLine",
                {"HOTFIXNAME=FIX1", "DESCRIPTION=d", kSrvLine, "FILE=%SystemRoot%\\system32\\new.dll /NEW /NOTREQ"},
                "\nHotfix: Conflicting qualifiers on the 'FILE=' line in HOTFIX.INI.\n        /NEW and /NOTREQ "
                "conflict.",
                true,
                {kSrvRecord}},
        IniCase{"ReqThenNotReq",
                {"HOTFIXNAME=FIX1", "DESCRIPTION=d", "FILE=%SystemRoot%\\system32\\new.dll /REQ /notreq"},
                "\nHotfix: Conflicting qualifiers on the 'FILE=' line in HOTFIX.INI.\n        /REQ and /NOTREQ "
                "conflict." +
                    missing("FILE"),
                false},
        IniCase{"AliasAndOldDateWithoutValue",
                {"HOTFIXNAME=FIX1", "DESCRIPTION=d", "FILE=%SystemRoot%\\system32\\new.dll /NEW /ALIAS",
                 "FILE=%SystemRoot%\\system32\\new.dll /NEW /OLDDATE"},
                "\nHotfix: Missing alias file name on the FILE line in HOTFIX.INI."
                "\nHotfix: Missing date on the OLDDATE line in HOTFIX.INI." +
                    missing("FILE"),
                false},
        IniCase{"SecondNameIsReportedAndIgnored",
                {"HOTFIXNAME=FIX1", "DESCRIPTION=d", "FILE=%SystemRoot%\\system32\\srv.dll other.dll /REQ /ALIAS=x"},
                "\nHotfix: Error parsing 'File=' line in HOTFIX.INI file.\n        Multiple names found: "
                "C:\\WINNT\\system32\\srv.dll and other.dll",
                true,
                {{kSrv, 0x34000000, 0x33000000, HFF_REQ | HFF_ALIAS}}},
        // A name no file can have is in no source directory: skipped as a
        // missing file is, and named.
        IniCase{"QualifiersWithoutName",
                {"HOTFIXNAME=FIX1", "DESCRIPTION=d", kSrvLine, "FILE= /NEW"},
                "\nHotfix: The file 'C:\\FIX1\\' does not exist.",
                true,
                {kSrvRecord, {"", 0xFFFFFFFF, 0, HFF_NEW | HFF_SKIP}}},
        IniCase{"DirectoryWithoutFileName",
                {"HOTFIXNAME=FIX1", "DESCRIPTION=d", kSrvLine, "FILE=%SystemRoot%\\system32\\"},
                "\nHotfix: The file 'C:\\FIX1\\' does not exist.",
                true,
                {kSrvRecord, {kSys, 0xFFFFFFFF, 0, HFF_SKIP}}},
        IniCase{"TabInTheName",
                {"HOTFIXNAME=FIX1", "DESCRIPTION=d", kSrvLine, "FILE=%SystemRoot%\\system32\\pl\tain.txt"},
                "\nHotfix: The file 'C:\\FIX1\\PL\tAIN.TXT' does not exist.",
                true,
                {kSrvRecord, {std::string(kSys) + "pl\tain.txt", 0xFFFFFFFF, 0, HFF_SKIP}}},
        IniCase{"TabInARequiredName",
                {"HOTFIXNAME=FIX1", "DESCRIPTION=d", kSrvLine, "FILE=%SystemRoot%\\system32\\pl\tain.txt /REQ"},
                "\nHotfix: The file 'C:\\FIX1\\PL\tAIN.TXT' does not exist.\nHotfix: The fix will not install.",
                false},
        IniCase{"UnknownRequirement",
                {"HOTFIXNAME=FIX1", "DESCRIPTION=d", "REQUIRES=xyz", kSrvLine},
                "\nHotfix: 'REQUIRES=XYZ' not understood.",
                true,
                {kSrvRecord}},
        IniCase{"NeedsIisThatIsNotInstalled",
                {"HOTFIXNAME=FIX1", "DESCRIPTION=d", "requires=iis", kSrvLine},
                "\nHotfix: This Hotfix requires Internet Information Server to be installed;\n        the Hotfix "
                "does not apply to your system.",
                false},
        IniCase{"MissingDescription", {"HOTFIXNAME=FIX1", kSrvLine}, missing("DESCRIPTION"), false},
        IniCase{"MissingName", {"DESCRIPTION=d", kSrvLine}, missing("HOTFIXNAME"), false},
        IniCase{"NameLongerThanItsField",
                {"HOTFIXNAME=" + std::string(40, 'N'), "DESCRIPTION=d", kSrvLine},
                "\nHotfix: The value of HOTFIXNAME in " + kIni + " is too long; at most 39 characters are allowed.",
                false},
        IniCase{"PathLongerThanItsField",
                {"HOTFIXNAME=FIX1", "DESCRIPTION=d", kSrvLine, "FILE=%SystemRoot%\\" + std::string(71, 'p')},
                "\nHotfix: The path 'C:\\WINNT\\" + std::string(71, 'p') +
                    "' is too long; at most 79 characters are allowed.",
                false}),
    [](const ::testing::TestParamInfo<IniCase>& info) { return std::string(info.param.name); });

// With no file all the keys are absent, yet the expected output names FILE alone, after the open
// error. Reading therefore stops at the first missing key, and FILE is looked for before
// HOTFIXNAME and DESCRIPTION.
TEST_F(InstallTest, MissingDescriptionFile) {
  std::filesystem::remove(m.host("C:\\FIX1\\HOTFIX.INI"));
  auto r = install();
  EXPECT_EQ(r.out, start() + "\nHotfix: Error opening/reading section file " + kIni + missing("FILE") + "\n");
  EXPECT_EQ(r.exit_code, 3);
}

// %IISRoot% gets its value from InstallPath in the registry when REQUIRES=IIS is read, so the
// order of the lines decides whether a path can be translated.
TEST_F(InstallTest, IisRootNamesFilesOnceIisIsFound) {
  ASSERT_TRUE(m.registry().set_text("SOFTWARE\\MICROSOFT\\INetStp", "InstallPath", "C:\\InetPub"));
  put("C:\\InetPub\\w3svc.dll", "old w3svc");
  put("C:\\FIX1\\w3svc.dll", "new w3svc");
  // A line read before REQUIRES=IIS cannot use %IISRoot% yet.
  ini("C:\\FIX1", {"HOTFIXNAME=FIX1", "DESCRIPTION=d", "FILE=%IISRoot%\\early.dll", "REQUIRES=IIS",
                   "FILE=%IISRoot%\\w3svc.dll"});
  auto r = install();
  EXPECT_EQ(r.out, start() + installing() + "\n");
  // The translation error goes to standard error, which is why the output above shows a plain
  // install. It costs the early line alone: the run still exits with 0.
  EXPECT_EQ(r.err, "\nHotfix: Error translating path \"%IISRoot%\\early.dll\"\n        missing trailing %.");
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(get("C:\\InetPub\\w3svc.dll"), "new w3svc");
  // Both dates are 0 because the two w3svc.dll files hold plain text without an image header. The
  // early.dll line leaves no record, not even a skipped one.
  EXPECT_EQ(file_records("FIX1"), (std::vector<FileRecord>{{"C:\\InetPub\\w3svc.dll", 0, 0, 0}}));
}

// The replaced names are stored as values numbered from 1 in the order of their lines. They keep
// the case they were written in, whereas the hotfix's own name "Fix1" is found under FIX1.
TEST_F(InstallTest, ReplacesKeepTheirCase) {
  ini("C:\\FIX1", {"HOTFIXNAME=Fix1", "DESCRIPTION=d", kSrvLine, "REPLACES=Fix0", "REPLACES=QFE2"});
  auto r = install();
  EXPECT_EQ(r.exit_code, 0) << r.out;
  EXPECT_EQ(text("FIX1", "Replaces 1"), "Fix0");
  EXPECT_EQ(text("FIX1", "Replaces 2"), "QFE2");
}

}  // namespace
}  // namespace hftest
