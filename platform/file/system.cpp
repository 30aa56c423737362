// The computer name, the command line, time and process exit.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <mutex>

#include "core/faults.h"
#include "core/machine.h"
#include "core/text.h"
#include "file/private.h"
#include "nt/env.h"
#include "nt/error.h"
#include "registry/internal.h"
#include "winerror.h"

namespace nt::file {
namespace {

constexpr int64_t kEpochDelta = 11644473600LL;  // seconds from 1601 to 1970
// A FILETIME tick is 100 nanoseconds.
constexpr uint64_t kTicksPerSecond = 10'000'000;

// Days since 1970-01-01 of a civil date, and back (proleptic Gregorian).
int64_t days_from_civil(int64_t y, unsigned m, unsigned d) {
  // Years are counted from March, so a leap day falls at the very end: January and February belong
  // to the year before.
  y -= m <= 2;
  // Rounds down for negative years too; plain division would round toward zero and make yoe
  // negative.
  int64_t era = (y >= 0 ? y : y - 399) / 400;
  unsigned yoe = static_cast<unsigned>(y - era * 400);
  // March 1 is day 0. The factor 153/5 spreads the 30 and 31 day months: April has index 1, and
  // (153 + 2) / 5 = 31 days precede it.
  unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // For 1970-01-01, y is 1969, era 4, yoe 369 and doy 306, so doe is 135080; 4 * 146097 + 135080 -
  // 719468 gives 0.
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

void civil_from_days(int64_t z, int64_t& y, unsigned& m, unsigned& d) {
  z += 719468;
  int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  unsigned doe = static_cast<unsigned>(z - era * 146097);
  // Takes the leap days out of doe before dividing by 365, so the last day of a leap year does not
  // spill into the next one.
  unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  y = static_cast<int64_t>(yoe) + era * 400;
  unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  // Month indexes 0 to 9 are March to December; 10 and 11 are January and February, which the next
  // line moves back into the following calendar year.
  m = mp < 10 ? mp + 3 : mp - 9;
  y += m <= 2;
}

void to_systemtime(uint64_t ft, SYSTEMTIME& st) {
  int64_t secs = static_cast<int64_t>(ft / kTicksPerSecond) - kEpochDelta;
  // Rounds down, so a time before 1970 lands on the right day: -1 second gives day -1 and a
  // remainder of 86399, not a negative time of day.
  int64_t days = secs >= 0 ? secs / 86400 : (secs - 86399) / 86400;
  int64_t rem = secs - days * 86400;
  int64_t y;
  unsigned m, d;
  civil_from_days(days, y, m, d);
  st.wYear = static_cast<WORD>(y);
  st.wMonth = static_cast<WORD>(m);
  st.wDay = static_cast<WORD>(d);
  // days % 7 can be as low as -6, and adding 11 keeps the sum positive. Day 0 gives 11 % 7 = 4,
  // Thursday when Sunday is 0.
  st.wDayOfWeek = static_cast<WORD>(((days % 7) + 11) % 7);  // 1970-01-01 was a Thursday
  st.wHour = static_cast<WORD>(rem / 3600);
  st.wMinute = static_cast<WORD>(rem / 60 % 60);
  st.wSecond = static_cast<WORD>(rem % 60);
  st.wMilliseconds = static_cast<WORD>(ft % kTicksPerSecond / 10000);
}

uint64_t now_filetime() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return filetime_from_timespec(ts);
}

// The offset in force now, daylight saving included. The file time conversions below apply it to
// whatever date they are given.
int64_t local_offset_seconds() {
  time_t now = time(nullptr);
  struct tm local{};
  localtime_r(&now, &local);
  return local.tm_gmtoff;
}

uint64_t from_ft(const FILETIME* f) { return (uint64_t{f->dwHighDateTime} << 32) | f->dwLowDateTime; }
void to_ft(uint64_t v, LPFILETIME f) {
  f->dwLowDateTime = static_cast<DWORD>(v);
  f->dwHighDateTime = static_cast<DWORD>(v >> 32);
}

// Quotes one argument so that the Windows command-line splitter gives it back.
void append_quoted(std::string& out, const std::string& arg) {
  // An empty argument goes on to be written as a pair of quotes; left bare it would vanish from
  // the line.
  if (!arg.empty() && arg.find_first_of(" \t\n\v\"") == std::string::npos) {
    out += arg;
    return;
  }
  out += '"';
  size_t backslashes = 0;
  for (char c : arg) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    // Backslashes are special only in front of a quote: there each is doubled and one more escapes
    // the quote itself. Before any other character they stay as they are.
    if (c == '"') out.append(backslashes * 2 + 1, '\\');
    else out.append(backslashes, '\\');
    backslashes = 0;
    out += c;
  }
  // Trailing backslashes are doubled, or the last one would escape the closing quote.
  out.append(backslashes * 2, '\\');
  out += '"';
}

// The program's arguments as /proc/self/cmdline holds them; a program path
// is shown as the Windows path it has on the machine's drives.
std::string build_command_line() {
  std::string raw;
  if (FILE* f = std::fopen("/proc/self/cmdline", "rb")) {
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) raw.append(buf, n);
    std::fclose(f);
  }
  std::string out;
  size_t start = 0;
  bool first = true;
  while (start < raw.size()) {
    size_t end = raw.find('\0', start);
    if (end == std::string::npos) end = raw.size();
    std::string arg = raw.substr(start, end - start);
    // Only the first argument is treated as a path, and only if it has a slash; a bare program
    // name is left as typed.
    if (first && arg.find('/') != std::string::npos) {
      std::filesystem::path p(arg);
      std::error_code ec;
      if (p.is_relative()) p = std::filesystem::current_path(ec) / p;
      arg = windows_path_of(p.lexically_normal().string());
    }
    if (!first) out += ' ';
    append_quoted(out, arg);
    first = false;
    start = end + 1;
  }
  return out;
}

}  // namespace
}  // namespace nt::file

