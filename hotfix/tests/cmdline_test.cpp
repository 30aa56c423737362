// The command line as users type it: every parse message with its exit path,
// help and banner, the administrator check, /PAUSE, /POPUPS and /REPLACE:.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixture.h"

namespace hftest {
namespace {

// Begins with two newlines because it follows version_line(), which already ends its own line, so
// two blank lines come out before the text. Tests that expect this listing rely on the shared
// machine having an empty archive.
const std::string kEmptyList = "\n\n   Hotfix: No hotfixes installed on system.\n";

// One command line and what it must produce. The output is compared as a whole, so a missing,
// extra or reordered message fails the row just as a wrong exit code does.
struct ParseCase {
  const char* label;
  std::vector<std::string> args;
  std::string out;  // whole standard output
  int exit_code;
};

// Runs its tests against one machine that is built once for the suite. Tests may run in another
// order or alone, so a test added here must not leave a hotfix behind: the rows that expect
// kEmptyList would then fail.
class CommandLine : public ::testing::Test {
 protected:
  // GoogleTest calls this once before the first test of the suite and TearDownTestSuite once after
  // the last, so the pointer is valid in every test body but not during static initialisation.
  static void SetUpTestSuite() { machine_ = new HotfixMachine(); }
  static void TearDownTestSuite() {
    delete machine_;
    machine_ = nullptr;
  }
  static HotfixMachine* machine_;
};
// A static member that is not inline needs this definition outside the class, or the tests do not
// link.
HotfixMachine* CommandLine::machine_ = nullptr;

// Rows with exit code 3 expect the messages alone, without banner or final newline. Rows with exit
// code 0 expect the full listing, and "/L A B C" shows that an error message and a successful
// listing can occur together: the message comes first, then the banner.
TEST_F(CommandLine, ParseMessagesAndExitCodes) {
  // One character over the limit of 39 for names. The server row reaches the same 40 with two
  // backslashes and 38 letters, so the backslashes count towards the length; the /REPLACE: row has
  // 40 letters after the colon, so the option text does not count.
  const std::string name40(40, 'N');
  // One over the limit of 79 that applies to a positional argument of /I, which may be a directory
  // path and so gets more room than a name.
  const std::string arg80(80, 'A');
  // The pieces join without separators: banner() has no newline at its end, and version_line()
  // supplies one at its start.
  const std::string listing = banner() + version_line() + kEmptyList;
  // Messages keep the order of the arguments, and parsing goes on after an error, so one row can
  // expect several. "/REPLACE:X /L" gives both the conflict and the missing name. The row with two
  // list names shows them in upper case, the later one first, with a space at the end that belongs
  // to the expected text.
  const ParseCase cases[] = {
      {"unknown option, later valid one", {"/BOGUS", "/L"},
       "\nHotfix: Syntax error. '/BOGUS' is an invalid qualifier", 3},
      {"dash form shown with a slash", {"-bogus"}, "\nHotfix: Syntax error. '/BOGUS' is an invalid qualifier", 3},
      {"no abbreviations", {"/INS"}, "\nHotfix: Syntax error. '/INS' is an invalid qualifier", 3},
      {"every error is reported", {"/X", "/L", "/Y"},
       "\nHotfix: Syntax error. '/X' is an invalid qualifier\nHotfix: Syntax error. '/Y' is an invalid qualifier", 3},
      {"same command twice", {"/L", "-l"}, "\nHotfix: Conflicting command qualifiers: LIST and LIST conflict.", 3},
      {"replace then list", {"/REPLACE:X", "/L"},
       "\nHotfix: Conflicting command qualifiers: UNKNOWN and LIST conflict.\nHotfix: No hotfix name specified.", 3},
      {"seventh positional", {"/V", "A", "B", "C", "D", "E", "F", "G"},
       "\nHotfix: Too many command line parameters.", 3},
      {"list with three positionals lists all", {"/L", "A", "B", "C"},
       "\nHotfix: Too many command line parameters." + listing, 0},
      {"two servers", {"\\\\A", "\\\\B"}, "\nHotfix: Multiple server names in command line.", 3},
      {"single backslash", {"\\X"}, "\nHotfix: Invalid server name '\\X'", 3},
      {"two list names", {"fix1", "FIX2"}, "\nHotfix: Multiple hotfix names in command: 'FIX2' and 'FIX1' ", 3},
      {"too many verify", {"/V", "A", "B", "C"}, "\nHotfix: Too many VERIFY parameters.", 3},
      {"too many remove", {"/R", "A", "B", "C"}, "\nHotfix: Too many REMOVE parameters.", 3},
      {"two remove names", {"/R", "A", "B"}, "\nHotfix: Multiple hotfix names in command line.", 3},
      {"two verify servers", {"/V", "\\\\A", "\\\\B"}, "\nHotfix: Multiple server names in command line.", 3},
      {"remove without name", {"/R"}, "\nHotfix: No hotfix name specified.", 3},
      {"remove with only a server", {"/R", "\\\\SRV"}, "\nHotfix: No hotfix name specified.", 3},
      {"too many install", {"/I", "A", "B", "C"}, "\nHotfix: Too many INSTALL parameters.", 3},
      {"two source dirs", {"/I", "A", "\\\\S\\SHARE"}, "\nHotfix: Multiple source directories in command line", 3},
      {"two install servers", {"/I", "\\\\S1", "\\\\S2"}, "\nHotfix: Multiple server names in command line.", 3},
      {"replace without name", {"/REPLACE:X"}, "\nHotfix: No hotfix name specified.", 3},
      {"replace with two names", {"/REPLACE:X", "A", "B"}, "\nHotfix: Multiple hotfix names in command line.", 3},
      {"hotfix name too long", {"/L", name40},
       "\nHotfix: The argument '" + name40 + "' is too long; at most 39 characters are allowed.", 3},
      {"server name too long", {"\\\\" + std::string(38, 'S')},
       "\nHotfix: The argument '\\\\" + std::string(38, 'S') + "' is too long; at most 39 characters are allowed.",
       3},
      {"positional too long", {"/I", arg80},
       "\nHotfix: The argument '" + arg80 + "' is too long; at most 79 characters are allowed.", 3},
      {"replace value too long", {"/REPLACE:" + std::string(40, 'r'), "FIX1"},
       "\nHotfix: The argument '" + std::string(40, 'r') + "' is too long; at most 39 characters are allowed.", 3},
      {"no arguments lists", {}, listing, 0},
      {"/F: without number", {"/F:", "/l"}, listing, 0},
      {"debug flag is accepted", {"-D", "/DEBUG", "/L"}, listing, 0},
  };
  for (const ParseCase& c : cases) {
    // All rows fail at the same source lines, so the label is what tells them apart in a failure
    // report.
    SCOPED_TRACE(c.label);
    auto r = machine_->hotfix(c.args);
    EXPECT_EQ(r.out, c.out);
    // Without /POPUPS nothing may reach standard error, not even for a failed parse.
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.exit_code, c.exit_code);
  }
}

// Compared byte for byte with the program's output, including the column alignment. The text ends
// in one newline and the help test adds a second.
std::string HelpText() {
  return "\n\nHOTFIX is a utility that makes the installation, tracking, and maintenance\n"
         "of hotfixes easier.\n\n"
         "Command syntax:\n\n"
         "Hotfix [ /H /R /V ] [<hotfix name>]\n"
         "Hotfix /I  [source dir]\n"
         "Hotfix [\\\\computername] [ /L /F ] [<hotfix name>]\n\n"
         "   /Full    or /F  Specifies a full listing.  Default is brief.\n"
         "   /Help /H or /?  Displays this message.\n"
         "   /Install or /I  Installs the hotfix identified by the HOTFIX.INI file\n"
         "                   in the <source dir>, or the current directory in the\n"
         "                   <source dir> was not specified.  The fix is installed\n"
         "                   on the local machine.\n"
         "   /List    or /L  Displays a list of all installed Hotfixes.  If a\n"
         "                   hotfix name is specified, a detailed listing of the\n"
         "                   specific hotfix is displayed.\n"
         "   /Remove  or /R  Removes the specified Hotfix from the local machine.\n"
         "   /Verify  or /V  Verifies that the specified hotfix is correctly installed\n"
         "                   on the local machine.  If no hotfix name is specified, all\n"
         "                   installed hotfixes will be checked.\n"
         "   \\\\computername  The name of a remote Windows NT computer that will be the\n"
         "                   target of the command.  This can only be used with the /LIST\n"
         "                   command option.\n"
         "   <hotfix name>   The name of the hotfix.\n"
         "   <source dir>    Source directory containing the corrected files\n"
         "                   and the HOTFIX.INI file for the hotfix.\n";
}

// The restricted token proves that help comes before the administrator check, and the extra
// argument that it is not taken as an error. Asking for help still ends with exit code 3.
TEST_F(CommandLine, HelpNeedsNoAdministratorAndFails) {
  // Between them the four spellings cover slash and dash, the question mark, the short and the
  // long word, and both letter cases.
  for (const char* option : {"/?", "-?", "/h", "-HELP"}) {
    SCOPED_TRACE(option);
    auto r = machine_->hotfix({option, "IGNORED"}, {{"NT_TOKEN", "restricted"}});
    EXPECT_EQ(r.out, banner() + HelpText() + "\n");
    EXPECT_EQ(r.exit_code, 3);
  }
}

// The refusal follows the banner directly, with no version line between them, so the check has to
// come before the system version is printed.
TEST_F(CommandLine, EveryCommandButHelpNeedsAnAdministrator) {
  const std::string refusal =
      "\nHotfix: You must have Administrator privileges to perform\n        the requested operation.\n";
  // The element type is spelled out so that the first {} means an empty command line, which is the
  // listing by default.
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{}, {"/L", "\\\\TESTBOX"}, {"/V"}, {"/REPLACE:X", "FIX1"}}) {
    auto r = machine_->hotfix(args, {{"NT_TOKEN", "restricted"}});
    EXPECT_EQ(r.out, banner() + refusal);
    EXPECT_EQ(r.exit_code, 3);
  }
}

