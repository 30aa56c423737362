// The system's companion calls: directories, version, computer name, full
// path names, disk space, directories made through the wide call, the
// environment block and the environment variables' last error.
#include "conformance.h"

#include <vector>

namespace {

using conformance::Canary;
using conformance::kSentinel;
using conformance::sentinel;

// Turns wide text into bytes for comparison with the 8-bit calls. Anything outside ASCII becomes
// '?', so such a comparison holds only for ASCII text. The input must end in a NUL.
std::string narrow(const WCHAR* w) {
  std::string s;
  for (; *w; ++w) s += static_cast<char>(*w < 0x80 ? *w : '?');
  return s;
}

// The rule of GetWindowsDirectory, GetSystemDirectory and GetTempPath: the
// length without the NUL when the path fits, else the size it needs with the
// NUL and the buffer untouched.
template <class Call>
void check_size_rule(Call call, const char* what) {
  // Names the call in each failure, because all three calls run through these same lines. A failed
  // assertion leaves only this helper, so the remaining calls are still checked.
  SCOPED_TRACE(what);
  Canary<char, MAX_PATH> full;
  sentinel();
  DWORD n = call(full.size(), full.get());
  ASSERT_GT(n, 2u);
  ASSERT_LT(n, full.size());
  // Success must not touch the last error: it still holds what sentinel() put there.
  EXPECT_EQ(GetLastError(), kSentinel);
  EXPECT_EQ(full.data[n], '\0');
  EXPECT_EQ(std::strlen(full.data), n);
  EXPECT_TRUE(full.untouched_from(n + 1));
  EXPECT_EQ(full.data[1], ':');
  // Exactly one short: the size needed, nothing written.
  Canary<char, MAX_PATH> small;
  // A size of n has room for the characters but not for the NUL. A path of 10 characters needs 11
  // bytes, so passing 10 must return 11.
  EXPECT_EQ(call(n, small.get()), n + 1);
  EXPECT_TRUE(small.untouched_from(0));
  // No buffer at all.
  EXPECT_EQ(call(0, nullptr), n + 1);
}

TEST(System, DirectoriesFollowTheSizeRule) {
  // The lambdas bring the calls to one argument order: the two directory calls take the buffer
  // first, GetTempPathA takes the size first.
  check_size_rule([](DWORD size, LPSTR buf) { return static_cast<DWORD>(GetWindowsDirectoryA(buf, size)); },
                  "GetWindowsDirectoryA");
  check_size_rule([](DWORD size, LPSTR buf) { return static_cast<DWORD>(GetSystemDirectoryA(buf, size)); },
                  "GetSystemDirectoryA");
  check_size_rule([](DWORD size, LPSTR buf) { return GetTempPathA(size, buf); }, "GetTempPathA");
}

TEST(System, DirectoriesAgreeWithEachOther) {
  char windows[MAX_PATH], system[MAX_PATH], temp[MAX_PATH];
  UINT w = GetWindowsDirectoryA(windows, MAX_PATH);
  UINT s = GetSystemDirectoryA(system, MAX_PATH);
  DWORD t = GetTempPathA(MAX_PATH, temp);
  ASSERT_GT(w, 0u);
  // No trailing backslash on the Windows directory; the system directory lies in it.
  EXPECT_NE(windows[w - 1], '\\');
  // The first w characters of the system directory must be the Windows directory. Case is ignored
  // because the two may be spelled differently.
  EXPECT_EQ(lstrcmpiA(std::string(system, w).c_str(), windows), 0);
  EXPECT_EQ(lstrcmpiA(system + w, "\\system32"), 0);
  // "\\system32" has 9 characters.
  EXPECT_EQ(s, w + 9);
  // The temporary directory ends in a backslash and exists.
  ASSERT_GT(t, 0u);
  EXPECT_EQ(temp[t - 1], '\\');
  DWORD attributes = GetFileAttributesA(temp);
  ASSERT_NE(attributes, INVALID_FILE_ATTRIBUTES);
  EXPECT_TRUE(attributes & FILE_ATTRIBUTE_DIRECTORY);
  // The wide forms give the same text.
  WCHAR wide[MAX_PATH];
  // The wide calls count characters and not bytes, so they return the same numbers as the 8-bit
  // ones.
  EXPECT_EQ(GetWindowsDirectoryW(wide, MAX_PATH), w);
  EXPECT_EQ(narrow(wide), std::string(windows));
  EXPECT_EQ(GetSystemDirectoryW(wide, MAX_PATH), s);
  EXPECT_EQ(narrow(wide), std::string(system));
  EXPECT_EQ(GetTempPathW(MAX_PATH, wide), t);
  EXPECT_EQ(narrow(wide), std::string(temp));
}

TEST(System, TempPathFollowsTmp) {
  char old_tmp[MAX_PATH];
  // The variable belongs to the whole process, so its old text is kept and put back at the end. A
  // result of 0 means there was nothing to keep, and the last line then removes TMP.
  DWORD had = GetEnvironmentVariableA("TMP", old_tmp, MAX_PATH);
  char windows[MAX_PATH];
  UINT w = GetWindowsDirectoryA(windows, MAX_PATH);
  ASSERT_GT(w, 0u);
  // GetTempPathA looks at TMP first. The Windows directory suits the test because it comes without
  // a trailing backslash, so the added one shows as w + 1.
  ASSERT_TRUE(SetEnvironmentVariableA("TMP", windows));
  char temp[MAX_PATH];
  DWORD t = GetTempPathA(MAX_PATH, temp);
  EXPECT_EQ(t, w + 1);
  EXPECT_EQ(std::string(temp), std::string(windows) + "\\");
  SetEnvironmentVariableA("TMP", had ? old_tmp : nullptr);
}

TEST(System, VersionCallsAgree) {
  DWORD version = GetVersion();
  EXPECT_EQ(version & 0x80000000u, 0u);  // NT
  OSVERSIONINFOA a{};
  // Must be set before the call, which uses it to tell which structure it was given.
  a.dwOSVersionInfoSize = sizeof a;
  ASSERT_TRUE(GetVersionExA(&a));
  EXPECT_EQ(a.dwPlatformId, static_cast<DWORD>(VER_PLATFORM_WIN32_NT));
  // GetVersion packs the major version in the low byte, the minor in the next and the build in the
  // high word. Version 4.0 with build 1381 would be 0x05650004.
  EXPECT_EQ(version & 0xFF, a.dwMajorVersion);
  EXPECT_EQ((version >> 8) & 0xFF, a.dwMinorVersion);
  EXPECT_EQ(version >> 16, a.dwBuildNumber & 0xFFFF);
  OSVERSIONINFOW w{};
  w.dwOSVersionInfoSize = sizeof w;
  ASSERT_TRUE(GetVersionExW(&w));
  EXPECT_EQ(w.dwMajorVersion, a.dwMajorVersion);
  EXPECT_EQ(w.dwBuildNumber, a.dwBuildNumber);
  EXPECT_EQ(narrow(w.szCSDVersion), std::string(a.szCSDVersion));
  // A size that is neither structure's.
  OSVERSIONINFOA wrong{};
  wrong.dwOSVersionInfoSize = sizeof wrong - 1;
  sentinel();
  EXPECT_FALSE(GetVersionExA(&wrong));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
}

TEST(System, ComputerNameWide) {
  char a[MAX_COMPUTERNAME_LENGTH + 1];
  // Goes in as the capacity with the NUL and comes back as the length without it.
  DWORD a_len = sizeof a;
  ASSERT_TRUE(GetComputerNameA(a, &a_len));
  WCHAR w[MAX_COMPUTERNAME_LENGTH + 1];
  DWORD w_len = MAX_COMPUTERNAME_LENGTH + 1;
  sentinel();
  ASSERT_TRUE(GetComputerNameW(w, &w_len));
  EXPECT_EQ(w_len, a_len);
  EXPECT_EQ(narrow(w), std::string(a));
  // Too small: FALSE, ERROR_BUFFER_OVERFLOW and the size with the NUL.
  Canary<WCHAR, 4> small;
  // Claims room for one character although the array has four. That holds the NUL alone, so any
  // name is too long.
  DWORD small_len = 1;
  sentinel();
  EXPECT_FALSE(GetComputerNameW(small, &small_len));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BUFFER_OVERFLOW));
  EXPECT_EQ(small_len, a_len + 1);
}

