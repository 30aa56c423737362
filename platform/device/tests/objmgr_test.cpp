/*
 * Tests the NT object manager's symbolic links through the Nt calls, mainly the \ArcName entries
 * that map boot-style disk names to \Device\Harddisk paths. The fixture's physicaldriveN links
 * supply the disks, and settings in the arcname section can replace or hide an entry. The query
 * helper does the open, query and close for one name.
 */
#include <string>

#include "device_fixture.h"
#include "windows.h"
#include "winternl.h"

namespace nt::device::test {
namespace {

using ObjectManagerTest = DeviceMachine;

NTSTATUS query(const WCHAR* name, std::u16string& target) {
  UNICODE_STRING us;
  RtlInitUnicodeString(&us, name);
  OBJECT_ATTRIBUTES attributes;
  InitializeObjectAttributes(&attributes, &us, OBJ_CASE_INSENSITIVE, nullptr, nullptr);
  HANDLE link = nullptr;
  NTSTATUS status = NtOpenSymbolicLinkObject(&link, SYMBOLIC_LINK_QUERY | READ_CONTROL, &attributes);
  // A failed open returns here and leaves target as it was, so callers check the status first.
  if (status != STATUS_SUCCESS) return status;
  WCHAR buffer[512];
  UNICODE_STRING out{0, sizeof buffer, buffer};
  ULONG returned = 0;
  status = NtQuerySymbolicLinkObject(link, &out, &returned);
  // UNICODE_STRING lengths are in bytes, hence the division by 2.
  if (status == STATUS_SUCCESS) target.assign(reinterpret_cast<const char16_t*>(buffer), out.Length / 2);
  EXPECT_EQ(NtClose(link), STATUS_SUCCESS);
  return status;
}

TEST_F(ObjectManagerTest, ArcNamesFollowPhysicalDrivesAndSettings) {
  nt::test::write_file(dir_.path() / "d0.img", "x");
  nt::test::write_file(dir_.path() / "d1.img", "x");
  link("physicaldrive0", dir_.path() / "d0.img");
  link("PhysicalDrive1", dir_.path() / "d1.img");
  std::u16string target;
  EXPECT_EQ(query(L"\\ArcName\\multi(0)disk(0)rdisk(0)", target), STATUS_SUCCESS);
  EXPECT_EQ(target, u"\\Device\\Harddisk0\\Partition0");
  EXPECT_EQ(query(L"\\ARCNAME\\MULTI(0)DISK(0)RDISK(1)", target), STATUS_SUCCESS);
  EXPECT_EQ(target, u"\\Device\\Harddisk1\\Partition0");
  // No physicaldrive2 link exists, so the name is missing from a known directory. An unknown
  // directory gives the path error instead.
  EXPECT_EQ(query(L"\\ArcName\\multi(0)disk(0)rdisk(2)", target), STATUS_OBJECT_NAME_NOT_FOUND);
  EXPECT_EQ(query(L"\\NoSuchDirectory\\x", target), STATUS_OBJECT_PATH_NOT_FOUND);

  // The setting wins over the disk link, and its text comes back with its case unchanged.
  nt::machine::set_setting("arcname", "multi(0)disk(0)rdisk(0)", "\\Device\\HARDDISK1\\Partition1");
  EXPECT_EQ(query(L"\\ArcName\\multi(0)disk(0)rdisk(0)", target), STATUS_SUCCESS);
  EXPECT_EQ(target, u"\\Device\\HARDDISK1\\Partition1");
  // "none" hides the entry although physicaldrive0 is still linked.
  nt::machine::set_setting("arcname", "multi(0)disk(0)rdisk(0)", "none");
  EXPECT_EQ(query(L"\\ArcName\\multi(0)disk(0)rdisk(0)", target), STATUS_OBJECT_NAME_NOT_FOUND);
}

TEST_F(ObjectManagerTest, QueryReportsTheSizeWhenTheBufferIsSmall) {
  nt::test::write_file(dir_.path() / "d0.img", "x");
  link("physicaldrive0", dir_.path() / "d0.img");
  UNICODE_STRING us;
  RtlInitUnicodeString(&us, L"\\ArcName\\multi(0)disk(0)rdisk(0)");
  OBJECT_ATTRIBUTES attributes;
  InitializeObjectAttributes(&attributes, &us, OBJ_CASE_INSENSITIVE, nullptr, nullptr);
  HANDLE link_handle;
  ASSERT_EQ(NtOpenSymbolicLinkObject(&link_handle, SYMBOLIC_LINK_QUERY, &attributes), STATUS_SUCCESS);
  // Room for 4 characters only.
  WCHAR small[4];
  UNICODE_STRING out{0, sizeof small, small};
  ULONG returned = 0;
  EXPECT_EQ(NtQuerySymbolicLinkObject(link_handle, &out, &returned), STATUS_BUFFER_TOO_SMALL);
  // The needed size counts the terminator and is in bytes: (28 + 1) * 2 = 58.
  EXPECT_EQ(returned, (std::u16string(u"\\Device\\Harddisk0\\Partition0").size() + 1) * 2);
  EXPECT_EQ(NtClose(link_handle), STATUS_SUCCESS);
  // The second close must fail, which shows the first one released the handle.
  EXPECT_EQ(NtClose(link_handle), STATUS_INVALID_HANDLE);
}

}  // namespace
}  // namespace nt::device::test
