// kernel32's module and resource functions over the module table.
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/ansi_args.h"
#include "core/entry.h"
#include "core/text.h"
#include "nt/env.h"
#include "nt/error.h"
#include "nt/module.h"
#include "resource/modules.h"
#include "winerror.h"
#include "file/internal.h"

NT_DEBUG_CHANNEL(resource);

using namespace nt::resource;

namespace {

// Where a module named without a directory is looked for, in Windows' order:
// the program's directory, the current directory, the system directory, the
// 16-bit system directory, the Windows directory, then the PATH.
std::vector<std::string> search_places(const std::string& name) {
  std::vector<std::string> places;
  std::error_code ec;
  // If the link can't be read, the program's directory is left out and the search starts with the
  // bare name, which is relative to the current directory.
  std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec) places.push_back((self.parent_path() / name).string());
  places.push_back(name);
  char dir[MAX_PATH];
  UINT n = GetSystemDirectoryA(dir, MAX_PATH);
  // Zero means the call failed and MAX_PATH or more means the buffer was too short. Either way the
  // place is skipped and the search goes on without it.
  if (n && n < MAX_PATH) places.push_back(std::string(dir, n) + "\\" + name);
  n = GetWindowsDirectoryA(dir, MAX_PATH);
  if (n && n < MAX_PATH) {
    places.push_back(std::string(dir, n) + "\\system\\" + name);
    places.push_back(std::string(dir, n) + "\\" + name);
  }
  // The first call gives the length with the terminator and the second the length without it, so
  // the resize drops the trailing zero.
  DWORD size = GetEnvironmentVariableA("PATH", nullptr, 0);
  if (size) {
    std::string path(size, '\0');
    path.resize(GetEnvironmentVariableA("PATH", path.data(), size));
    // Windows separates with ";"; the host's own PATH, which programs here inherit, with ":".
    char separator = path.find(';') != std::string::npos ? ';' : ':';
    size_t at = 0;
    // With the name "a.dll", the PATH "/usr/bin::/bin" adds "/usr/bin/a.dll" and "/bin/a.dll"; the
    // empty entry between the two colons is dropped. An entry holding a backslash is joined with a
    // backslash, so that it stays in Windows form.
    while (at <= path.size()) {
      size_t end = path.find(separator, at);
      std::string entry = path.substr(at, end == std::string::npos ? std::string::npos : end - at);
      if (!entry.empty()) places.push_back(entry + (entry.find('\\') != std::string::npos ? "\\" : "/") + name);
      if (end == std::string::npos) break;
      at = end + 1;
    }
  }
  return places;
}

