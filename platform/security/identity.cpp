/*
 * Derives a Windows identity from the Linux user: a user SID from the uid, and groups that include
 * Administrators only when token_is_administrator allows it. That check reads NT_TOKEN on every
 * call, then asks host_user_is_administrator, which accepts root at once and otherwise caches the
 * group lookup. The cache is the only shared state and is guarded by its own lock.
 */
#include "security/identity.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <optional>

#include "core/machine.h"
#include "core/settings.h"
#include "core/text.h"
#include "nt/security.h"
#include "security/internal.h"

namespace nt::security {
namespace {

constexpr const char* kDefaultAdminGroups = "sudo,wheel";

bool token_restricted() {
  const char* v = std::getenv("NT_TOKEN");
  return v && ascii_iequals(v, "restricted");
}

std::vector<gid_t> process_groups() {
  std::vector<gid_t> gids;
  // The first call only asks for the count; the second fills the list, and if it fails the list
  // becomes empty.
  int n = getgroups(0, nullptr);
  if (n > 0) {
    gids.resize(static_cast<size_t>(n));
    n = getgroups(n, gids.data());
    gids.resize(n > 0 ? static_cast<size_t>(n) : 0);
  }
  // getgroups need not report the effective group, so it is added here. A duplicate does no harm
  // in a list that is only searched.
  gids.push_back(getegid());
  return gids;
}

// Membership as the group database states it, so a user just added to a
// group counts before logging in again.
bool listed_member(const group& g, const std::string& user) {
  for (char** m = g.gr_mem; m && *m; ++m)
    if (user == *m) return true;
  return false;
}

bool in_admin_group() {
  std::string names = machine::setting("security", "admin_groups").value_or(kDefaultAdminGroups);
  std::vector<gid_t> gids = process_groups();
  std::string user = host_user_name();
  size_t pos = 0;
  // The last name sets pos to size + 1, which ends the loop. "sudo, users" gives "sudo" and, once
  // trimmed, "users"; an empty setting gives one empty name, which is skipped.
  while (pos <= names.size()) {
    size_t comma = names.find(',', pos);
    if (comma == std::string::npos) comma = names.size();
    std::string name = names.substr(pos, comma - pos);
    name.erase(0, name.find_first_not_of(" \t"));
    name.erase(name.find_last_not_of(" \t") + 1);
    pos = comma + 1;
    if (name.empty()) continue;
    std::vector<char> buffer(16384);
    group g{};
    group* found = nullptr;
    // An unknown group does not end the search; the next name is tried.
    if (getgrnam_r(name.c_str(), &g, buffer.data(), buffer.size(), &found) != 0 || !found) continue;
    if (std::find(gids.begin(), gids.end(), found->gr_gid) != gids.end()) return true;
    if (listed_member(*found, user)) return true;
  }
  return false;
}

// The registry asks on every checked key open; the answer changes only with
// the machine, NT_TOKEN or the settings file, so it is kept per those.
struct AdminCache {
  std::mutex lock;
  std::string machine;
  bool restricted = false;
  struct timespec mtime {};
  std::optional<bool> answer;
};

bool host_user_is_administrator() {
  if (geteuid() == 0) return true;
  static AdminCache cache;
  std::string machine = machine::root().string();
  struct stat st {};
  // A missing settings file counts as time 0, so creating or deleting it also renews the answer.
  if (stat((machine + "/machine.ini").c_str(), &st) != 0) st = {};
  std::lock_guard guard(cache.lock);
  // Nanoseconds are compared too, so that two edits within one second can be told apart.
  if (!cache.answer || cache.machine != machine || cache.mtime.tv_sec != st.st_mtim.tv_sec ||
      cache.mtime.tv_nsec != st.st_mtim.tv_nsec) {
    cache.machine = machine;
    cache.mtime = st.st_mtim;
    cache.answer = in_admin_group();
  }
  return *cache.answer;
}

}  // namespace

SidBytes make_sid(uint64_t authority, std::initializer_list<DWORD> sub_authorities) {
  SidBytes sid;
  sid.push_back(SID_REVISION);
  sid.push_back(static_cast<BYTE>(sub_authorities.size()));
  // The authority is six bytes, high byte first, while sub-authorities are stored low byte first.
  // make_sid(5, {32, 544}) gives 8 + 2 * 4 = 16 bytes, and 544 (0x220) is stored as 20 02 00 00.
  for (int shift = 40; shift >= 0; shift -= 8) sid.push_back(static_cast<BYTE>(authority >> shift));
  for (DWORD sub : sub_authorities)
    for (int shift = 0; shift < 32; shift += 8) sid.push_back(static_cast<BYTE>(sub >> shift));
  return sid;
}

std::string host_user_name() {
  uid_t uid = geteuid();
  std::vector<char> buffer(16384);
  passwd pw{};
  passwd* found = nullptr;
  if (getpwuid_r(uid, &pw, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_name)
    return found->pw_name;
  // A uid without a user entry still yields a name: its decimal number.
  return std::to_string(uid);
}

bool token_is_administrator() { return !token_restricted() && host_user_is_administrator(); }

Identity current_identity() {
  constexpr DWORD kGroup = SE_GROUP_MANDATORY | SE_GROUP_ENABLED_BY_DEFAULT | SE_GROUP_ENABLED;
  Identity id;
  // Linux users map to the "Unix user" authority 22, sub-authorities 1 and the uid.
  id.user = make_sid(22, {1, static_cast<DWORD>(geteuid())});
  // Everyone comes first, then Administrators if held, then Users; callers see the groups in this
  // order.
  id.groups.push_back({make_sid(1, {SECURITY_WORLD_RID}), kGroup});
  if (token_is_administrator())
    id.groups.push_back(
        {make_sid(5, {SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS}), kGroup | SE_GROUP_OWNER});
  id.groups.push_back({make_sid(5, {SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_USERS}), kGroup});
  return id;
}

}  // namespace nt::security
