// The system's directories as programs ask for them: %SystemRoot% (the
// machine's SystemRoot value), its system32 directory, and the directory for
// temporary files (TMP, TEMP, USERPROFILE, else the Windows directory).
#include <cstring>
#include <string>

#include "core/ansi_args.h"
#include "core/codepage.h"
#include "core/entry.h"
#include "core/text.h"
#include "file/internal.h"
#include "file/private.h"
#include "nt/env.h"
#include "nt/error.h"
#include "nt/file.h"
#include "registry/internal.h"
#include "winerror.h"

NT_DEBUG_CHANNEL(file);

namespace {

std::string windows_directory() {
  std::string root = "C:\\WINNT";
  if (auto v = nt::registry::get_value("SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", "SystemRoot")) {
    std::string text = nt::file::registry_text(v->data);
    if (text.size() >= 3 && text[1] == ':' && text[2] == '\\') root = text;
  }
  while (root.size() > 3 && root.back() == '\\') root.pop_back();
  return root;
}

std::string system_directory() { return windows_directory() + "\\system32"; }

// The first of TMP, TEMP, USERPROFILE that is set, as a full path with a
// trailing backslash; the Windows directory when none is.
std::string temp_path() {
  nt::file::load_system_environment();
  std::string dir;
  for (const char* name : {"TMP", "TEMP", "USERPROFILE"}) {
    DWORD n = GetEnvironmentVariableA(name, nullptr, 0);
    if (n == 0) continue;
    std::string value(n, '\0');
    value.resize(GetEnvironmentVariableA(name, value.data(), n));
    if (value.empty()) continue;
    dir = nt::ansi::in(value);
    break;
  }
  if (dir.empty()) dir = windows_directory();
  std::string full;
  if (nt::file::full_path(dir, full) == ERROR_SUCCESS) dir = full;
  if (dir.back() != '\\') dir += '\\';
  return dir;
}

// The UINT/DWORD rule of these calls: the length without the NUL when it
// fits, else the size needed with it (the buffer untouched).
template <class Char, class Text>
DWORD hand_out(const Text& text, DWORD size, Char* buffer) {
  if (!buffer || size <= text.size()) return static_cast<DWORD>(text.size() + 1);
  std::memcpy(buffer, text.c_str(), (text.size() + 1) * sizeof(Char));
  return static_cast<DWORD>(text.size());
}

DWORD out_a(const std::string& inner, DWORD size, LPSTR buffer) {
  return hand_out<char>(nt::ansi::out(inner), size, buffer);
}
DWORD out_w(const std::string& inner, DWORD size, LPWSTR buffer) {
  return hand_out<WCHAR>(nt::to_utf16(inner), size, reinterpret_cast<WCHAR*>(buffer));
}

}  // namespace

UINT WINAPI GetWindowsDirectoryA(LPSTR lpBuffer, UINT uSize) {
  NT_ENTRY(0, lpBuffer, uSize);
  return NT_RESULT(static_cast<UINT>(out_a(windows_directory(), uSize, lpBuffer)));
}

UINT WINAPI GetWindowsDirectoryW(LPWSTR lpBuffer, UINT uSize) {
  NT_ENTRY(0, lpBuffer, uSize);
  return NT_RESULT(static_cast<UINT>(out_w(windows_directory(), uSize, lpBuffer)));
}

UINT WINAPI GetSystemDirectoryA(LPSTR lpBuffer, UINT uSize) {
  NT_ENTRY(0, lpBuffer, uSize);
  return NT_RESULT(static_cast<UINT>(out_a(system_directory(), uSize, lpBuffer)));
}

UINT WINAPI GetSystemDirectoryW(LPWSTR lpBuffer, UINT uSize) {
  NT_ENTRY(0, lpBuffer, uSize);
  return NT_RESULT(static_cast<UINT>(out_w(system_directory(), uSize, lpBuffer)));
}

DWORD WINAPI GetTempPathA(DWORD nBufferLength, LPSTR lpBuffer) {
  NT_ENTRY(0, nBufferLength, lpBuffer);
  return NT_RESULT(out_a(temp_path(), nBufferLength, lpBuffer));
}

DWORD WINAPI GetTempPathW(DWORD nBufferLength, LPWSTR lpBuffer) {
  NT_ENTRY(0, nBufferLength, lpBuffer);
  return NT_RESULT(out_w(temp_path(), nBufferLength, lpBuffer));
}
