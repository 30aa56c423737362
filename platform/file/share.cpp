/*
 * Keeps one process-wide table of open files, keyed by device and inode, and decides from it
 * whether a new open may join the earlier ones. share_acquire checks and records an open under a
 * single lock, and the token it returns is what share_release later needs to take that open out
 * again. share_permits puts a similar question without recording anything. Two maps describe the
 * same opens from both sides, so they must change together.
 */
#include "file/share.h"

#include <map>
#include <mutex>
#include <vector>

#include "nt/file.h"

namespace nt::file {
namespace {

struct Open {
  uint64_t token;
  DWORD access;  // kShare* bits
  DWORD share;   // FILE_SHARE_* bits
};

struct ShareTable {
  std::mutex lock;
  std::map<std::pair<dev_t, ino_t>, std::vector<Open>> files;
  std::map<uint64_t, std::pair<dev_t, ino_t>> by_token;
  uint64_t next = 1;
};

ShareTable& table() {
  static ShareTable t;
  return t;
}

// Works in both directions. A reader that shares only reading, followed by a writer that shares
// everything, fails the second test.
bool conflicts(const Open& existing, DWORD access, DWORD share) {
  if ((access & kShareRead) && !(existing.share & FILE_SHARE_READ)) return true;
  if ((access & kShareWrite) && !(existing.share & FILE_SHARE_WRITE)) return true;
  if ((access & kShareDelete) && !(existing.share & FILE_SHARE_DELETE)) return true;
  if ((existing.access & kShareRead) && !(share & FILE_SHARE_READ)) return true;
  if ((existing.access & kShareWrite) && !(share & FILE_SHARE_WRITE)) return true;
  if ((existing.access & kShareDelete) && !(share & FILE_SHARE_DELETE)) return true;
  return false;
}

}  // namespace

DWORD share_access_of(DWORD a) {
  DWORD out = 0;
  if (a & (GENERIC_READ | GENERIC_ALL | GENERIC_EXECUTE | FILE_READ_DATA | FILE_EXECUTE)) out |= kShareRead;
  if (a & (GENERIC_WRITE | GENERIC_ALL | FILE_WRITE_DATA | FILE_APPEND_DATA)) out |= kShareWrite;
  if (a & (GENERIC_ALL | DELETE)) out |= kShareDelete;
  return out;
}

uint64_t share_acquire(dev_t dev, ino_t ino, DWORD access, DWORD share) {
  ShareTable& t = table();
  std::lock_guard guard(t.lock);
  auto& opens = t.files[{dev, ino}];
  for (const Open& o : opens)
    if (conflicts(o, access, share)) {
      if (opens.empty()) t.files.erase({dev, ino});
      return 0;
    }
  // Tokens start at 1, which leaves 0 free to report a conflict.
  uint64_t token = t.next++;
  opens.push_back(Open{token, access, share});
  t.by_token[token] = {dev, ino};
  return token;
}

void share_release(uint64_t token) {
  ShareTable& t = table();
  std::lock_guard guard(t.lock);
  auto it = t.by_token.find(token);
  // An unknown or already released token is ignored.
  if (it == t.by_token.end()) return;
  auto f = t.files.find(it->second);
  if (f != t.files.end()) {
    std::erase_if(f->second, [&](const Open& o) { return o.token == token; });
    if (f->second.empty()) t.files.erase(f);
  }
  t.by_token.erase(it);
}

bool share_permits(dev_t dev, ino_t ino, DWORD access) {
  ShareTable& t = table();
  std::lock_guard guard(t.lock);
  auto f = t.files.find({dev, ino});
  if (f == t.files.end()) return true;
  // Passing full sharing turns off the last three tests in conflicts, so only the existing opens'
  // share modes count.
  for (const Open& o : f->second)
    if (conflicts(o, access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE)) return false;
  return true;
}

}  // namespace nt::file
