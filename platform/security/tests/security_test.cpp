/*
 * Exercises tokens, SIDs and the user name through the Win32 calls, and the administrator rule
 * through both those calls and the internal function. IsAdministrator and token_groups fetch the
 * group list the way a program would, asking for the size before the data, and several tests build
 * on them. Expected values come from the effective Linux user, so results differ between root and
 * other users. Tests that depend on NT_TOKEN, NT_FAULTS or the settings file set them per case,
 * and the group rules for an ordinary user run in child processes.
 */
#include <grp.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/faults.h"
#include "security/internal.h"
#include "testkit.h"
#include "env.h"
#include "windows.h"
#include "last_error.h"

namespace fs = std::filesystem;

namespace {

using nt::test::EnvGuard;

// The administrator check as programs write it: thread token, else process
// token; the group list by the size protocol; compare with BUILTIN\Administrators.
bool IsAdministrator() {
  HANDLE token = nullptr;
  if (!OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, TRUE, &token)) {
    // Only a thread without a token falls back to the process token; any other error ends the
    // check with false.
    if (GetLastError() != ERROR_NO_TOKEN) return false;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
  }
  DWORD size = 0;
  bool result = false;
  // The sizing call has to fail with exactly this error; its purpose is to fill in the size.
  if (!GetTokenInformation(token, TokenGroups, nullptr, 0, &size) && GetLastError() == ERROR_INSUFFICIENT_BUFFER) {
    // Elements of pointer size give the buffer the alignment TOKEN_GROUPS needs, and the division
    // rounds up: 100 bytes become 13 elements of 8.
    std::vector<ULONG_PTR> buffer((size + sizeof(ULONG_PTR) - 1) / sizeof(ULONG_PTR));
    auto* groups = reinterpret_cast<TOKEN_GROUPS*>(buffer.data());
    SID_IDENTIFIER_AUTHORITY nt_authority = SECURITY_NT_AUTHORITY;
    PSID admins = nullptr;
    // The SID is allocated only after the group list has been read, so FreeSid below runs exactly
    // when there is one to release.
    if (GetTokenInformation(token, TokenGroups, groups, size, &size) &&
        AllocateAndInitializeSid(&nt_authority, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0,
                                 0, 0, &admins)) {
      for (DWORD i = 0; i < groups->GroupCount && !result; ++i) result = EqualSid(groups->Groups[i].Sid, admins);
      FreeSid(admins);
    }
  }
  CloseHandle(token);
  return result;
}

std::string sid_text(PSID p) {
  auto* sid = static_cast<SID*>(p);
  uint64_t authority = 0;
  // The six authority bytes are stored high byte first: 0 0 0 0 0 5 reads as 5.
  for (BYTE b : sid->IdentifierAuthority.Value) authority = authority << 8 | b;
  std::string s = "S-" + std::to_string(sid->Revision) + "-" + std::to_string(authority);
  for (int i = 0; i < sid->SubAuthorityCount; ++i) s += "-" + std::to_string(sid->SubAuthority[i]);
  return s;
}

std::vector<std::string> token_groups() {
  HANDLE token = nullptr;
  EXPECT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
  DWORD size = 0;
  GetTokenInformation(token, TokenGroups, nullptr, 0, &size);
  // The added element covers the remainder of the division, so the buffer is never smaller than
  // size.
  std::vector<ULONG_PTR> buffer(size / sizeof(ULONG_PTR) + 1);
  EXPECT_TRUE(GetTokenInformation(token, TokenGroups, buffer.data(), size, &size));
  auto* groups = reinterpret_cast<TOKEN_GROUPS*>(buffer.data());
  std::vector<std::string> out;
  for (DWORD i = 0; i < groups->GroupCount; ++i) {
    EXPECT_TRUE(IsValidSid(groups->Groups[i].Sid));
    // Every SID body lies inside the caller's buffer, after the array.
    auto* p = static_cast<BYTE*>(groups->Groups[i].Sid);
    // One past the last array entry is the lowest address a SID body may have.
    EXPECT_GE(p, reinterpret_cast<BYTE*>(&groups->Groups[groups->GroupCount]));
    // The end is measured from the size the call reported, not from the slightly larger vector.
    EXPECT_LE(p + GetLengthSid(groups->Groups[i].Sid), reinterpret_cast<BYTE*>(buffer.data()) + size);
    out.push_back(sid_text(groups->Groups[i].Sid));
  }
  CloseHandle(token);
  return out;
}

