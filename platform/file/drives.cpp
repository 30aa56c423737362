// The machine's drive letters: one symbolic link per drive in dosdevices/
// ("c:" -> "../drive_c", "z:" -> "/"), read once and kept until the folder
// changes.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdlib>
#include <mutex>

#include "core/machine.h"
#include "core/settings.h"
#include "core/text.h"
#include "file/private.h"

namespace fs = std::filesystem;

namespace nt::file {
namespace {

// Reads the drive letters from the links in dosdevices/ and keeps them in one table for the
// process. drives and drive_host lock the cache and call current_table, which reuses the table
// while the machine and the folder's modification time match and otherwise fills it through
// read_drives. Both copy their result out under the lock, because current_table returns a pointer
// into the cache. The free-space caps do not use the table: they are machine settings.
struct DriveTable {
  std::string machine;
  timespec mtime{};
  bool trusted = false;
  std::vector<Drive> drives;  // by letter
};

// Works on the text alone: "../drive_c" read in /m/dosdevices gives /m/drive_c. Trailing slashes
// go, but a lone "/" stays.
std::string host_of_link(const fs::path& devices, const std::string& link) {
  fs::path target(link);
  if (target.is_relative()) target = devices / target;
  std::string s = target.lexically_normal().string();
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

std::vector<Drive> read_drives(const fs::path& machine) {
  std::vector<Drive> out;
  fs::path devices = nt::machine::dosdevices(machine);
  DIR* d = opendir(devices.c_str());
  if (!d) return out;
  while (dirent* e = readdir(d)) {
    std::string_view n(e->d_name);
    if (n.size() != 2 || n[1] != ':') continue;
    char letter = ascii_upper(n[0]);
    if (letter < 'A' || letter > 'Z') continue;
    char buf[4096];
    // readlink adds no NUL, so the length is carried into assign. An entry that is not a link
    // fails here and is skipped.
    ssize_t len = readlink((devices / std::string(n)).c_str(), buf, sizeof buf - 1);
    if (len <= 0) continue;
    Drive drive;
    drive.letter = letter;
    drive.link.assign(buf, static_cast<size_t>(len));
    drive.host = host_of_link(devices, drive.link);
    char real[PATH_MAX];
    // realpath fails when the target does not exist; the drive is still listed, with its
    // unresolved path.
    drive.real = realpath(drive.host.c_str(), real) ? std::string(real) : drive.host;
    out.push_back(std::move(drive));
  }
  closedir(d);
  std::sort(out.begin(), out.end(), [](const Drive& a, const Drive& b) { return a.letter < b.letter; });
  return out;
}

struct DriveCache {
  std::mutex lock;
  DriveTable table;
};

DriveCache& drive_cache() {
  static DriveCache c;
  return c;
}

}  // namespace

namespace {

// The machine's drive table, re-read when dosdevices/ changed. Call with the cache locked.
const DriveTable* current_table(DriveCache& c, const fs::path& machine) {
  fs::path devices = nt::machine::dosdevices(machine);
  struct stat st;
  if (stat(devices.c_str(), &st) != 0) return nullptr;
  DriveTable& t = c.table;
  if (t.trusted && t.machine == machine.native() && t.mtime.tv_sec == st.st_mtim.tv_sec &&
      t.mtime.tv_nsec == st.st_mtim.tv_nsec)
    return &t;
  timespec now{};
  // The clock is read before the folder, so a slow read cannot make a recent change look settled.
  clock_gettime(CLOCK_REALTIME, &now);
  t.machine = machine.string();
  t.mtime = st.st_mtim;
  t.drives = read_drives(machine);
  int64_t age = (int64_t{now.tv_sec} - st.st_mtim.tv_sec) * 1'000'000'000 + (now.tv_nsec - st.st_mtim.tv_nsec);
  // A second change within the same timestamp tick would leave the modification time as it is. A
  // folder changed 20 ms ago is therefore read again on the next call; past 50 ms the table is
  // kept. A time in the future gives a negative age and is not trusted either.
  t.trusted = age > 50'000'000;
  return &t;
}

}  // namespace

std::vector<Drive> drives(const fs::path& machine_dir) {
  DriveCache& c = drive_cache();
  std::lock_guard guard(c.lock);
  const DriveTable* t = current_table(c, machine_dir.empty() ? nt::machine::root() : machine_dir);
  return t ? t->drives : std::vector<Drive>{};
}

std::string drive_host(char letter) {
  letter = ascii_upper(letter);
  DriveCache& c = drive_cache();
  std::lock_guard guard(c.lock);
  if (const DriveTable* t = current_table(c, nt::machine::root()))
    for (const Drive& d : t->drives)
      if (d.letter == letter) return d.host;
  return {};
}

std::string drive_settings_section(char letter) {
  return std::string("drive.") + ascii_lower(letter);
}

std::optional<uint64_t> free_bytes_cap(char letter, const fs::path& machine) {
  std::optional<std::string> v = nt::machine::setting(drive_settings_section(letter), "free_bytes", machine);
  // An empty value means no cap; set_free_bytes_cap writes one to clear the setting.
  if (!v || v->empty()) return std::nullopt;
  char* end = nullptr;
  unsigned long long n = std::strtoull(v->c_str(), &end, 10);
  // The whole value must be a number: "100MB" gives no cap, not 100. A number too large for 64
  // bits becomes the maximum, which limits nothing.
  if (end == v->c_str() || *end) return std::nullopt;
  return static_cast<uint64_t>(n);
}

bool set_free_bytes_cap(char letter, std::optional<uint64_t> cap, const fs::path& machine) {
  return nt::machine::set_setting(drive_settings_section(letter), "free_bytes",
                                  cap ? std::to_string(*cap) : std::string(), machine);
}

}  // namespace nt::file