// Only a fragment of the banner is searched for, so other output of the refused command does not
// matter here.
TEST_F(CommandLine, ResetPrintsNoBanner) {
  auto r = machine_->hotfix({"/QFEUPD"}, {{"NT_TOKEN", "restricted"}});
  EXPECT_EQ(r.out.find("Hotfix   Version"), std::string::npos) << r.out;
  EXPECT_EQ(r.exit_code, 3);
}

// Calls run directly because HotfixMachine::hotfix has no parameter for standard input; TZ is
// therefore set here, as that method would do.
TEST_F(CommandLine, PauseWaitsForEnterAfterTheResult) {
  nt::test::RunOptions options = machine_->options();
  options.env.emplace_back("TZ", "UTC");
  // This newline is the Enter key that the prompt waits for.
  options.input = "\n";
  auto r = nt::test::run({nt::test::bin("hotfix").string(), "/PAUSE", "/L"}, options);
  EXPECT_EQ(r.out, banner() + version_line() + kEmptyList + "\nPress Enter to continue . . . ");
  EXPECT_EQ(r.exit_code, 0);

  // A parse failure ends the run before the pause (no input: nothing reads it).
  options.input.clear();
  r = nt::test::run({nt::test::bin("hotfix").string(), "/PAUSE", "/BAD"}, options);
  // The exact comparison also proves that no prompt was printed.
  EXPECT_EQ(r.out, "\nHotfix: Syntax error. '/BAD' is an invalid qualifier");
  EXPECT_EQ(r.exit_code, 3);
}