// Shared by the four LoadLibrary entry points. The built-in modules are tried first, then a bare
// name is searched for and anything else is opened as a path. A load from a file gets a handle of
// its own, so loading one file twice gives two handles, each to be freed separately. On failure
// the last error is set here and the result is null.
HMODULE load_library(const std::string& name, DWORD flags) {
  const DWORD data_flags = LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_DATAFILE_EXCLUSIVE | LOAD_LIBRARY_AS_IMAGE_RESOURCE;
  if (name.empty()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // The system modules are always present; naming them gives their handles.
  if (!(flags & data_flags) || name.find_first_of("\\/") == std::string::npos) {
    // The lookup ignores directories, so without a data flag even "C:\x\kernel32.dll" gives the
    // built-in handle, while with a data flag and a directory the named file itself is read. The
    // program's own name is passed over here and goes on to be loaded as a file.
    if (HMODULE builtin = find_module_handle(name); builtin && builtin != builtin_handle(Builtin::program)) return builtin;
  }
  // No code runs on this platform: every module is mapped for its resources,
  // which is all a resource-only library (no entry point, no imports) needs.
  std::shared_ptr<Module> module;
  if (name.find_first_of("\\/:") == std::string::npos) {
    // No extension: ".dll" is meant (a trailing "." stands for none).
    std::string file = name;
    // So "res" becomes "res.dll", "res." becomes "res" and "res.dat" stays as it is.
    if (file.find('.') == std::string::npos) file += ".dll";
    else if (file.back() == '.') file.pop_back();
    DWORD error = ERROR_MOD_NOT_FOUND;
    for (const std::string& place : search_places(file)) {
      error = load_pe_file(place, module);
      // Only a missing file or path moves the search on. Success (0) ends it, and so does any
      // other error: a file that is found but can't be read or parsed is reported, not passed over
      // for one in a later place.
      if (error != ERROR_MOD_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) break;
    }
    if (error) {
      SetLastError(error);
      return nullptr;
    }
    return add_module(std::move(module));
  }
  // A name with a separator or a colon is opened as given, with no search and no extension added.
  if (DWORD error = load_pe_file(name, module)) {
    SetLastError(error);
    return nullptr;
  }
  return add_module(std::move(module));
}

// The caller must keep the returned pointer while it uses the module, since another thread may
// free the handle in the meantime. The error is a parameter because lookups and handle checks
// report an unknown module differently.
std::shared_ptr<Module> module_or_fail(HMODULE handle, DWORD error = ERROR_RESOURCE_DATA_NOT_FOUND) {
  auto module = module_of(handle);
  if (!module) SetLastError(error);
  return module;
}

HRSRC find(HMODULE handle, const ResourceId& type, const ResourceId& name, WORD language) {
  auto module = module_or_fail(handle);
  if (!module) return nullptr;
  const ResourceEntry* entry = nullptr;
  if (DWORD error = find_in_module(*module, type, name, language, &entry)) {
    SetLastError(error);
    return nullptr;
  }
  // An HRSRC is the address of the entry in the module's resource list. It holds no reference, so
  // it is good only while that module is loaded and its list is left unchanged.
  return reinterpret_cast<HRSRC>(const_cast<ResourceEntry*>(entry));
}

// The entry behind an HRSRC, after checking that it belongs to the module.
const ResourceEntry* entry_of(const Module& module, HRSRC resource) {
  auto* entry = reinterpret_cast<const ResourceEntry*>(resource);
  const ResourceEntry* first = module.resources.data();
  // The handle is compared with the address of each entry and never dereferenced, so a stale or
  // foreign value simply matches nothing.
  for (size_t i = 0; i < module.resources.size(); ++i)
    if (first + i == entry) return entry;
  return nullptr;
}

// Str is std::string or std::u16string (never a wchar_t string: see text.h).
template <class Str, class Char = typename Str::value_type>
DWORD copy_name(const Str& name, Char* buffer, DWORD size) {
  // The size counts characters, with room for the terminator. Zero has to be caught first, because
  // size - 1 below would wrap around.
  if (size == 0 || !buffer) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  // A result equal to the size tells the caller that the name was cut. For a name of 5 characters,
  // a size of 5 stores 4 and a terminator and returns 5 with the error set; a size of 6 stores all
  // 5 and also returns 5, without the error.
  if (name.size() >= size) {
    std::memcpy(buffer, name.data(), (size - 1) * sizeof(Char));
    buffer[size - 1] = 0;
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return size;
  }
  std::memcpy(buffer, name.data(), name.size() * sizeof(Char));
  buffer[name.size()] = 0;
  return static_cast<DWORD>(name.size());
}

// Gives an empty string for an unknown handle, or for the program when its path can't be read. The
// two system modules are answered before module_of, so asking for their names doesn't build them.
std::string module_file_name(HMODULE handle) {
  if (handle == builtin_handle(Builtin::system)) return "C:\\WINNT\\system32\\kernel32.dll";
  if (handle == builtin_handle(Builtin::ntdll)) return "C:\\WINNT\\system32\\ntdll.dll";
  auto module = module_of(handle);
  if (!module) return {};
  std::string name = module->file_name;
  // Only an absolute host path is translated. A name that was already in Windows form, or is
  // relative, is returned as stored.
  if (!name.empty() && name[0] == '/') name = nt::file::windows_path_of(name);
  return name;
}

}  // namespace

HMODULE WINAPI LoadLibraryA(LPCSTR name) {
  NT_ENTRY(nullptr, name);
  return NT_RESULT(load_library(nt::ansi::arg(name), 0));
}

HMODULE WINAPI LoadLibraryW(LPCWSTR name) {
  NT_ENTRY(nullptr, name);
  return NT_RESULT(load_library(nt::to_utf8(nt::wide_view(name)), 0));
}

HMODULE WINAPI LoadLibraryExA(LPCSTR name, HANDLE file, DWORD flags) {
  NT_ENTRY(nullptr, name, file, flags);
  // The file parameter is reserved in the Win32 interface and must be null.
  if (file) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return NT_RESULT(nullptr);
  }
  return NT_RESULT(load_library(nt::ansi::arg(name), flags));
}

HMODULE WINAPI LoadLibraryExW(LPCWSTR name, HANDLE file, DWORD flags) {
  NT_ENTRY(nullptr, name, file, flags);
  if (file) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return NT_RESULT(nullptr);
  }
  return NT_RESULT(load_library(nt::to_utf8(nt::wide_view(name)), flags));
}

BOOL WINAPI FreeLibrary(HMODULE module) {
  NT_ENTRY(FALSE, module);
  // The system modules can't be unloaded, so freeing them succeeds and changes nothing. The
  // program's handle is not in the table of loaded modules and fails below.
  if (module == builtin_handle(Builtin::system) || module == builtin_handle(Builtin::ntdll)) return NT_RESULT(TRUE);
  if (!module || !remove_module(module)) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return NT_RESULT(FALSE);
  }
  return NT_RESULT(TRUE);
}