TEST(Token, GroupsFollowTheUserAndNtToken) {
  bool root = geteuid() == 0;
  struct Case {
    const char* nt_token;
    bool admin;
  } cases[] = {
      {nullptr, root},
      {"restricted", false},
      {"RESTRICTED", false},
      {"administrator", root},  // no value of NT_TOKEN adds the group
      {"", root},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.nt_token ? c.nt_token : "(unset)");
    EnvGuard env("NT_TOKEN", c.nt_token);
    EXPECT_EQ(IsAdministrator(), c.admin);
    // The Win32 route and the internal function used by other areas must agree for each setting.
    EXPECT_EQ(nt::security::token_is_administrator(), c.admin);
    // The comparison includes the order: Everyone, then Administrators (544) if held, then Users
    // (545).
    std::vector<std::string> expected = {"S-1-1-0"};
    if (c.admin) expected.push_back("S-1-5-32-544");
    expected.push_back("S-1-5-32-545");
    EXPECT_EQ(token_groups(), expected);
  }
}

TEST(Token, SizeProtocolAndLayout) {
  HANDLE token = nullptr;
  ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
  // Both classes follow the same protocol: a call with no buffer reports the size, one byte too
  // few fails and reports it again, and the exact size succeeds.
  for (TOKEN_INFORMATION_CLASS cls : {TokenGroups, TokenUser}) {
    DWORD needed = 0;
    nt::test::arm_last_error();
    EXPECT_FALSE(GetTokenInformation(token, cls, nullptr, 0, &needed));
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    ASSERT_GT(needed, 0u);
    // The heap block behind a CanaryBuffer is aligned for any structure.
    nt::test::CanaryBuffer cut(needed + 16), whole(needed + 16);
    DWORD got = 0;
    nt::test::arm_last_error();
    // With one byte missing the call must still report the full size and leave everything past the
    // given length alone.
    EXPECT_FALSE(GetTokenInformation(token, cls, cut.data(), needed - 1, &got));
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(got, needed);
    EXPECT_TRUE(cut.untouched_past(needed - 1));
    EXPECT_TRUE(GetTokenInformation(token, cls, whole.data(), needed, &got));
    EXPECT_EQ(got, needed);
    EXPECT_TRUE(whole.untouched_past(needed));
    if (cls == TokenUser) {
      auto* user = reinterpret_cast<TOKEN_USER*>(whole.data());
      EXPECT_EQ(sid_text(user->User.Sid), "S-1-22-1-" + std::to_string(geteuid()));
      // The user SID has two sub-authorities, 1 and the uid, so its body takes 8 + 2 * 4 = 16
      // bytes.
      EXPECT_EQ(needed, sizeof(TOKEN_USER) + 16);
    } else {
      auto* groups = reinterpret_cast<TOKEN_GROUPS*>(whole.data());
      // Count, padding to pointer alignment, the entries, then the SID bodies.
      EXPECT_EQ(needed, offsetof(TOKEN_GROUPS, Groups) + groups->GroupCount * (sizeof(SID_AND_ATTRIBUTES) + 12) +
                            (groups->GroupCount - 1) * 4);
      // Entry 0 is Everyone, which does not get the owner flag that the Administrators entry has.
      EXPECT_EQ(groups->Groups[0].Attributes, DWORD(SE_GROUP_MANDATORY | SE_GROUP_ENABLED_BY_DEFAULT | SE_GROUP_ENABLED));
    }
  }
  DWORD got = 0;
  nt::test::arm_last_error();
  // A class the call does not serve is refused as a bad parameter, not with a size.
  EXPECT_FALSE(GetTokenInformation(token, TokenPrivileges, nullptr, 0, &got));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_TRUE(CloseHandle(token));
  nt::test::arm_last_error();
  // Once closed, the handle must be reported as invalid, not answered from the old token.
  EXPECT_FALSE(GetTokenInformation(token, TokenGroups, nullptr, 0, &got));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST(Token, OpenRules) {
  // Thread and process handles are not interchangeable: each open call refuses the other kind. A
  // thread without a token of its own gives ERROR_NO_TOKEN whatever the open-as-self flag says,
  // and this is the error on which IsAdministrator falls back.
  struct Case {
    const char* what;
    std::function<BOOL(HANDLE*)> open;
    DWORD error;  // 0: opens
  } cases[] = {
      {"thread has no token", [](HANDLE* h) { return OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, FALSE, h); },
       ERROR_NO_TOKEN},
      {"thread as self", [](HANDLE* h) { return OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, TRUE, h); },
       ERROR_NO_TOKEN},
      {"not a thread", [](HANDLE* h) { return OpenThreadToken(GetCurrentProcess(), TOKEN_QUERY, TRUE, h); },
       ERROR_INVALID_HANDLE},
      {"not a process", [](HANDLE* h) { return OpenProcessToken(GetCurrentThread(), TOKEN_QUERY, h); },
       ERROR_INVALID_HANDLE},
      {"process", [](HANDLE* h) { return OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, h); }, 0},
      {"maximum allowed", [](HANDLE* h) { return OpenProcessToken(GetCurrentProcess(), MAXIMUM_ALLOWED, h); }, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HANDLE h = nullptr;
    nt::test::arm_last_error();
    BOOL ok = c.open(&h);
    EXPECT_EQ(ok, c.error == 0);
    if (c.error) {
      EXPECT_EQ(GetLastError(), c.error);
    } else {
      DWORD size = 0;
      nt::test::arm_last_error();
      // Getting as far as the size error proves that the handle is a token with query access.
      EXPECT_FALSE(GetTokenInformation(h, TokenGroups, nullptr, 0, &size));
      EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
      EXPECT_TRUE(CloseHandle(h));
    }
  }
  // A token opened without TOKEN_QUERY cannot be queried.
  HANDLE h = nullptr;
  // Opening succeeds here; the missing right shows only when the token is used.
  ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_DUPLICATE, &h));
  DWORD size = 0;
  nt::test::arm_last_error();
  EXPECT_FALSE(GetTokenInformation(h, TokenGroups, nullptr, 0, &size));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  CloseHandle(h);
}

