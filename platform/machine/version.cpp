// The version of the machine's system, from its CurrentVersion key
// (CurrentVersion "4.0", CurrentBuildNumber "1381", CSDVersion "Service Pack
// 6"): what GetVersion and GetVersionEx tell a program. Missing or malformed
// values read as 4.0, build 1381, no service pack.
#include <cstring>
#include <string>

#include "core/ansi_args.h"
#include "core/codepage.h"
#include "core/entry.h"
#include "core/text.h"
#include "nt/env.h"
#include "nt/error.h"
#include "registry/internal.h"
#include "winerror.h"

// Builds a program's view of the system version from three registry values, read again at every
// call because nothing is kept here. The version pair and the build are checked separately over
// built-in defaults, so one bad value leaves the other in force. The entry points then pack the
// result into a DWORD or into the caller's ANSI or UTF-16 structure.
NT_DEBUG_CHANNEL(machine);

namespace {

constexpr const char* kCurrentVersion = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";

struct Version {
  DWORD major = 4, minor = 0, build = 1381;
  std::string csd;  // inner UTF-8
};

// A missing value and one of another type both give an empty string, so a CSDVersion stored as a
// REG_DWORD reads as no service pack.
std::string text_value(const char* name) {
  auto v = nt::registry::get_value(kCurrentVersion, name);
  if (!v || (v->type != 1 /* REG_SZ */ && v->type != 2 /* REG_EXPAND_SZ */)) return {};
  std::string text = nt::utf8_from_utf16le(v->data);
  // Stored strings usually include their terminator; left in, it would make "1381" fail the digit
  // check in machine_version.
  if (size_t nul = text.find('\0'); nul != std::string::npos) text.resize(nul);
  return text;
}

// "4.0" -> 4, 0; digits only, else nothing is taken.
bool parse_version(const std::string& text, DWORD& major, DWORD& minor) {
  size_t dot = text.find('.');
  if (dot == std::string::npos || dot == 0 || dot + 1 == text.size()) return false;
  for (size_t i = 0; i < text.size(); ++i)
    if (i != dot && (text[i] < '0' || text[i] > '9')) return false;
  // At most three digits a side, so stoul cannot overflow. "3.51" gives 3 and 51; "4.0.1" has
  // already failed at its second dot.
  if (dot > 3 || text.size() - dot - 1 > 3) return false;
  major = static_cast<DWORD>(std::stoul(text.substr(0, dot)));
  minor = static_cast<DWORD>(std::stoul(text.substr(dot + 1)));
  return major <= 255 && minor <= 255;
}

Version machine_version() {
  Version v;
  // Kept apart from v because parse_version stores its results before the range check: "999.0"
  // returns false with 999 already in major.
  DWORD major = 0, minor = 0;
  if (parse_version(text_value("CurrentVersion"), major, minor)) {
    v.major = major;
    v.minor = minor;
  }
  std::string build = text_value("CurrentBuildNumber");
  if (!build.empty() && build.size() <= 5 && build.find_first_not_of("0123456789") == std::string::npos) {
    unsigned long b = std::stoul(build);
    // The limit keeps bit 31 of GetVersion clear once the build is shifted up by 16; 1381 with 4.0
    // packs to 0x05650004.
    if (b <= 0x7FFF) v.build = static_cast<DWORD>(b);
  }
  v.csd = text_value("CSDVersion");
  return v;
}

template <class Info>
BOOL fill(Info* info, const Version& v) {
  info->dwMajorVersion = v.major;
  info->dwMinorVersion = v.minor;
  info->dwBuildNumber = v.build;
  info->dwPlatformId = VER_PLATFORM_WIN32_NT;
  return TRUE;
}

}  // namespace

DWORD WINAPI GetVersion(void) {
  NT_ENTRY_TRACE();
  Version v = machine_version();
  // The build in the high word (bit 31 clear: NT), the minor and major versions below.
  return NT_RESULT((v.build << 16) | (v.minor << 8) | v.major);
}

BOOL WINAPI GetVersionExA(LPOSVERSIONINFOA lpVersionInformation) {
  NT_ENTRY(FALSE, lpVersionInformation);
  // The caller must set the size beforehand, and it must match exactly: a larger, extended
  // structure is refused too.
  if (!lpVersionInformation || lpVersionInformation->dwOSVersionInfoSize != sizeof(OSVERSIONINFOA)) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return NT_RESULT(FALSE);
  }
  Version v = machine_version();
  fill(lpVersionInformation, v);
  std::string csd = nt::ansi::out(v.csd);
  // One of the 128 characters stays free, and the memset below makes it the terminator.
  if (csd.size() > 127) csd.resize(127);
  std::memset(lpVersionInformation->szCSDVersion, 0, sizeof lpVersionInformation->szCSDVersion);
  std::memcpy(lpVersionInformation->szCSDVersion, csd.data(), csd.size());
  return NT_RESULT(TRUE);
}

BOOL WINAPI GetVersionExW(LPOSVERSIONINFOW lpVersionInformation) {
  NT_ENTRY(FALSE, lpVersionInformation);
  if (!lpVersionInformation || lpVersionInformation->dwOSVersionInfoSize != sizeof(OSVERSIONINFOW)) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return NT_RESULT(FALSE);
  }
  Version v = machine_version();
  fill(lpVersionInformation, v);
  std::u16string csd = nt::to_utf16(v.csd);
  // Counted in UTF-16 units, hence the doubled byte count in the copy.
  if (csd.size() > 127) csd.resize(127);
  std::memset(lpVersionInformation->szCSDVersion, 0, sizeof lpVersionInformation->szCSDVersion);
  std::memcpy(lpVersionInformation->szCSDVersion, csd.data(), csd.size() * 2);
  return NT_RESULT(TRUE);
}