TEST_F(CommandLine, PopupsWithoutATerminal) {
  // Without a terminal a message box is written to standard error and
  // answered at once; messages raised before /POPUPS stay on the console.
  auto r = machine_->hotfix({"/BAD", "/POPUPS", "/PAUSE", "/X"});
  // Options take effect in the order given: /BAD is reported before /POPUPS is read and goes to
  // the console, while /X comes after it and goes to a box.
  EXPECT_EQ(r.out, "\nHotfix: Syntax error. '/BAD' is an invalid qualifier");
  // A box is written as title, text and button with its answer. The blank line below the title is
  // the newline that starts the message itself. No [Complete] box follows, since a failed parse
  // skips the pause.
  EXPECT_EQ(r.err, "[Hotfix]\n\nHotfix: Syntax error. '/X' is an invalid qualifier\n<OK> -> OK\n");
  EXPECT_EQ(r.exit_code, 3);

  // This command line parses, so the run reaches the pause although the command fails, and the
  // prompt becomes a second box.
  r = machine_->hotfix({"/POPUPS", "/PAUSE", "/L", "\\\\NOSUCH"});
  EXPECT_EQ(r.err,
            "[Hotfix]\n\nHotfix: Error connecting to registry.\n<OK> -> OK\n"
            "[Complete]\nPress Enter or click OK to continue . . .\n<OK> -> OK\n");
  // The system's error text stays on the console.
  EXPECT_NE(r.out.find(banner() + "\n"), std::string::npos);
  // 25 is the length of the expected text with both newlines; change the two together.
  EXPECT_EQ(r.out.substr(r.out.size() - 25), "\nHotfix: No fixes found.\n");
  EXPECT_EQ(r.exit_code, 3);
}

// The injected error must show up in the text in decimal and in hex (1814 is 0x716), and the exit
// code must remain that of the syntax error.
TEST_F(CommandLine, MissingCatalogueEntryShowsTheLoadStringFailure) {
  auto r = machine_->hotfix({"/BOGUS"}, {{"NT_FAULTS", "LoadStringA=1814"}});
  EXPECT_EQ(r.out, "{ErrorMessage(): LoadString(137) failed, Error 1814, (0x00000716)}\n");
  EXPECT_EQ(r.exit_code, 3);
}

// Needs no machine, only the resource file in the build directory.
TEST(HotfixResources, VersionResourceDescribesTheProgram) {
  // The compiled resources of the program, in UTF-16 as the resource compiler writes them.
  std::string res = nt::test::read_file(nt::test::build_dir() / "hotfix" / "hotfix_hotfix.res");
  // Puts a zero byte after each character, which is right for ASCII text only, and ends with a
  // two-byte terminator so that a longer string with the same beginning does not match.
  auto utf16 = [](const std::string& text) {
    std::string wide;
    for (char c : text) wide += std::string{c, '\0'};
    return wide + std::string(2, '\0');
  };
  size_t key = res.find(utf16("FileDescription"));
  ASSERT_NE(key, std::string::npos);
  // Searching from the key onwards keeps value at or above key, so the unsigned subtraction below
  // cannot wrap.
  size_t value = res.find(utf16("Hotfix Utility"), key);
  ASSERT_NE(value, std::string::npos);
  // The key takes 15 * 2 + 2 = 32 bytes, so the value can start at 32 at the earliest; the limit
  // leaves a few bytes for alignment.
  EXPECT_LT(value - key, 40u);  // the value that belongs to that key
}

}  // namespace
}  // namespace hftest