TEST(Sid, BinaryFormAndComparison) {
  SID_IDENTIFIER_AUTHORITY nt_authority = SECURITY_NT_AUTHORITY;
  SID_IDENTIFIER_AUTHORITY world = SECURITY_WORLD_SID_AUTHORITY;
  PSID admins = nullptr, admins2 = nullptr, users = nullptr, everyone = nullptr;
  ASSERT_TRUE(AllocateAndInitializeSid(&nt_authority, 2, 32, 544, 0, 0, 0, 0, 0, 0, &admins));
  // The nines lie beyond the count of 2 and must not reach the SID, so admins2 has to equal
  // admins.
  ASSERT_TRUE(AllocateAndInitializeSid(&nt_authority, 2, 32, 544, 9, 9, 9, 9, 9, 9, &admins2));
  ASSERT_TRUE(AllocateAndInitializeSid(&nt_authority, 2, 32, 545, 0, 0, 0, 0, 0, 0, &users));
  ASSERT_TRUE(AllocateAndInitializeSid(&world, 1, 0, 0, 0, 0, 0, 0, 0, 0, &everyone));
  const BYTE expected[] = {1, 2, 0, 0, 0, 0, 0, 5, 0x20, 0, 0, 0, 0x20, 2, 0, 0};
  // A SID takes 8 bytes plus 4 per sub-authority: 16 with two of them, and 12 for Everyone with
  // one.
  ASSERT_EQ(GetLengthSid(admins), sizeof expected);
  EXPECT_EQ(std::memcmp(admins, expected, sizeof expected), 0);
  EXPECT_EQ(GetLengthSid(everyone), 12u);
  EXPECT_TRUE(IsValidSid(admins));

  struct Case {
    PSID a, b;
    BOOL equal;
  } cases[] = {{admins, admins2, TRUE}, {admins, users, FALSE}, {admins, everyone, FALSE}, {everyone, everyone, TRUE}};
  for (const Case& c : cases) {
    nt::test::arm_last_error();
    EXPECT_EQ(EqualSid(c.a, c.b), c.equal);
    // Unequal SIDs also leave 0, so a caller can tell "different" from "invalid", which sets
    // ERROR_INVALID_SID below.
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  }

  BYTE bad[16] = {2, 1};  // revision 2
  nt::test::arm_last_error();
  EXPECT_FALSE(IsValidSid(bad));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_SID);
  nt::test::arm_last_error();
  EXPECT_FALSE(EqualSid(bad, admins));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_SID);
  PSID none = nullptr;
  nt::test::arm_last_error();
  // The call has only eight sub-authority parameters, so a count of 9 is refused and the output
  // pointer stays as it was.
  EXPECT_FALSE(AllocateAndInitializeSid(&nt_authority, 9, 0, 0, 0, 0, 0, 0, 0, 0, &none));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_SID);
  EXPECT_EQ(none, nullptr);

  for (PSID s : {admins, admins2, users, everyone}) EXPECT_EQ(FreeSid(s), nullptr);
}