HMODULE WINAPI GetModuleHandleA(LPCSTR name) {
  NT_ENTRY(nullptr, name);
  if (!name) return NT_RESULT(builtin_handle(Builtin::program));
  HMODULE handle = find_module_handle(nt::ansi::arg(name));
  if (!handle) SetLastError(ERROR_MOD_NOT_FOUND);
  return NT_RESULT(handle);
}

HMODULE WINAPI GetModuleHandleW(LPCWSTR name) {
  NT_ENTRY(nullptr, name);
  if (!name) return NT_RESULT(builtin_handle(Builtin::program));
  HMODULE handle = find_module_handle(nt::to_utf8(nt::wide_view(name)));
  if (!handle) SetLastError(ERROR_MOD_NOT_FOUND);
  return NT_RESULT(handle);
}

DWORD WINAPI GetModuleFileNameA(HMODULE module, LPSTR buffer, DWORD size) {
  NT_ENTRY(0, module, buffer, size);
  std::string name = module_file_name(module);
  if (name.empty()) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return NT_RESULT(0);
  }
  // Converted before copying, so that the size and the cut apply to the ANSI text the caller
  // receives.
  return NT_RESULT(copy_name(nt::ansi::out(name), buffer, size));
}

DWORD WINAPI GetModuleFileNameW(HMODULE module, LPWSTR buffer, DWORD size) {
  NT_ENTRY(0, module, buffer, size);
  std::string name = module_file_name(module);
  if (name.empty()) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return NT_RESULT(0);
  }
  return NT_RESULT(copy_name(nt::to_utf16(name), reinterpret_cast<char16_t*>(buffer), size));
}

// The name comes before the type here, but the Ex forms take the type first, as find does.
// Language 0 is the neutral language.
HRSRC WINAPI FindResourceA(HMODULE module, LPCSTR name, LPCSTR type) {
  NT_ENTRY(nullptr, module, name, type);
  return NT_RESULT(find(module, resource_id_a(type), resource_id_a(name), 0));
}

HRSRC WINAPI FindResourceW(HMODULE module, LPCWSTR name, LPCWSTR type) {
  NT_ENTRY(nullptr, module, name, type);
  return NT_RESULT(find(module, resource_id_w(type), resource_id_w(name), 0));
}

HRSRC WINAPI FindResourceExA(HMODULE module, LPCSTR type, LPCSTR name, WORD language) {
  NT_ENTRY(nullptr, module, type, name, language);
  return NT_RESULT(find(module, resource_id_a(type), resource_id_a(name), language));
}

HRSRC WINAPI FindResourceExW(HMODULE module, LPCWSTR type, LPCWSTR name, WORD language) {
  NT_ENTRY(nullptr, module, type, name, language);
  return NT_RESULT(find(module, resource_id_w(type), resource_id_w(name), language));
}

HGLOBAL WINAPI LoadResource(HMODULE module, HRSRC resource) {
  NT_ENTRY(nullptr, module, resource);
  // A null module means the program, as module_of maps it.
  auto owner = module_or_fail(module, ERROR_INVALID_HANDLE);
  if (!owner) return NT_RESULT(nullptr);
  const ResourceEntry* entry = entry_of(*owner, resource);
  if (!entry) {
    SetLastError(ERROR_INVALID_HANDLE);
    return NT_RESULT(nullptr);
  }
  // Null means failure to the caller, so an empty resource gets the address of this static byte
  // instead.
  static const uint8_t empty = 0;
  return NT_RESULT(const_cast<uint8_t*>(entry->data.empty() ? &empty : entry->data.data()));
}

LPVOID WINAPI LockResource(HGLOBAL data) {
  NT_ENTRY(nullptr, data);
  // LoadResource already returned the address of the data, so there is nothing to lock or convert.
  return NT_RESULT(data);
}

DWORD WINAPI SizeofResource(HMODULE module, HRSRC resource) {
  NT_ENTRY(0, module, resource);
  auto owner = module_or_fail(module, ERROR_INVALID_HANDLE);
  if (!owner) return NT_RESULT(0);
  const ResourceEntry* entry = entry_of(*owner, resource);
  if (!entry) {
    SetLastError(ERROR_INVALID_HANDLE);
    return NT_RESULT(0);
  }
  return NT_RESULT(static_cast<DWORD>(entry->data.size()));
}

BOOL WINAPI FreeResource(HGLOBAL data) {
  NT_ENTRY(TRUE, data);
  // FALSE means success for this function, unlike FreeLibrary.
  return NT_RESULT(FALSE);  // resources stay mapped as long as their module
}
