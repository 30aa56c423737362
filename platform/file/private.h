// Helpers shared by the files of the file area (not used outside it).
#pragma once

#include <sys/stat.h>
#include <time.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/errno_map.h"
#include "core/time.h"
#include "file/internal.h"
#include "windef.h"
#include "winerror.h"

namespace nt::file {

// Sets the last error and returns FALSE / the given failure value.
BOOL fail(DWORD code);

// Upper-case form of a name as Windows compares names (ASCII fast path,
// simple case mapping of the Basic Multilingual Plane otherwise).
std::string upper_name(std::string_view name);
// A component that Win32 refuses in a file name (<>:"|?* and controls).
bool invalid_component(std::string_view component);

// What a name given with several host spellings, none of them exact, gives.
inline constexpr DWORD kAmbiguousName = ERROR_FILE_EXISTS;

// The host name that Windows name `name` names inside host directory `dir`:
// the exact spelling when it exists, else the one entry equal without regard
// to case. ERROR_FILE_NOT_FOUND when there is none, or when the name has been
// seen spelled in several ways in `dir` by this process (it then names only
// its exact spelling); kAmbiguousName when several spellings match and none
// exactly; ERROR_PATH_NOT_FOUND when `dir` is no directory.
DWORD find_name(const std::string& dir, std::string_view name, std::string& actual);
// Changes whenever a directory listing read again differs from the one before,
// or a name is noticed spelled in several ways: an answer of find_name for a
// spelling other than the host's holds while this stays the same.
uint64_t names_generation();
// Reads `dir` so that names spelled there in several ways are noticed before
// this process moves or deletes one of them.
void notice_case_collisions(const std::string& dir);
// Drops what the name cache knows about `dir` (after this process changed it).
void forget_directory(const std::string& dir);

// Resolves a Windows path that must name an existing file or directory:
// ERROR_FILE_NOT_FOUND when the last component is missing.
DWORD resolve_existing(std::string_view path, Resolved& out);

// Splits "X:\a\b" into its parent "X:\a" and last component "b".
void split_last(const std::string& full, std::string& parent, std::string& last);

// Remembers the current directory as SetCurrentDirectoryA set it.
void set_current_directory_state(const std::string& win, const std::string& host);

// The text of a registry string value (UTF-16 data up to its first NUL).
std::string registry_text(const std::vector<BYTE>& data);

// Host path of a drive letter, or empty.
std::string drive_host(char letter);

}  // namespace nt::file