TEST(UserName, SizeProtocol) {
  passwd* pw = getpwuid(geteuid());
  ASSERT_NE(pw, nullptr);
  std::string name = pw->pw_name;
  // The size goes in as the room available and comes back as the room needed or used, with the
  // terminator counted both times.
  DWORD size = 0;
  nt::test::arm_last_error();
  EXPECT_FALSE(GetUserNameA(nullptr, &size));
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(size, name.size() + 1);
  nt::test::CanaryBuffer buffer(size + 8);
  size = static_cast<DWORD>(name.size());  // one short: no room for the terminator
  nt::test::arm_last_error();
  EXPECT_FALSE(GetUserNameA(buffer.data(), &size));
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(size, name.size() + 1);
  EXPECT_TRUE(buffer.untouched_past(name.size()));
  // The failed call has already set size to the needed count, so it can be passed on unchanged.
  ASSERT_TRUE(GetUserNameA(buffer.data(), &size));
  EXPECT_EQ(std::string(buffer.data()), name);
  EXPECT_EQ(size, name.size() + 1);
  EXPECT_TRUE(buffer.untouched_past(size));
  // Sizes are in characters for the wide call, so the buffer needs twice as many bytes.
  nt::test::CanaryBuffer wide(2 * (UNLEN + 1));
  DWORD wsize = UNLEN + 1;
  ASSERT_TRUE(GetUserNameW(reinterpret_cast<WCHAR*>(wide.data()), &wsize));
  EXPECT_EQ(wsize, name.size() + 1);
  EXPECT_EQ(reinterpret_cast<WCHAR*>(wide.data())[0], static_cast<WCHAR>(name[0]));
  EXPECT_EQ(reinterpret_cast<WCHAR*>(wide.data())[name.size()], WCHAR{0});
  // wsize already includes the terminator, so doubling it gives the exact end in bytes.
  EXPECT_TRUE(wide.untouched_past(2 * wsize));
}