using namespace nt::file;

BOOL WINAPI GetComputerNameA(LPSTR buffer, LPDWORD size) {
  if (nt::fail_injected("GetComputerNameA")) return FALSE;
  if (!size) return fail(ERROR_INVALID_PARAMETER);
  if (DWORD e = check_machine()) return fail(e);
  std::string name;
  if (auto v = nt::registry::get_value("SYSTEM\\CurrentControlSet\\Control\\ComputerName\\ComputerName",
                                       "ComputerName"))
    name = registry_text(v->data);
  if (name.empty()) name = nt::machine::default_computer_name(nt::machine::root());
  // The name needs room for its terminator, so 7 letters require a size of 8. On failure *size
  // reports the 8 needed, on success the 7 without the terminator.
  if (!buffer || *size <= name.size()) {
    *size = static_cast<DWORD>(name.size() + 1);
    return fail(ERROR_BUFFER_OVERFLOW);
  }
  std::memcpy(buffer, name.c_str(), name.size() + 1);
  *size = static_cast<DWORD>(name.size());
  return TRUE;
}

LPSTR WINAPI GetCommandLineA(void) {
  // Built on the first call and kept, so the returned pointer stays valid and later calls give the
  // same buffer.
  static std::string line = build_command_line();
  return line.data();
}

LPWSTR WINAPI GetCommandLineW(void) {
  static std::u16string line = nt::to_utf16(GetCommandLineA());
  return reinterpret_cast<LPWSTR>(line.data());
}

void WINAPI Sleep(DWORD ms) {
  timespec t{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1'000'000};
  if (ms == INFINITE) {
    // pause returns after a handled signal, hence the loop.
    for (;;) pause();
  }
  // nanosleep writes the time left back into t, so an interrupted sleep continues instead of
  // starting over.
  while (nanosleep(&t, &t) != 0 && errno == EINTR) {}
}

