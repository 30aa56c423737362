#include <cstring>
#include <fstream>
#include <vector>

#include "sys/devices.h"
#include "device_fixture.h"
#include "windows.h"
#include "winioctl.h"
#include "last_error.h"

namespace nt::device::test {
namespace {

// Two primaries, an extended partition with two logical drives.
const char* kLayoutScript =
    "label: dos\nlabel-id: 0x12345678\nunit: sectors\n"
    "start=2048, size=20480, type=7\n"
    "start=22528, size=20480, type=6, bootable\n"
    "start=43008, size=40960, type=5\n"
    "start=45056, size=10240, type=7\n"
    "start=57344, size=10240, type=6\n";

// Stores a 12-byte value: the disk signature in bytes 0 to 3 and the partition's byte offset in
// bytes 4 to 11. It ties a drive letter to a partition of the disk with that signature.
void mount(char letter, uint32_t signature, uint64_t offset) {
  uint8_t data[12];
  std::memcpy(data, &signature, 4);
  std::memcpy(data + 4, &offset, 8);
  std::string name = std::string("\\DosDevices\\") + letter + ":";
  ASSERT_TRUE(nt::registry::set_value("SYSTEM\\MountedDevices", name, 3 /*REG_BINARY*/, data, 12));
}

using DiskTest = DeviceMachine;

TEST_F(DiskTest, LayoutListsPrimaryThenLogicalTablesInGroupsOfFour) {
  link("physicaldrive0", make_disk("disk0.img", kLayoutScript));
  HANDLE disk = CreateFileA("\\\\.\\PhysicalDrive0", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(disk, INVALID_HANDLE_VALUE);
  // Too small on purpose: the full answer takes an 8-byte header and 12 entries of 32 bytes, 392
  // bytes in all.
  std::vector<BYTE> buffer(64);
  DWORD returned = 0;
  nt::test::arm_last_error();
  EXPECT_FALSE(DeviceIoControl(disk, IOCTL_DISK_GET_DRIVE_LAYOUT, nullptr, 0, buffer.data(),
                               static_cast<DWORD>(buffer.size()), &returned, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  buffer.resize(1024);
  ASSERT_TRUE(DeviceIoControl(disk, IOCTL_DISK_GET_DRIVE_LAYOUT, nullptr, 0, buffer.data(),
                              static_cast<DWORD>(buffer.size()), &returned, nullptr));
  EXPECT_TRUE(CloseHandle(disk));
  auto* layout = reinterpret_cast<DRIVE_LAYOUT_INFORMATION*>(buffer.data());
  EXPECT_EQ(layout->Signature, 0x12345678u);
  // Three tables of four entries: the primary table and one for each of the two logical drives.
  ASSERT_EQ(layout->PartitionCount, 12u);
  EXPECT_EQ(returned, 8u + 12u * 32u);
  struct Expected {
    int index;
    uint64_t start_sector, sectors;
    uint8_t type;
    uint32_t number;
    bool boot;
  };
  // Container entries (type 5) have partition number 0, so the logical drives at indexes 4 and 8
  // become partitions 3 and 4. Index 5 links to the second logical table at sector 55296, which is
  // 2048 sectors before its partition at 57344.
  const Expected expected[] = {
      {0, 2048, 20480, 0x07, 1, false}, {1, 22528, 20480, 0x06, 2, true}, {2, 43008, 40960, 0x05, 0, false},
      {3, 0, 0, 0x00, 0, false},        {4, 45056, 10240, 0x07, 3, false}, {5, 55296, 12288, 0x05, 0, false},
      {8, 57344, 10240, 0x06, 4, false},
  };
  for (const Expected& e : expected) {
    const PARTITION_INFORMATION& p = layout->PartitionEntry[e.index];
    SCOPED_TRACE(e.index);
    EXPECT_EQ(static_cast<uint64_t>(p.StartingOffset.QuadPart), e.start_sector * 512);
    // The length of a container entry is left unchecked; only its start, type, number and boot
    // flag count.
    if (e.type != 0x05) {
      EXPECT_EQ(static_cast<uint64_t>(p.PartitionLength.QuadPart), e.sectors * 512);
    }
    EXPECT_EQ(p.PartitionType, e.type);
    EXPECT_EQ(p.PartitionNumber, e.number);
    EXPECT_EQ(p.BootIndicator != 0, e.boot);
  }
}

TEST_F(DiskTest, VolumePartitionInfoComesFromMountedDevices) {
  link("physicaldrive1", make_disk("disk1.img", kLayoutScript));
  link("d:", dir_.path());
  // Sector 45056 is the first logical drive in the script, so D: must resolve to partition 3 on
  // the disk with this signature.
  mount('D', 0x12345678, 45056ull * 512);
  HANDLE volume = CreateFileA("\\\\.\\D:", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              0, nullptr);
  ASSERT_NE(volume, INVALID_HANDLE_VALUE);
  PARTITION_INFORMATION info{};
  DWORD returned = 0;
  ASSERT_TRUE(DeviceIoControl(volume, IOCTL_DISK_GET_PARTITION_INFO, nullptr, 0, &info, sizeof info, &returned,
                              nullptr));
  EXPECT_EQ(returned, 32u);
  EXPECT_EQ(info.StartingOffset.QuadPart, 45056ll * 512);
  EXPECT_EQ(info.PartitionLength.QuadPart, 10240ll * 512);
  EXPECT_EQ(info.PartitionNumber, 3u);
  CloseHandle(volume);

  WCHAR target[512];
  ASSERT_GT(QueryDosDeviceW(L"D:", target, 512), 0u);
  // The disk number 1 comes from the link name physicaldrive1 and the 3 from the partition number.
  // The string is built up to the first terminator, so it checks the first name returned.
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(target)), u"\\Device\\Harddisk1\\Partition3");
  nt::test::arm_last_error();
  // Five characters cannot hold the 28-character target, so the call must return 0 and not a cut
  // name.
  EXPECT_EQ(QueryDosDeviceW(L"D:", target, 5), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  nt::test::arm_last_error();
  EXPECT_EQ(QueryDosDeviceW(L"Q:", target, 512), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST_F(DiskTest, DriveTypesAndGeometryFollowTheDriveSetting) {
  // The three letters share one folder, so only the settings below can make their types differ.
  link("e:", dir_.path());
  link("f:", dir_.path());
  link("g:", dir_.path());
  nt::machine::set_setting("drive.e", "type", "removable");
  nt::machine::set_setting("drive.f", "type", "floppy");
  nt::machine::set_setting("drive.g", "type", "cdrom");
  struct Case {
    const WCHAR* root;
    UINT type;
    const char* volume;
    MEDIA_TYPE media;
  };
  // C: has no setting and must come out as fixed. The mixed letter case checks that lookups ignore
  // it. Rows without a volume name test the drive type alone, and their media value is never
  // compared.
  const Case cases[] = {{L"C:\\", DRIVE_FIXED, "\\\\.\\C:", FixedMedia},
                        {L"e:\\", DRIVE_REMOVABLE, "\\\\.\\E:", RemovableMedia},
                        {L"F:\\", DRIVE_REMOVABLE, "\\\\.\\F:", F3_1Pt44_512},
                        {L"G:\\", DRIVE_CDROM, nullptr, Unknown},
                        {L"Q:\\", DRIVE_NO_ROOT_DIR, nullptr, Unknown}};
  for (const Case& c : cases) {
    EXPECT_EQ(GetDriveTypeW(c.root), c.type);
    if (!c.volume) continue;
    HANDLE v = CreateFileA(c.volume, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                           nullptr);
    ASSERT_NE(v, INVALID_HANDLE_VALUE) << c.volume;
    DISK_GEOMETRY g{};
    DWORD returned = 0;
    EXPECT_TRUE(DeviceIoControl(v, IOCTL_DISK_GET_DRIVE_GEOMETRY, nullptr, 0, &g, sizeof g, &returned, nullptr));
    EXPECT_EQ(g.MediaType, c.media) << c.volume;
    CloseHandle(v);
  }
  // Bit 0 is A:, so C:, E:, F: and G: give bits 2, 4, 5 and 6, which is 0x74. Q: must not appear.
  EXPECT_EQ(GetLogicalDrives(), (1u << 2) | (1u << 4) | (1u << 5) | (1u << 6));
}

TEST_F(DiskTest, MissingDisksAndFaultsFail) {
  nt::test::arm_last_error();
  EXPECT_EQ(CreateFileA("\\\\.\\PhysicalDrive7", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr),
            INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  link("physicaldrive0", make_disk("disk0.img", kLayoutScript));
  HANDLE disk = CreateFileA("\\\\.\\PhysicalDrive0", GENERIC_READ, 3, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(disk, INVALID_HANDLE_VALUE);
  // The fault hits the first DeviceIoControl call with error 21. The second, identical call must
  // succeed, which shows that the fault is used up and the handle still works.
  env_.set("NT_FAULTS", "DeviceIoControl#1=21");
  BYTE buffer[1024];
  DWORD returned;
  nt::test::arm_last_error();
  EXPECT_FALSE(DeviceIoControl(disk, IOCTL_DISK_GET_DRIVE_LAYOUT, nullptr, 0, buffer, sizeof buffer, &returned,
                               nullptr));
  EXPECT_EQ(GetLastError(), 21u);
  EXPECT_TRUE(DeviceIoControl(disk, IOCTL_DISK_GET_DRIVE_LAYOUT, nullptr, 0, buffer, sizeof buffer, &returned,
                              nullptr));
  CloseHandle(disk);
}

TEST(MbrTest, ImageWithoutBootSignatureHasNoLayout) {
  nt::test::TempDir dir;
  std::filesystem::path image = dir.path() / "blank.img";
  // All zeros, so the first sector lacks the 0x55 0xAA mark at its end. This test needs no machine
  // because read_layout takes the image path directly.
  nt::test::write_file(image, std::string(4096, '\0'));
  EXPECT_FALSE(nt::device::read_layout(image));
  EXPECT_FALSE(nt::device::read_layout(dir.path() / "missing.img"));
}

}  // namespace
}  // namespace nt::device::test