TEST(Faults, EveryEntryPointFails) {
  SID_IDENTIFIER_AUTHORITY nt_authority = SECURITY_NT_AUTHORITY;
  PSID sid = nullptr;
  ASSERT_TRUE(AllocateAndInitializeSid(&nt_authority, 2, 32, 544, 0, 0, 0, 0, 0, 0, &sid));
  HANDLE token = nullptr;
  ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
  struct Case {
    const char* name;
    std::function<bool()> fails;  // true when the call reported failure
  } cases[] = {
      {"OpenProcessToken", [] { HANDLE h; return !OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &h); }},
      {"OpenThreadToken", [] { HANDLE h; return !OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, TRUE, &h); }},
      {"GetTokenInformation", [&] { DWORD n; return !GetTokenInformation(token, TokenGroups, nullptr, 0, &n); }},
      {"AllocateAndInitializeSid",
       [&] { PSID s; return !AllocateAndInitializeSid(&nt_authority, 1, 0, 0, 0, 0, 0, 0, 0, 0, &s); }},
      {"EqualSid", [&] { return !EqualSid(sid, sid); }},
      {"IsValidSid", [&] { return !IsValidSid(sid); }},
      {"FreeSid", [&] { return FreeSid(sid) == sid; }},
      {"GetUserNameA", [] { char b[300]; DWORD n = sizeof b; return !GetUserNameA(b, &n); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A name without an occurrence number makes the call fail with the given code, which must
    // arrive unchanged as the last error.
    EnvGuard env("NT_FAULTS", (std::string(c.name) + "=1453").c_str());
    nt::test::arm_last_error();
    EXPECT_TRUE(c.fails());
    EXPECT_EQ(GetLastError(), 1453u);
  }
  // The fault setting ended with the loop, so this call releases the SID that the FreeSid case
  // left in place.
  FreeSid(sid);
  CloseHandle(token);
}

// The group rules for a user who is not root, checked in a child process
// that drops to "nobody" with one supplementary group.
TEST(Token, AdministratorGroupsSetting) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to drop to another user";
  group* users = getgrnam("users");
  passwd* nobody = getpwnam("nobody");
  if (!users || !nobody) GTEST_SKIP() << "no users group or nobody user";
  gid_t member_gid = users->gr_gid;
  nt::test::TempDir dir;
  // The child runs as another user and must be able to reach the settings file in this directory.
  fs::permissions(dir.path(), fs::perms::all, fs::perm_options::add);
  struct Case {
    const char* setting;  // nullptr: no setting (default sudo,wheel)
    const char* nt_token;
    bool admin;
  } cases[] = {
      {nullptr, nullptr, false},
      {"users", nullptr, true},
      {"sudo, users", nullptr, true},
      {"users", "restricted", false},
      {"sudo,wheel", nullptr, false},
      {"", nullptr, false},
      {"nosuchgroup,root", nullptr, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setting ? c.setting : "(default)");
    // Without a setting the file is written empty, so the built-in default list applies.
    std::string ini = c.setting ? std::string("[security]\nadmin_groups=") + c.setting + "\n" : "";
    nt::test::write_file(dir.path() / "machine.ini", ini);
    fs::permissions(dir.path() / "machine.ini", fs::perms::owner_read | fs::perms::owner_write |
                                                     fs::perms::group_read | fs::perms::others_read);
    // Dropping root cannot be undone, so each case gets its own process. The parent, being root,
    // is answered before the cached group lookup, so each child starts with no cached answer.
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      setenv("NT_ROOT", dir.path().c_str(), 1);
      if (c.nt_token) setenv("NT_TOKEN", c.nt_token, 1); else unsetenv("NT_TOKEN");
      // The order matters: changing groups needs root, so the user id is dropped last. Exit code 3
      // keeps a failed drop apart from the answers 0 and 1.
      if (setgroups(1, &member_gid) != 0 || setgid(nobody->pw_gid) != 0 || setuid(nobody->pw_uid) != 0) _exit(3);
      // _exit leaves without running the exit handlers and cleanup that belong to the parent.
      _exit(IsAdministrator() ? 1 : 0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // A child killed by a signal has no exit code to compare.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), c.admin ? 1 : 0);
  }
}

}  // namespace
