// The process's module table: the program itself, the built-in system
// modules (kernel32 with the system message table, ntdll with the NT status
// texts) and PE files loaded as data. HMODULE values are keys of this table.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "resource/pe_image.h"
#include "resource/resource_set.h"
#include "windef.h"

namespace nt::resource {

struct Module {
  std::string file_name;  // as GetModuleFileName reports it
  std::vector<uint8_t> bytes;  // a loaded file's contents (resource spans point here)
  ResourceList resources;
  bool has_resources = false;  // false: no resource section at all
  std::optional<PeImage> image;
};

enum class Builtin { program, system, ntdll };

// The module behind a handle; NULL is the program. Empty when the handle is unknown.
std::shared_ptr<Module> module_of(HMODULE handle);
HMODULE builtin_handle(Builtin which);
// A module by name as GetModuleHandle takes it ("NTDLL", "ntdll.dll", "kernel32", the program's name).
HMODULE find_module_handle(std::string_view name);
HMODULE add_module(std::shared_ptr<Module> module);
bool remove_module(HMODULE handle);

// Loads a PE file's resources; 0 or a Win32 error code.
DWORD load_pe_file(const std::string& path, std::shared_ptr<Module>& out);
// The host path of a Windows path (through the file area) or of a host path;
// `full_name` receives the name to report for it.
DWORD host_path_of(const std::string& path, std::string& host, std::string* full_name);
// True when `host` is the running program's own file.
bool is_program_file(const std::string& host);
// Reads a file named by a Windows path (through the file area) or a host path.
DWORD read_file_bytes(const std::string& path, std::vector<uint8_t>& out, std::string* full_name);

// FindResource on a module: 0 or a Win32 error code.
DWORD find_in_module(const Module& module, const ResourceId& type, const ResourceId& name, uint16_t language,
                     const ResourceEntry** found);

// A resource id from the Win32 forms: MAKEINTRESOURCE value, "#123", or a name.
ResourceId resource_id_a(LPCSTR value);
ResourceId resource_id_w(LPCWSTR value);

}  // namespace nt::resource
