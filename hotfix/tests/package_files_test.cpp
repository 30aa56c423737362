// What a hotfix package may hold: only regular files are read from it, and a
// file it replaces is reached by its own name only.
#include <sys/stat.h>

#include <functional>

#include "install_fixture.h"

namespace hftest {
namespace {

namespace fs = std::filesystem;

// Every file of the machine's drive C: but the package: name -> content
// (directories left empty are no change to the system's files).
std::map<std::string, std::string> system_files(const fs::path& drive_c) {
  std::map<std::string, std::string> files;
  for (auto it = fs::recursive_directory_iterator(drive_c); it != fs::recursive_directory_iterator(); ++it) {
    std::string name = fs::relative(it->path(), drive_c).string();
    if (name.rfind("FIX", 0) == 0) {
      it.disable_recursion_pending();
      continue;
    }
    if (it->is_regular_file()) files[name] = nt::test::read_file(it->path());
  }
  return files;
}

class PackageFilesTest : public InstallTest {
 protected:
  // hotfix /I C:\FIX1 under a time limit: a run that waits on a FIFO or reads
  // a device without end is ended and shows as exit code 124.
  nt::test::RunResult install_within_time_limit() const {
    nt::test::RunOptions extra;
    extra.env.emplace_back("TZ", "UTC");
    extra.cwd = m.host("C:\\");
    return nt::test::run({"/usr/bin/timeout", "-s", "KILL", "60", nt::test::bin("hotfix").string(), "/I", "C:\\FIX1"},
                         m.options(extra));
  }
};

TEST_F(PackageFilesTest, OnlyRegularFilesAreReadFromAPackage) {
  struct Case {
    const char* what;
    const char* file;  // in C:\FIX1
    std::function<void(const fs::path&)> make;
  } cases[] = {
      {"HOTFIX.INI is a FIFO", "HOTFIX.INI", [](const fs::path& p) { ASSERT_EQ(mkfifo(p.c_str(), 0644), 0); }},
      {"a source file is a FIFO", "srv.dll", [](const fs::path& p) { ASSERT_EQ(mkfifo(p.c_str(), 0644), 0); }},
      {"a source file links to /dev/zero", "srv.dll",
       [](const fs::path& p) { fs::create_symlink("/dev/zero", p); }},
      {"a file that is not required links to /dev/zero", "plain.txt",
       [](const fs::path& p) { fs::create_symlink("/dev/zero", p); }},
      {"a file that is not required is a FIFO", "plain.txt",
       [](const fs::path& p) { ASSERT_EQ(mkfifo(p.c_str(), 0644), 0); }},
  };
  const std::map<std::string, std::string> before = system_files(m.drive_c());
  for (const Case& c : cases) {
    SetUp();  // the sample package again, then one file of it replaced
    fs::path file = m.host(std::string("C:\\FIX1\\") + c.file);
    fs::remove(file);
    c.make(file);
    nt::test::RunResult r = install_within_time_limit();
    EXPECT_EQ(r.exit_code, 3) << c.what << "\n" << r.out << r.err;
    // The run says why: it names the file it could not read (in the upper case
    // it prints names in) or gives the system's text of the refusal.
    auto upper = [](std::string text) {
      for (char& ch : text)
        if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
      return text;
    };
    bool named = upper(r.out).find(upper(std::string("C:\\FIX1\\") + c.file)) != std::string::npos;
    bool explained = r.out.find(system_error(ERROR_OPEN_FAILED)) != std::string::npos;
    EXPECT_TRUE(named || explained) << c.what << "\n" << r.out;
    EXPECT_EQ(system_files(m.drive_c()), before) << c.what;
    EXPECT_TRUE(m.subkeys("").empty()) << c.what;
    EXPECT_TRUE(pending().empty()) << c.what;
    fs::remove_all(m.host("C:\\FIX1"));
  }
}

TEST_F(PackageFilesTest, AFileIsReachedByItsOwnNameOnly) {
  // system32 holds x.dll and, differing in case alone, X.DLL.
  const std::string old_x = pe_image(0x33000010, 900), other = pe_image(0x33000020, 800),
                    new_x = pe_image(0x34000010, 1000);
  nt::test::write_file(m.drive_c() / "WINNT" / "system32" / "x.dll", old_x);
  nt::test::write_file(m.drive_c() / "WINNT" / "system32" / "X.DLL", other);
  put("C:\\FIX2\\x.dll", new_x);
  ini("C:\\FIX2", {"HOTFIXNAME=fix2", "DESCRIPTION=Corrects x", "FILE=%SystemRoot%\\system32\\x.dll /REQ"});
  auto lower = [&] { return nt::test::read_file(m.drive_c() / "WINNT" / "system32" / "x.dll"); };
  auto upper = [&] { return nt::test::read_file(m.drive_c() / "WINNT" / "system32" / "X.DLL"); };

  auto installed = hotfix({"/I", "C:\\FIX2"});
  EXPECT_EQ(installed.exit_code, 0) << installed.out << installed.err;
  EXPECT_EQ(lower(), new_x);
  EXPECT_EQ(upper(), other);
  auto removed = hotfix({"/R", "FIX2"});
  EXPECT_EQ(removed.exit_code, 0) << removed.out << removed.err;
  EXPECT_EQ(lower(), old_x);
  EXPECT_EQ(upper(), other);
  auto restart = m.ntsys({"restart"});
  EXPECT_EQ(restart.exit_code, 0) << restart.err;
  EXPECT_EQ(lower(), old_x);
  EXPECT_EQ(upper(), other);
}

}  // namespace
}  // namespace hftest
