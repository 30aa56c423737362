// Environment variables: the host environment plus the machine's system
// environment (the Session Manager's Environment values) for the names the
// host does not set. The names are matched without regard to case.
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "core/ansi_args.h"
#include "core/entry.h"
#include "core/machine.h"
#include "core/text.h"
#include "file/private.h"
#include "sys/machine.h"
#include "nt/env.h"
#include "nt/error.h"
#include "nt/memory.h"
#include "registry/internal.h"
#include "winerror.h"

// Serves the Win32 environment calls straight from the process's own `environ`, with no second
// table, so getenv and setenv see the same variables. Calls that read or change variables first
// run load_system_environment, which adds the registry's values once per process. Names and values
// are UTF-8 inside and are converted at the entry points. Lookups try the exact spelling first and
// then ignore case.
NT_DEBUG_CHANNEL(file);

extern char** environ;

namespace nt::file {
namespace {

constexpr const char* kEnvironmentKey = "SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment";
constexpr DWORD kRegSz = 1, kRegExpandSz = 2;

// Tells actual_name when comparing ASCII letters alone is not enough.
bool is_ascii(std::string_view s) {
  for (char c : s)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

// The variable's name as the environment holds it (any case), if it is set.
std::optional<std::string> actual_name(std::string_view name) {
  for (char** e = environ; e && *e; ++e) {
    const char* eq = std::strchr(*e, '=');
    // Names may begin with '=' on Windows ("=C:"); the first '=' after that ends the name.
    if (eq == *e) eq = std::strchr(*e + 1, '=');
    // An entry without '=' has no name to compare. For "=C:=C:\DIR" the second '=' is at index 3,
    // which makes the name "=C:".
    if (!eq) continue;
    std::string_view n(*e, static_cast<size_t>(eq - *e));
    // Names of other letters than ASCII's match as Windows' upper case has them.
    bool letters = !is_ascii(n) || !is_ascii(name);
    if (ascii_iequals(n, name) || (letters && upper_name(n) == upper_name(name))) return std::string(n);
  }
  return std::nullopt;
}

// The exact spelling wins when the host holds names that differ only in case, such as "Path" and
// "PATH". Otherwise the first match in the order of `environ` is taken.
std::optional<std::string> lookup(std::string_view name) {
  if (const char* v = std::getenv(std::string(name).c_str())) return std::string(v);
  if (std::optional<std::string> n = actual_name(name)) {
    if (const char* v = std::getenv(n->c_str())) return std::string(v);
  }
  return std::nullopt;
}

// Replaces %NAME% in a single pass; text that comes from a value is not expanded again. With TEMP
// set to "/t" and NOPE unset, "%NOPE%TEMP%" first yields "%NOPE", and then the middle '%' opens
// TEMP, giving "%NOPE/t".
std::string expand(std::string_view src) {
  std::string out;
  size_t i = 0;
  while (i < src.size()) {
    if (src[i] != '%') {
      out += src[i++];
      continue;
    }
    size_t close = src.find('%', i + 1);
    // A '%' with no partner is ordinary text, and so is all that follows it.
    if (close == std::string_view::npos) {
      out.append(src.substr(i));
      break;
    }
    std::string_view name = src.substr(i + 1, close - i - 1);
    // An empty name is not looked up, so "%%" comes out as "%%".
    std::optional<std::string> value = name.empty() ? std::nullopt : lookup(name);
    if (value) {
      out += *value;
      i = close + 1;
    } else {
      out.append(src.substr(i, close - i));  // "%NAME" stays; the closing '%' may open the next name
      i = close;
    }
  }
  return out;
}

void set(std::string_view name, const char* value) {
  // The spelling already in use is kept. Setting "path" while "PATH" exists changes "PATH" instead
  // of adding a second entry.
  std::string n = actual_name(name).value_or(std::string(name));
  // A null value means delete. The loop below goes on until no spelling of the name is left, and
  // searches afresh each time because unsetenv changes `environ`.
  if (value) {
    ::setenv(n.c_str(), value, 1);
    return;
  }
  while (std::optional<std::string> any = actual_name(name)) ::unsetenv(any->c_str());
}

}  // namespace

void load_system_environment() {
  static std::once_flag once;
  // The lambda must not reach load_system_environment again, since re-entering the same once_flag
  // deadlocks. A failed machine check uses up the single run too, so it is not repeated later.
  std::call_once(once, [] {
    if (nt::machine::check() != ERROR_SUCCESS) return;
    std::vector<nt::registry::Value> values = nt::registry::values(kEnvironmentKey);
    // Plain values first, so that expandable ones can name them.
    for (DWORD pass : {kRegSz, kRegExpandSz})
      for (const nt::registry::Value& v : values) {
        bool expandable = v.type == kRegExpandSz;
        // The first pass takes only kRegSz values and the second only kRegExpandSz; other types
        // are skipped in both.
        if ((pass == kRegExpandSz) != expandable || (v.type != kRegSz && !expandable)) continue;
        // What the host has set wins over the registry. A name added earlier in this load is
        // likewise not replaced, even if its case differs.
        if (v.name.empty() || actual_name(v.name)) continue;
        std::string text = registry_text(v.data);
        if (expandable) text = expand(text);
        ::setenv(v.name.c_str(), text.c_str(), 1);
      }
  });
}

std::string registry_text(const std::vector<BYTE>& data) { return utf8_from_utf16le(data); }

}  // namespace nt::file

using namespace nt::file;

namespace {

// The size counts the NUL: "abc" with size 3 returns 4 and copies nothing, with size 4 it returns
// 3. An empty value that fits returns 0, the same number as a missing name, for which the callers
// also set ERROR_ENVVAR_NOT_FOUND.
DWORD copy_value(const std::string& v, LPSTR buffer, DWORD size) {
  if (!buffer || size <= v.size()) return static_cast<DWORD>(v.size() + 1);
  std::memcpy(buffer, v.c_str(), v.size() + 1);
  return static_cast<DWORD>(v.size());
}

DWORD copy_value(const std::u16string& v, LPWSTR buffer, DWORD size) {
  if (!buffer || size <= v.size()) return static_cast<DWORD>(v.size() + 1);
  std::memcpy(buffer, v.c_str(), (v.size() + 1) * sizeof(char16_t));
  return static_cast<DWORD>(v.size());
}

bool valid_name(std::string_view name) {
  // The search starts at index 1 so that a leading '=' is allowed: "=C:" is valid and "A=B" is
  // not.
  return !name.empty() && name.find('=', 1) == std::string_view::npos;
}

}  // namespace

DWORD WINAPI GetEnvironmentVariableA(LPCSTR name, LPSTR buffer, DWORD size) {
  NT_ENTRY(0, name, buffer, size);
  load_system_environment();
  std::optional<std::string> v = name ? lookup(nt::ansi::arg(name)) : std::nullopt;
  if (!v) {
    SetLastError(ERROR_ENVVAR_NOT_FOUND);
    return NT_RESULT(0);
  }
  return NT_RESULT(copy_value(nt::ansi::out(*v), buffer, size));  // the last error stays as it was
}

DWORD WINAPI GetEnvironmentVariableW(LPCWSTR name, LPWSTR buffer, DWORD size) {
  NT_ENTRY(0, name, buffer, size);
  load_system_environment();
  std::optional<std::string> v = name ? lookup(nt::to_utf8(nt::wide_view(name))) : std::nullopt;
  if (!v) {
    SetLastError(ERROR_ENVVAR_NOT_FOUND);
    return NT_RESULT(0);
  }
  return NT_RESULT(copy_value(nt::to_utf16(*v), buffer, size));  // the last error stays as it was
}

BOOL WINAPI SetEnvironmentVariableA(LPCSTR name, LPCSTR value) {
  NT_ENTRY(FALSE, name, value);
  if (!name || !valid_name(name)) return NT_RESULT(fail(ERROR_INVALID_PARAMETER));
  // Loading must come before the change. Otherwise a variable deleted here could be brought back
  // from the registry by a later first load.
  load_system_environment();
  nt::ansi::Arg inner_value(value);
  set(nt::ansi::arg(name), inner_value.get());
  return NT_RESULT(TRUE);
}

BOOL WINAPI SetEnvironmentVariableW(LPCWSTR name, LPCWSTR value) {
  NT_ENTRY(FALSE, name, value);
  std::string n = name ? nt::to_utf8(nt::wide_view(name)) : std::string();
  // A null name has become an empty string and is refused here.
  if (!valid_name(n)) return NT_RESULT(fail(ERROR_INVALID_PARAMETER));
  load_system_environment();
  // The converted value needs a named string, because set() receives a pointer into it. A null
  // value is passed on as null and deletes the variable.
  std::string v = value ? nt::to_utf8(nt::wide_view(value)) : std::string();
  set(n, value ? v.c_str() : nullptr);
  return NT_RESULT(TRUE);
}

LPWCH WINAPI GetEnvironmentStringsW(void) {
  NT_ENTRY(nullptr);
  load_system_environment();
  std::u16string block;
  for (char** e = environ; e && *e; ++e) {
    block += nt::to_utf16(*e);
    block += u'\0';
  }
  // A second NUL closes the block: "A=1" and "B=2" take 4 + 4 + 1 = 9 units.
  block += u'\0';
  // The caller owns this copy, and FreeEnvironmentStringsW returns it to the same process heap.
  void* copy = HeapAlloc(GetProcessHeap(), 0, block.size() * sizeof(char16_t));
  if (!copy) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return NT_RESULT(static_cast<LPWCH>(nullptr));
  }
  std::memcpy(copy, block.data(), block.size() * sizeof(char16_t));
  return NT_RESULT(static_cast<LPWCH>(copy));
}

BOOL WINAPI FreeEnvironmentStringsW(LPWCH penv) {
  NT_ENTRY(FALSE, penv);
  if (!penv) return NT_RESULT(fail(ERROR_INVALID_PARAMETER));
  return NT_RESULT(HeapFree(GetProcessHeap(), 0, penv));
}

DWORD WINAPI ExpandEnvironmentStringsA(LPCSTR src, LPSTR dst, DWORD size) {
  NT_ENTRY(0, src, dst, size);
  if (!src) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return NT_RESULT(0);
  }
  load_system_environment();
  std::string out = nt::ansi::out(expand(nt::ansi::arg(src)));
  // Unlike copy_value, the result counts the NUL whether or not the text fits: "abc" returns 4 and
  // is copied only when size is at least 4.
  if (dst && size > out.size()) std::memcpy(dst, out.c_str(), out.size() + 1);
  return NT_RESULT(static_cast<DWORD>(out.size() + 1));
}
