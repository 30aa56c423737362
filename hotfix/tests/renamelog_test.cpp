// FIXRENAMEREG=1: the install clears the pending file operations that hotfix
// did not make and writes what it deleted to hfx_rlog.txt in the current
// directory.
#include <gtest/gtest.h>

#include <filesystem>

#include "install_fixture.h"

namespace hftest {
namespace {

const std::string kLogHeader =
    "\nHOTFIX = FIX1 \n"
    "\nThe following entries were deleted from:\n  "
    "\n  HKEY_LOCAL_MACHINE\n    \\SYSTEM\\CurrentControlSet\\Control\\Session Manager\\FileRenameOperations\n";

class RenameLog : public InstallTest {
 public:
  void SetUp() override {
    InstallTest::SetUp();
    ini("C:\\FIX1", with_rename(sample_ini()));
    std::filesystem::create_directories(m.host("C:\\WORK"));
  }
  static std::vector<std::string> with_rename(std::vector<std::string> lines) {
    lines.push_back("FIXRENAMEREG=1");
    return lines;
  }
  // REG_SZ values are stored as the system stores text; others byte for byte.
  void seed(const std::string& name, DWORD type, const std::string& data) const {
    if (type == REG_SZ)
      ASSERT_TRUE(m.registry().set_text(kPendingKey, name, data));
    else
      ASSERT_TRUE(m.registry().set(kPendingKey, name, type, data));
  }
  nt::test::RunResult run_in_work(std::vector<std::pair<std::string, std::string>> env = {}) const {
    return hotfix({"/I", "C:\\FIX1"}, std::move(env), "C:\\WORK");
  }
  std::string log() const { return get("C:\\WORK\\hfx_rlog.txt"); }
};

TEST_F(RenameLog, DeletesForeignEntriesAndLogsThem) {
  seed("C:\\WINNT\\system32\\HFX12.tmp", REG_SZ, "");  // hotfix's own: kept
  seed("C:\\WINNT\\old.dll", REG_SZ, "!C:\\WINNT\\new.dll");
  seed("C:\\TEMP\\HFX1.TMP", REG_SZ, "");  // "TMP" in upper case only: not hotfix's
  seed("C:\\bin", REG_BINARY, std::string("ab\0cd", 5));
  seed("C:\\none", REG_NONE, "zz");
  seed("C:\\odd", 99, "x");
  seed("C:\\HFX\\x.tmp.multi", REG_MULTI_SZ, std::string("a\0b\0\0", 5));  // kept

  auto r = run_in_work();
  EXPECT_EQ(r.out, start() + installing() + "\n");
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(log(), kLogHeader + "\n C:\\WINNT\\old.dll : REG_SZ : !C:\\WINNT\\new.dll" +
                       "\n C:\\TEMP\\HFX1.TMP : REG_SZ : " + "\n C:\\bin : REG_BINARY : ab" +
                       "\n C:\\none : 0 : zz" + "\n C:\\odd : 99 : x");
  auto left = pending();
  EXPECT_EQ(left.size(), 4u);  // the two kept entries and this install's two temporary files
  EXPECT_TRUE(left.count("C:\\WINNT\\system32\\HFX12.tmp"));
  EXPECT_TRUE(left.count("C:\\HFX\\x.tmp.multi"));

  // A second run finds only hotfix's own entries and overwrites the log.
  r = run_in_work();
  EXPECT_EQ(r.exit_code, 0) << r.out;
  EXPECT_EQ(log(), kLogHeader);
}

TEST_F(RenameLog, StopsAtAValueThatDoesNotFitAndReportsFailures) {
  seed("C:\\a", REG_SZ, "1");
  seed("C:\\b", REG_SZ, "2");
  seed("C:\\long", REG_BINARY, std::string(257, 'L'));
  seed("C:\\c", REG_SZ, "3");
  // The deletion of C:\a fails: it stays, unlogged, and the walk goes on.
  auto r = run_in_work({{"NT_FAULTS", "RegDeleteValueA#1=5"}});
  EXPECT_EQ(r.out, start() + installing() + "rror deleteing entry C:\\a rc = 5" + "\n");
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(log(), kLogHeader + "\n C:\\b : REG_SZ : 2");
  auto left = pending();
  EXPECT_TRUE(left.count("C:\\a"));
  EXPECT_TRUE(left.count("C:\\long"));
  EXPECT_TRUE(left.count("C:\\c"));
  EXPECT_FALSE(left.count("C:\\b"));
}

TEST_F(RenameLog, MissingKeyIsReportedAndTheInstallGoesOn) {
  m.registry().remove_tree(kPendingKey);
  ASSERT_FALSE(m.registry().exists(kPendingKey));
  auto r = run_in_work();
  EXPECT_EQ(r.out, start() + installing() + "rror opening KEY HKEY_LOCAL_MACHINE rc = 2" + "\n");
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_FALSE(exists("C:\\WORK\\hfx_rlog.txt"));
  EXPECT_EQ(get(std::string(kSys) + "srv.dll"), s.new_srv);
}

TEST_F(RenameLog, OnlyTheValueOneAsksForIt) {
  ini("C:\\FIX1", [] {
    auto lines = InstallTest::sample_ini();
    lines.push_back("FIXRENAMEREG=yes");
    return lines;
  }());
  seed("C:\\a", REG_SZ, "1");
  auto r = run_in_work();
  EXPECT_EQ(r.exit_code, 0) << r.out;
  EXPECT_FALSE(exists("C:\\WORK\\hfx_rlog.txt"));
  EXPECT_TRUE(pending().count("C:\\a"));
}

}  // namespace
}  // namespace hftest