TEST(System, FullPathNameWide) {
  WCHAR dir[MAX_PATH];
  DWORD n = GetCurrentDirectoryW(MAX_PATH, dir);
  ASSERT_GT(n, 0u);
  const WCHAR name[] = {'x', '.', 't', 'x', 't', 0};
  Canary<WCHAR, MAX_PATH> full;
  LPWSTR part = nullptr;
  DWORD len = GetFullPathNameW(name, full.size(), full, &part);
  std::string expect = narrow(dir);
  // The current directory ends in a backslash only when it is the root of a drive; elsewhere the
  // separator has to be added.
  if (expect.back() != '\\') expect += '\\';
  expect += "x.txt";
  EXPECT_EQ(len, expect.size());
  EXPECT_EQ(narrow(full), expect);
  // The last parameter receives a pointer into full, at the file name after the last backslash.
  ASSERT_NE(part, nullptr);
  EXPECT_EQ(narrow(part), "x.txt");
  // untouched_from is given bytes here, so the character count with its NUL is multiplied by the
  // size of a WCHAR.
  EXPECT_TRUE(full.untouched_from((len + 1) * sizeof(WCHAR)));
  // Too small: the size needed with the NUL.
  Canary<WCHAR, 4> small;
  EXPECT_EQ(GetFullPathNameW(name, small.size(), small, nullptr), expect.size() + 1);
  // The A and W forms agree on "..".
  const WCHAR up[] = {'C', ':', '\\', 'a', '\\', '.', '.', '\\', 'b', 0};
  WCHAR out[MAX_PATH];
  // The ".." cancels "a" and leaves the four characters of "C:\\b". This works on the text alone,
  // so the directories need not exist.
  EXPECT_EQ(GetFullPathNameW(up, MAX_PATH, out, nullptr), 4u);
  EXPECT_EQ(narrow(out), "C:\\b");
}

