// The boot partition search over real partition tables: disk images made by
// sfdisk, drive letters mounted on their partitions through MountedDevices.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "env.h"
#include "testkit.h"

extern "C" {
#include "bootfind.h"
}

namespace {

namespace fs = std::filesystem;

// Disk 0: two primaries (C: data at 2048, D: boot at 22528), an extended
// partition with one logical drive at 45056.
const char* kBootDisk =
    "label: dos\nlabel-id: 0x0000B007\nunit: sectors\n"
    "start=2048, size=20480, type=7\n"
    "start=22528, size=20480, type=6\n"
    "start=43008, size=40960, type=5\n"
    "start=45056, size=10240, type=6\n";

class BootFind : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = dir_.path() / "BOX";
    nt::test::RunResult r = nt::test::run({nt::test::bin("ntsys").string(), "init", "--computer", "BOX"},
                                          {{{"NT_ROOT", root_.string()}}, {}, "", {}});
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    env_.set("NT_ROOT", root_.string());
    env_.unset("NT_FAULTS");
  }
  void ntsys(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {nt::test::bin("ntsys").string()};
    argv.insert(argv.end(), args.begin(), args.end());
    nt::test::RunResult r = nt::test::run(argv, {{{"NT_ROOT", root_.string()}}, {}, "", {}});
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  }
  fs::path disk(unsigned number, const std::string& script, uint64_t megabytes = 64) {
    fs::path image = dir_.path() / ("disk" + std::to_string(number) + ".img");
    { std::ofstream(image).close(); }
    fs::resize_file(image, megabytes << 20);
    nt::test::RunOptions o;
    o.input = script;
    nt::test::RunResult r = nt::test::run({"/sbin/sfdisk", "-q", "--no-reread", "--no-tell-kernel", image.string()}, o);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    ntsys({"disk", std::to_string(number), "--path", image.string()});
    return image;
  }
  // A drive letter on partition P of disk N, with the given files in its root.
  fs::path drive(char letter, unsigned disk_number, unsigned partition, std::vector<std::string> files,
                 const std::string& type = "") {
    fs::path folder = dir_.path() / (std::string("vol_") + letter);
    fs::create_directories(folder);
    for (const std::string& f : files) nt::test::write_file(folder / f, "boot");
    std::vector<std::string> args = {"drive", std::string(1, letter) + ":", "--path", folder.string(), "--disk",
                                     std::to_string(disk_number), "--partition", std::to_string(partition)};
    if (!type.empty()) args.insert(args.end(), {"--type", type});
    ntsys(args);
    return folder;
  }
  // An ARC name of the machine's settings file: "none" removes a name, another
  // value points it at an NT device.
  void set_arc_name(const std::string& name, const std::string& target) {
    ASSERT_TRUE(nt::test::set_machine_setting(root_, "arcname", name, target));
  }
  nt::test::TempDir dir_;
  fs::path root_;
  nt::test::EnvGuard env_;  // what the test set is undone when the fixture goes
};

const std::vector<std::string> kAllBootFiles = {"BOOT.INI", "NTLDR", "NTDETECT.COM"};

TEST_F(BootFind, BootFilesOnDWithCADataPartitionOfTheSameDisk) {
  disk(0, kBootDisk);
  drive('C', 0, 1, {"pagefile.sys"});
  drive('D', 0, 2, kAllBootFiles);
  EXPECT_EQ(FindBootDriveLetter(), L'D');
}

TEST_F(BootFind, EveryBootFileIsRequired) {
  disk(0, kBootDisk);
  drive('C', 0, 1, {"BOOT.INI", "NTLDR"});
  drive('D', 0, 2, {"ntldr", "boot.ini", "ntdetect.com"});  // found without regard to case
  EXPECT_EQ(FindBootDriveLetter(), L'D');
  fs::remove(dir_.path() / "vol_D" / "ntdetect.com");
  EXPECT_EQ(FindBootDriveLetter(), L'C');  // nothing qualifies: the default
}

TEST_F(BootFind, NoArcNameAnswersC) {
  disk(0, kBootDisk);
  drive('D', 0, 2, kAllBootFiles);
  set_arc_name("multi(0)disk(0)rdisk(0)", "none");
  EXPECT_EQ(FindBootDriveLetter(), L'C');
}

TEST_F(BootFind, BootDiskOneInAnyLetterCase) {
  disk(0, kBootDisk);
  disk(1, "label: dos\nlabel-id: 0x00000111\nunit: sectors\nstart=4096, size=8192, type=7\n");
  drive('D', 0, 2, kAllBootFiles);
  drive('E', 1, 1, kAllBootFiles);
  set_arc_name("multi(0)disk(0)rdisk(0)", "\\DEVICE\\HardDisk1\\PARTITION1");
  EXPECT_EQ(FindBootDriveLetter(), L'E');
}

TEST_F(BootFind, LogicalDriveIsNeverTheAnswer) {
  disk(0, kBootDisk);
  drive('D', 0, 3, kAllBootFiles);  // the logical drive
  EXPECT_EQ(FindBootDriveLetter(), L'C');
}

TEST_F(BootFind, RemovableHardDiskYesFloppyNo) {
  disk(0, kBootDisk);
  drive('D', 0, 2, kAllBootFiles, "floppy");
  EXPECT_EQ(FindBootDriveLetter(), L'C');
  drive('D', 0, 2, kAllBootFiles, "removable");
  EXPECT_EQ(FindBootDriveLetter(), L'D');
}

TEST_F(BootFind, VolumeOfDiskTenPassesTheDiskOnePrefix) {
  disk(0, kBootDisk);
  const char* primary = "unit: sectors\nstart=4096, size=8192, type=7\n";
  disk(1, std::string("label: dos\nlabel-id: 0x00000111\n") + primary);
  disk(10, std::string("label: dos\nlabel-id: 0x00000AAA\n") + primary);
  drive('F', 10, 1, kAllBootFiles);
  set_arc_name("multi(0)disk(0)rdisk(0)", "\\Device\\Harddisk1\\Partition1");
  // Same offset and length as disk 1's primary partition: accepted.
  EXPECT_EQ(FindBootDriveLetter(), L'F');
}

TEST_F(BootFind, MemoryFailureShowsMallocFailedAndAnswersC) {
  disk(0, kBootDisk);
  drive('D', 0, 2, kAllBootFiles);
  nt::test::ScopedFaults faults("LocalAlloc#1=8");
  testing::internal::CaptureStderr();
  EXPECT_EQ(FindBootDriveLetter(), L'C');
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("Malloc Failed"), std::string::npos) << err;
  EXPECT_NE(err.find("Error"), std::string::npos) << err;
}

TEST_F(BootFind, LayoutBufferGrowsPastOneKilobyte) {
  // Forty logical drives need more than 1024 bytes of layout.
  std::string script = "label: dos\nlabel-id: 0x0000B007\nunit: sectors\nstart=2048, size=20480, type=6\n"
                       "start=22528, size=400000, type=5\n";
  for (int i = 0; i < 40; ++i) script += "size=2048, type=6\n";
  disk(0, script, 256);
  drive('D', 0, 1, kAllBootFiles);
  EXPECT_EQ(FindBootDriveLetter(), L'D');
  nt::test::ScopedFaults faults("LocalReAlloc#1=8");
  testing::internal::CaptureStderr();
  EXPECT_EQ(FindBootDriveLetter(), L'C');
  EXPECT_NE(testing::internal::GetCapturedStderr().find("ReAlloc Failed"), std::string::npos);
}

}  // namespace