DWORD WINAPI GetTickCount(void) {
  timespec ts{};
  clock_gettime(CLOCK_BOOTTIME, &ts);
  // The cast wraps the count to 0 after 2^32 milliseconds, about 49.7 days.
  return static_cast<DWORD>(uint64_t(ts.tv_sec) * 1000 + uint64_t(ts.tv_nsec) / 1'000'000);
}

void WINAPI GetSystemTimeAsFileTime(LPFILETIME ft) {
  if (ft) to_ft(now_filetime(), ft);
}

void WINAPI GetSystemTime(LPSYSTEMTIME st) {
  if (st) to_systemtime(now_filetime(), *st);
}

void WINAPI GetLocalTime(LPSYSTEMTIME st) {
  if (st) to_systemtime(now_filetime() + local_offset_seconds() * int64_t{kTicksPerSecond}, *st);
}

BOOL WINAPI FileTimeToSystemTime(const FILETIME* ft, LPSYSTEMTIME st) {
  if (nt::fail_injected("FileTimeToSystemTime")) return FALSE;
  if (!ft || !st || (ft->dwHighDateTime & 0x80000000u)) return fail(ERROR_INVALID_PARAMETER);
  to_systemtime(from_ft(ft), *st);
  return TRUE;
}

BOOL WINAPI SystemTimeToFileTime(const SYSTEMTIME* st, LPFILETIME ft) {
  if (nt::fail_injected("SystemTimeToFileTime")) return FALSE;
  if (!st || !ft) return fail(ERROR_INVALID_PARAMETER);
  static const unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  unsigned y = st->wYear, m = st->wMonth;
  bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  // The month is tested before kDays is indexed with it. wDayOfWeek is not looked at.
  if (y < 1601 || y > 30827 || m < 1 || m > 12 || st->wDay < 1 ||
      st->wDay > kDays[m - 1] + (m == 2 && leap ? 1 : 0) || st->wHour > 23 || st->wMinute > 59 ||
      st->wSecond > 59 || st->wMilliseconds > 999)
    return fail(ERROR_INVALID_PARAMETER);
  // secs is negative before 1970, but from 1601 on adding kEpochDelta brings it to 0 or more, so
  // the unsigned cast holds.
  int64_t secs = days_from_civil(y, m, st->wDay) * 86400 + st->wHour * 3600 + st->wMinute * 60 + st->wSecond;
  uint64_t v = static_cast<uint64_t>(secs + kEpochDelta) * kTicksPerSecond + uint64_t{st->wMilliseconds} * 10000;
  to_ft(v, ft);
  return TRUE;
}

BOOL WINAPI FileTimeToLocalFileTime(const FILETIME* ft, LPFILETIME local) {
  if (nt::fail_injected("FileTimeToLocalFileTime")) return FALSE;
  if (!ft || !local) return fail(ERROR_INVALID_PARAMETER);
  // A negative offset becomes a huge unsigned number, and the wrapping addition then subtracts it.
  to_ft(from_ft(ft) + static_cast<uint64_t>(local_offset_seconds() * int64_t{kTicksPerSecond}), local);
  return TRUE;
}

BOOL WINAPI LocalFileTimeToFileTime(const FILETIME* local, LPFILETIME ft) {
  if (nt::fail_injected("LocalFileTimeToFileTime")) return FALSE;
  if (!ft || !local) return fail(ERROR_INVALID_PARAMETER);
  to_ft(from_ft(local) - static_cast<uint64_t>(local_offset_seconds() * int64_t{kTicksPerSecond}), ft);
  return TRUE;
}

LONG WINAPI CompareFileTime(const FILETIME* a, const FILETIME* b) {
  uint64_t x = from_ft(a), y = from_ft(b);
  return x < y ? -1 : (x > y ? 1 : 0);
}

void WINAPI ExitProcess(UINT code) {
  // Flushes the open output streams before std::exit starts running exit handlers and static
  // destructors.
  std::fflush(nullptr);
  std::exit(static_cast<int>(code));
}
