// Time: the clock, the tick count, waiting, and conversions between FILETIME
// (100 ns since 1601) and SYSTEMTIME.
#include "core/time.h"

#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <ctime>

#include "core/entry.h"
#include "nt/env.h"
#include "nt/error.h"
#include "winerror.h"

namespace nt {
namespace {

// 369 years with 89 leap days are 134774 days of 86400 seconds.
constexpr int64_t kEpochDelta = 11644473600LL;  // seconds from 1601 to 1970
constexpr uint64_t kTicksPerSecond = 10'000'000;

// Days since 1970-01-01 of a civil date, and back (proleptic Gregorian).
int64_t days_from_civil(int64_t y, unsigned m, unsigned d) {
  // The year is counted from March, which puts the leap day last; January and February belong to
  // the year before.
  y -= m <= 2;
  int64_t era = (y >= 0 ? y : y - 399) / 400;
  unsigned yoe = static_cast<unsigned>(y - era * 400);
  // The formula gives the days before a month counted from March = 0: for April, (153 + 2) / 5 =
  // 31.
  unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // An era is 400 years, or 146097 days; 719468 is the number of days from 0000-03-01 to
  // 1970-01-01.
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

void civil_from_days(int64_t z, int64_t& y, unsigned& m, unsigned& d) {
  z += 719468;
  int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  unsigned doe = static_cast<unsigned>(z - era * 146097);
  // Takes the leap days out of the day count first, so dividing by 365 gives a year from 0 to 399.
  unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  y = static_cast<int64_t>(yoe) + era * 400;
  unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  // Month 0 is March here, so 10 and 11 are January and February, which move to the next year
  // below.
  m = mp < 10 ? mp + 3 : mp - 9;
  y += m <= 2;
}

void to_systemtime(uint64_t ft, SYSTEMTIME& st) {
  int64_t secs = static_cast<int64_t>(ft / kTicksPerSecond) - kEpochDelta;
  // Rounds down for times before 1970 so that rem stays within 0 to 86399: second -1 is day -1
  // with rem 86399.
  int64_t days = secs >= 0 ? secs / 86400 : (secs - 86399) / 86400;
  int64_t rem = secs - days * 86400;
  int64_t y;
  unsigned m, d;
  civil_from_days(days, y, m, d);
  st.wYear = static_cast<WORD>(y);
  st.wMonth = static_cast<WORD>(m);
  st.wDay = static_cast<WORD>(d);
  // Sunday is 0, so day 0 gives 11 % 7 = 4. Adding 11 also keeps the sum positive for negative
  // days.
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

// The offset in force now, positive east of UTC. The conversions below apply it to any date,
// whatever offset held on that date.
int64_t local_offset_seconds() {
  time_t now = time(nullptr);
  struct tm local{};
  localtime_r(&now, &local);
  return local.tm_gmtoff;
}

// Joins the two 32-bit halves by shifting, so the struct needs no 64-bit alignment.
uint64_t from_ft(const FILETIME* f) { return (uint64_t{f->dwHighDateTime} << 32) | f->dwLowDateTime; }
void to_ft(uint64_t v, LPFILETIME f) {
  f->dwLowDateTime = static_cast<DWORD>(v);
  f->dwHighDateTime = static_cast<DWORD>(v >> 32);
}

BOOL fail(DWORD code) {
  SetLastError(code);
  return FALSE;
}

}  // namespace

// Times before 1601 have no FILETIME and become 0.
uint64_t filetime_from_timespec(const timespec& ts) {
  int64_t v = (int64_t{ts.tv_sec} + kEpochDelta) * static_cast<int64_t>(kTicksPerSecond) + ts.tv_nsec / 100;
  return v < 0 ? 0 : static_cast<uint64_t>(v);
}

}  // namespace nt

using namespace nt;

NT_DEBUG_CHANNEL(core);

void WINAPI Sleep(DWORD ms) {
  NT_ENTRY_TRACE(ms);
  timespec t{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1'000'000};
  // pause returns after a handled signal, hence the endless loop.
  if (ms == INFINITE) {
    for (;;) pause();
  }
  // When a signal interrupts it, nanosleep stores the time left in t, so the loop sleeps the
  // remainder and not the full time again.
  while (nanosleep(&t, &t) != 0 && errno == EINTR) {}
}

DWORD WINAPI GetTickCount(void) {
  NT_ENTRY_TRACE();
  timespec ts{};
  // This clock includes time spent suspended. The cast to DWORD makes the count wrap after 2^32
  // ms, about 49.7 days.
  clock_gettime(CLOCK_BOOTTIME, &ts);
  return NT_RESULT(static_cast<DWORD>(uint64_t(ts.tv_sec) * 1000 + uint64_t(ts.tv_nsec) / 1'000'000));
}

void WINAPI GetSystemTimeAsFileTime(LPFILETIME ft) {
  NT_ENTRY_TRACE(ft);
  if (ft) to_ft(now_filetime(), ft);
}

void WINAPI GetSystemTime(LPSYSTEMTIME st) {
  NT_ENTRY_TRACE(st);
  if (st) to_systemtime(now_filetime(), *st);
}

void WINAPI GetLocalTime(LPSYSTEMTIME st) {
  NT_ENTRY_TRACE(st);
  // A negative offset becomes a large unsigned number, and the addition wraps to the right result
  // modulo 2^64.
  if (st) to_systemtime(now_filetime() + local_offset_seconds() * int64_t{kTicksPerSecond}, *st);
}

BOOL WINAPI FileTimeToSystemTime(const FILETIME* ft, LPSYSTEMTIME st) {
  NT_ENTRY(FALSE, ft, st);
  // Values with the top bit set are refused, which keeps the tick count within the signed 64-bit
  // range.
  if (!ft || !st || (ft->dwHighDateTime & 0x80000000u)) return NT_RESULT(fail(ERROR_INVALID_PARAMETER));
  to_systemtime(from_ft(ft), *st);
  return NT_RESULT(TRUE);
}

BOOL WINAPI SystemTimeToFileTime(const SYSTEMTIME* st, LPFILETIME ft) {
  NT_ENTRY(FALSE, st, ft);
  if (!st || !ft) return NT_RESULT(fail(ERROR_INVALID_PARAMETER));
  static const unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  unsigned y = st->wYear, m = st->wMonth;
  bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  // The month is checked before kDays[m - 1] is read, so the order of these tests matters. The
  // lower year limit keeps secs + kEpochDelta from going negative. wDayOfWeek is not looked at.
  if (y < 1601 || y > 30827 || m < 1 || m > 12 || st->wDay < 1 ||
      st->wDay > kDays[m - 1] + (m == 2 && leap ? 1 : 0) || st->wHour > 23 || st->wMinute > 59 ||
      st->wSecond > 59 || st->wMilliseconds > 999)
    return NT_RESULT(fail(ERROR_INVALID_PARAMETER));
  int64_t secs = days_from_civil(y, m, st->wDay) * 86400 + st->wHour * 3600 + st->wMinute * 60 + st->wSecond;
  uint64_t v = static_cast<uint64_t>(secs + kEpochDelta) * kTicksPerSecond + uint64_t{st->wMilliseconds} * 10000;
  to_ft(v, ft);
  return NT_RESULT(TRUE);
}

BOOL WINAPI FileTimeToLocalFileTime(const FILETIME* ft, LPFILETIME local) {
  NT_ENTRY(FALSE, ft, local);
  if (!ft || !local) return NT_RESULT(fail(ERROR_INVALID_PARAMETER));
  to_ft(from_ft(ft) + static_cast<uint64_t>(local_offset_seconds() * int64_t{kTicksPerSecond}), local);
  return NT_RESULT(TRUE);
}

BOOL WINAPI LocalFileTimeToFileTime(const FILETIME* local, LPFILETIME ft) {
  NT_ENTRY(FALSE, local, ft);
  if (!ft || !local) return NT_RESULT(fail(ERROR_INVALID_PARAMETER));
  to_ft(from_ft(local) - static_cast<uint64_t>(local_offset_seconds() * int64_t{kTicksPerSecond}), ft);
  return NT_RESULT(TRUE);
}

LONG WINAPI CompareFileTime(const FILETIME* a, const FILETIME* b) {
  NT_ENTRY_TRACE(a, b);
  uint64_t x = from_ft(a), y = from_ft(b);
  return NT_RESULT(x < y ? -1 : (x > y ? 1 : 0));
}