TEST(System, DiskFreeSpace) {
  DWORD spc = 0, bps = 0, free_clusters = 0, total = 0;
  EXPECT_TRUE(GetDiskFreeSpaceA("C:\\", &spc, &bps, &free_clusters, &total));
  // Sectors per cluster times bytes per sector is the size of one cluster.
  EXPECT_GT(spc * bps, 0u);
  EXPECT_GT(total, 0u);
  EXPECT_TRUE(GetDiskFreeSpaceA(nullptr, &spc, &bps, &free_clusters, &total));  // the current drive
  const WCHAR root[] = {'C', ':', '\\', 0};
  DWORD wspc = 0, wbps = 0, wfree = 0, wtotal = 0;
  EXPECT_TRUE(GetDiskFreeSpaceW(root, &wspc, &wbps, &wfree, &wtotal));
  EXPECT_EQ(wspc * wbps, spc * bps);
  // An empty string is no root.
  sentinel();
  // A null root means the current drive, but an empty string does not and must fail.
  EXPECT_FALSE(GetDiskFreeSpaceA("", &spc, &bps, &free_clusters, &total));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
  const WCHAR empty[] = {0};
  sentinel();
  EXPECT_FALSE(GetDiskFreeSpaceW(empty, &spc, &bps, &free_clusters, &total));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
}

