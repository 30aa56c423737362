// Case-insensitive lookup of names in host directories, with a cache of
// directory listings so that resolving a path costs one stat per component.
#include <dirent.h>
#include <sys/stat.h>
#include <time.h>

#include <cerrno>
#include <mutex>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/text.h"
#include "file/private.h"
#include "nt/error.h"
#include "winerror.h"

namespace nt::file {
namespace {

// A listing is trusted only when it was read well after the directory's last
// change: file systems stamp changes with a coarse clock, so a change made
// within the same tick as the listing would otherwise keep the same mtime.
constexpr int64_t kSettleNanoseconds = 50'000'000;

int64_t nanoseconds(const timespec& t) { return int64_t{t.tv_sec} * 1'000'000'000 + t.tv_nsec; }

struct Listing {
  dev_t dev = 0;
  ino_t ino = 0;
  timespec mtime{};
  bool trusted = false;
  std::unordered_map<std::string, std::vector<std::string>> by_upper;
};

struct NameCache {
  std::mutex lock;
  std::unordered_map<std::string, Listing> dirs;
  // Upper-case names seen spelled more than one way in a directory, by
  // directory. Such a name matches only its exact spelling for the rest of the
  // process, even after the other spellings went: a program that moves x.dll
  // aside and writes x.dll anew must not reach X.DLL in between.
  std::unordered_map<std::string, std::unordered_set<std::string>> collided;
  // Counts what may change the answer for a name spelled otherwise than on
  // the host: a listing read again that differs, a collision noticed.
  uint64_t generation = 0;
};

NameCache& cache() {
  static NameCache c;
  return c;
}

bool read_listing(const std::string& dir, const struct stat& st, Listing& out) {
  DIR* d = opendir(dir.c_str());
  if (!d) return false;
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  out.by_upper.clear();
  while (dirent* e = readdir(d)) {
    std::string_view n(e->d_name);
    if (n == "." || n == "..") continue;
    out.by_upper[upper_name(n)].emplace_back(n);
  }
  closedir(d);
  out.dev = st.st_dev;
  out.ino = st.st_ino;
  out.mtime = st.st_mtim;
  out.trusted = nanoseconds(now) - nanoseconds(st.st_mtim) > kSettleNanoseconds;
  return true;
}

}  // namespace

std::string upper_name(std::string_view name) {
  bool ascii = true;
  for (char c : name)
    if (static_cast<unsigned char>(c) >= 0x80) { ascii = false; break; }
  if (ascii) return ascii_upper(name);
  std::u16string w = to_utf16(name);
  for (char16_t& c : w) c = upper16(c);
  return to_utf8(w);
}

bool invalid_component(std::string_view c) {
  for (char ch : c) {
    unsigned char u = static_cast<unsigned char>(ch);
    if (u < 32) return true;
    switch (ch) {
      case '<': case '>': case ':': case '"': case '|': case '?': case '*': case '/': case '\\':
        return true;
      default:
        break;
    }
  }
  return false;
}

namespace {

// Records the names of a fresh listing that differ in case alone.
void note_collisions(NameCache& c, const std::string& dir, const Listing& l) {
  for (const auto& [upper, names] : l.by_upper)
    if (names.size() > 1 && c.collided[dir].insert(upper).second) ++c.generation;
}

bool collided(NameCache& c, const std::string& dir, const std::string& upper) {
  auto it = c.collided.find(dir);
  return it != c.collided.end() && it->second.count(upper) != 0;
}

// The listing of `dir`, read again unless the cached one is still right.
// False when the directory cannot be read.
bool current_listing(NameCache& c, const std::string& dir, const struct stat& st, Listing*& out) {
  if (c.dirs.size() > 4096) {
    c.dirs.clear();
    ++c.generation;
  }
  Listing& l = c.dirs[dir];
  bool fresh = l.trusted && l.dev == st.st_dev && l.ino == st.st_ino && l.mtime.tv_sec == st.st_mtim.tv_sec &&
               l.mtime.tv_nsec == st.st_mtim.tv_nsec;
  if (!fresh) {
    bool known = l.ino != 0;
    auto before = known ? std::move(l.by_upper) : decltype(l.by_upper){};
    if (!read_listing(dir, st, l)) {
      c.dirs.erase(dir);
      ++c.generation;
      return false;
    }
    if (known && before != l.by_upper) ++c.generation;
    note_collisions(c, dir, l);
  }
  out = &l;
  return true;
}

}  // namespace

DWORD find_name(const std::string& dir, std::string_view name, std::string& actual) {
  struct stat st;
  if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return ERROR_PATH_NOT_FOUND;
  std::string key = upper_name(name);
  NameCache& c = cache();
  std::lock_guard guard(c.lock);
  Listing& cached = c.dirs[dir];
  bool fresh = cached.trusted && cached.dev == st.st_dev && cached.ino == st.st_ino &&
               cached.mtime.tv_sec == st.st_mtim.tv_sec && cached.mtime.tv_nsec == st.st_mtim.tv_nsec;
  // A directory listed before that may have changed since: what spellings
  // other than the host's name there may have changed too.
  if (!fresh && cached.ino != 0) ++c.generation;
  if (!fresh) {
    // A directory that changes often: the exact name first, which needs no
    // listing (an exact spelling wins over every other).
    std::string exact = dir;
    if (exact.back() != '/') exact += '/';
    exact.append(name);
    struct stat entry;
    if (lstat(exact.c_str(), &entry) == 0) {
      actual.assign(name);
      return ERROR_SUCCESS;
    }
  }
  Listing* l = nullptr;
  if (!current_listing(c, dir, st, l)) return ERROR_PATH_NOT_FOUND;
  auto it = l->by_upper.find(key);
  if (it == l->by_upper.end() || it->second.empty()) return ERROR_FILE_NOT_FOUND;
  for (const std::string& n : it->second)
    if (n == name) {
      actual = n;
      return ERROR_SUCCESS;
    }
  // No exact spelling: one other spelling is the file, unless the name has
  // had several in this directory; several are never chosen between.
  if (it->second.size() > 1) return kAmbiguousName;
  if (collided(c, dir, key)) return ERROR_FILE_NOT_FOUND;
  actual = it->second.front();
  return ERROR_SUCCESS;
}

uint64_t names_generation() {
  NameCache& c = cache();
  std::lock_guard guard(c.lock);
  return c.generation;
}

void notice_case_collisions(const std::string& dir) {
  struct stat st;
  if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return;
  NameCache& c = cache();
  std::lock_guard guard(c.lock);
  Listing* l = nullptr;
  current_listing(c, dir, st, l);
}

void forget_directory(const std::string& dir) {
  NameCache& c = cache();
  std::lock_guard guard(c.lock);
  c.dirs.erase(dir);
}

BOOL fail(DWORD code) {
  SetLastError(code);
  return FALSE;
}

}  // namespace nt::file