TEST(System, CreateDirectoryWide) {
  conformance::ScratchDir scratch("dirw");
  std::string path = scratch.path("made");
  // Widens the path one char at a time, which is right for ASCII, and then adds the NUL that the
  // vector does not bring itself.
  std::vector<WCHAR> wide(path.begin(), path.end());
  wide.push_back(0);
  EXPECT_TRUE(CreateDirectoryW(wide.data(), nullptr));
  DWORD attributes = GetFileAttributesA(path.c_str());
  ASSERT_NE(attributes, INVALID_FILE_ATTRIBUTES);
  EXPECT_TRUE(attributes & FILE_ATTRIBUTE_DIRECTORY);
  sentinel();
  EXPECT_FALSE(CreateDirectoryW(wide.data(), nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  EXPECT_TRUE(RemoveDirectoryA(path.c_str()));
  std::string deep = scratch.path("no\\such");
  std::vector<WCHAR> wdeep(deep.begin(), deep.end());
  wdeep.push_back(0);
  sentinel();
  // Only the last part of a path is created. Here the parent "no" is missing, so the call fails
  // and does not make both levels.
  EXPECT_FALSE(CreateDirectoryW(wdeep.data(), nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
}

TEST(System, EnvironmentBlock) {
  ASSERT_TRUE(SetEnvironmentVariableA("CONFORMANCE_BLOCK", "seen"));
  LPWCH block = GetEnvironmentStringsW();
  ASSERT_NE(block, nullptr);
  bool found = false;
  size_t count = 0;
  // The block is a row of NUL-terminated strings closed by an empty one. Each step skips one
  // string and its NUL, and the loop stops at the empty string. The cast lets the standard length
  // function count 16-bit characters.
  for (LPWCH p = block; *p; p += std::char_traits<char16_t>::length(reinterpret_cast<const char16_t*>(p)) + 1) {
    ++count;
    if (narrow(p) == "CONFORMANCE_BLOCK=seen") found = true;
  }
  EXPECT_TRUE(found);
  // More than one entry shows that the walk got past the first string.
  EXPECT_GT(count, 1u);
  EXPECT_TRUE(FreeEnvironmentStringsW(block));
  // A null value removes the variable, so later tests in this process do not see it.
  SetEnvironmentVariableA("CONFORMANCE_BLOCK", nullptr);
}

TEST(System, EnvironmentVariablesLeaveTheLastErrorOnSuccess) {
  ASSERT_TRUE(SetEnvironmentVariableA("CONFORMANCE_VAR", "value"));
  Canary<char, 16> buf;
  sentinel();
  // The result leaves out the NUL when the value fits: 5 for "value". With a buffer of 3 the same
  // call below returns 6, the size needed, so a result larger than the buffer means nothing usable
  // was read.
  EXPECT_EQ(GetEnvironmentVariableA("CONFORMANCE_VAR", buf, buf.size()), 5u);
  EXPECT_EQ(GetLastError(), kSentinel);
  EXPECT_EQ(buf.text(6), std::string("value\0", 6));
  EXPECT_TRUE(buf.untouched_from(6));
  const WCHAR name[] = {'C', 'O', 'N', 'F', 'O', 'R', 'M', 'A', 'N', 'C', 'E', '_', 'V', 'A', 'R', 0};
  WCHAR wbuf[16];
  sentinel();
  // The size of 16 is in characters here, not bytes.
  EXPECT_EQ(GetEnvironmentVariableW(name, wbuf, 16), 5u);
  EXPECT_EQ(GetLastError(), kSentinel);
  // Too small: the size with the NUL, the last error still untouched.
  sentinel();
  EXPECT_EQ(GetEnvironmentVariableA("CONFORMANCE_VAR", buf, 3), 6u);
  // Missing: 0 and ERROR_ENVVAR_NOT_FOUND.
  sentinel();
  // A result of 0 could also mean an empty value, so the last error is what marks the variable as
  // missing.
  EXPECT_EQ(GetEnvironmentVariableA("CONFORMANCE_NONE", buf, buf.size()), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ENVVAR_NOT_FOUND));
  SetEnvironmentVariableA("CONFORMANCE_VAR", nullptr);
}

}  // namespace
