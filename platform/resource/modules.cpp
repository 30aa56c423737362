/*
 * Keeps the process-wide table from HMODULE values to modules, and reads modules from disk. A load
 * takes two steps: load_pe_file turns a path into a parsed Module, and add_module then gives it a
 * handle. The program and the two system modules have fixed handles and are completed on first
 * lookup or by registration. One mutex guards the table, and lookups hand out shared pointers, so
 * a module in use outlives its removal. resource_id_a and resource_id_w build the keys that
 * find_in_module looks for.
 */
#include "resource/modules.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>

#include "core/ansi_args.h"
#include "core/text.h"
#include "resource/program.h"
#include "winerror.h"
#include "file/internal.h"
#include "sys/machine.h"

namespace nt::resource {

// Defined with the message texts.
std::shared_ptr<Module> make_system_module();
std::shared_ptr<Module> make_ntdll_module();

namespace {

// Handle values look like the load addresses Windows uses.
const uintptr_t kProgramBase = 0x00400000;
const uintptr_t kSystemBase = 0x77E80000;
const uintptr_t kNtdllBase = 0x77F80000;
const uintptr_t kFirstLoadBase = 0x10000000;
// Loaded modules get 0x10000000, 0x10010000 and so on. The values serve as map keys, not as
// addresses to read from.
const uintptr_t kLoadStride = 0x00010000;

// The map holds only modules loaded from files; the built-in ones sit in their own members, out of
// reach of remove_module. The next key only moves up, so a handle just freed is not given to the
// next module.
struct Table {
  std::mutex lock;
  std::map<uintptr_t, std::shared_ptr<Module>> modules;
  uintptr_t next = kFirstLoadBase;
  std::shared_ptr<Module> program = std::make_shared<Module>();
  std::shared_ptr<Module> system, ntdll;
};

// A function-local static is built on first use, so the table also works when called from another
// file's static initializers.
Table& table() {
  static Table t;
  return t;
}

std::string program_path() {
  std::error_code ec;
  auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : path.string();
}

std::string base_name(std::string_view path) {
  size_t cut = path.find_last_of("\\/");
  return std::string(cut == std::string_view::npos ? path : path.substr(cut + 1));
}

bool has_drive_or_unc(std::string_view path) {
  return (path.size() >= 2 && path[1] == ':') || (path.size() >= 2 && path[0] == '\\' && path[1] == '\\');
}

}  // namespace

bool register_program_resources(const unsigned char* res, size_t size) {
  Table& t = table();
  std::lock_guard guard(t.lock);
  ResourceList list;
  // Parsed into a local list first, so a failure leaves the earlier resources in place. Success
  // replaces the list, and HRSRC values found in the old one no longer hold.
  if (parse_res(Bytes(res, size), list) != 0) return false;
  t.program->resources = std::move(list);
  t.program->has_resources = true;
  return true;
}

std::shared_ptr<Module> module_of(HMODULE handle) {
  Table& t = table();
  std::lock_guard guard(t.lock);
  uintptr_t key = reinterpret_cast<uintptr_t>(handle);
  if (key == 0 || key == kProgramBase) {
    if (t.program->file_name.empty()) t.program->file_name = program_path();
    return t.program;
  }
  if (key == kSystemBase) {
    // Runs with the table's lock held, and std::mutex is not recursive, so the make functions must
    // not call back into anything here that takes the lock.
    if (!t.system) t.system = make_system_module();
    return t.system;
  }
  if (key == kNtdllBase) {
    if (!t.ntdll) t.ntdll = make_ntdll_module();
    return t.ntdll;
  }
  auto it = t.modules.find(key);
  return it == t.modules.end() ? nullptr : it->second;
}

HMODULE builtin_handle(Builtin which) {
  switch (which) {
    case Builtin::program: return reinterpret_cast<HMODULE>(kProgramBase);
    case Builtin::system: return reinterpret_cast<HMODULE>(kSystemBase);
    case Builtin::ntdll: return reinterpret_cast<HMODULE>(kNtdllBase);
  }
  return nullptr;
}

// Compares the lower-cased last path component, with or without the extension: a program file
// "app" is found as "app" or "C:\x\APP.EXE". The system names are checked first and win over a
// program of the same name.
HMODULE find_module_handle(std::string_view name) {
  std::string base = ascii_lower(base_name(name));
  auto is = [&](std::string_view stem) { return base == stem || base == std::string(stem) + ".dll"; };
  if (is("ntdll")) return builtin_handle(Builtin::ntdll);
  if (is("kernel32")) return builtin_handle(Builtin::system);
  std::string program = ascii_lower(base_name(program_path()));
  if (!program.empty() && (base == program || base == program + ".exe")) return builtin_handle(Builtin::program);
  return nullptr;
}

HMODULE add_module(std::shared_ptr<Module> module) {
  Table& t = table();
  std::lock_guard guard(t.lock);
  uintptr_t key = t.next;
  t.next += kLoadStride;
  t.modules.emplace(key, std::move(module));
  return reinterpret_cast<HMODULE>(key);
}

bool remove_module(HMODULE handle) {
  Table& t = table();
  std::lock_guard guard(t.lock);
  return t.modules.erase(reinterpret_cast<uintptr_t>(handle)) > 0;
}

DWORD host_path_of(const std::string& path, std::string& host, std::string* full_name) {
  if (path.empty()) return ERROR_INVALID_PARAMETER;
  host = path;
  std::string shown = path;
  // Windows paths go through the machine's drives; a host path that exists is taken as it is.
  std::error_code ec;
  // An absolute host path ("/...") is never a Windows name.
  if (path[0] != '/' && (has_drive_or_unc(path) || !std::filesystem::exists(path, ec))) {
    if (DWORD error = nt::machine::check()) return error;
    nt::file::Resolved resolved;
    if (DWORD error = nt::file::resolve(path, resolved)) return error;
    if (!resolved.exists) return ERROR_FILE_NOT_FOUND;
    host = resolved.host;
    std::string full;
    // If no full path can be formed, the name is shown as the caller gave it.
    if (nt::file::full_path(path, full) == 0) shown = full;
  }
  if (full_name) *full_name = shown;
  return 0;
}

bool is_program_file(const std::string& host) {
  std::error_code ec;
  std::string program = program_path();
  // Compares the files themselves rather than their names, so a link to the program counts too; an
  // error gives false.
  return !program.empty() && std::filesystem::equivalent(host, program, ec);
}

DWORD read_file_bytes(const std::string& path, std::vector<uint8_t>& out, std::string* full_name) {
  std::string host;
  if (DWORD error = host_path_of(path, host, full_name)) return error;
  std::error_code ec;
  // Checked before opening, because on Linux a stream may open a directory and fail only when it
  // is read.
  if (std::filesystem::is_directory(host, ec)) return ERROR_ACCESS_DENIED;
  std::ifstream in(host, std::ios::binary);
  if (!in) return std::filesystem::exists(host, ec) ? ERROR_ACCESS_DENIED : ERROR_FILE_NOT_FOUND;
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (in.bad()) return ERROR_READ_FAULT;
  return 0;
}

// Sets the result only on success. A missing file is reported as a missing module, the error on
// which load_library's search moves on.
DWORD load_pe_file(const std::string& path, std::shared_ptr<Module>& out) {
  auto module = std::make_shared<Module>();
  if (DWORD error = read_file_bytes(path, module->bytes, &module->file_name))
    return error == ERROR_FILE_NOT_FOUND ? ERROR_MOD_NOT_FOUND : error;
  PeImage image;
  if (DWORD error = parse_pe(Bytes(module->bytes.data(), module->bytes.size()), image)) return error;
  // An image may list fewer directories than the resource index, so the count is tested first.
  // This must run before the image is moved away below.
  module->has_resources = image.directories.size() > kDirectoryResource && image.directories[kDirectoryResource].rva != 0;
  module->resources = std::move(image.resources);
  // The module owns the list now; clearing leaves the kept image with a definitely empty one after
  // the move.
  image.resources.clear();
  module->image = std::move(image);
  out = std::move(module);
  return 0;
}

DWORD find_in_module(const Module& module, const ResourceId& type, const ResourceId& name, uint16_t language,
                     const ResourceEntry** found) {
  *found = nullptr;
  if (!module.has_resources) return ERROR_RESOURCE_DATA_NOT_FOUND;
  return find_resource(module.resources, type, name, language, found);
}

namespace {

template <class Char>
ResourceId resource_id(const Char* value, std::u16string text) {
  // A value whose upper bits are zero is a number and not a pointer, so null becomes id 0.
  if (IS_INTRESOURCE(value)) return ResourceId::of(static_cast<uint16_t>(reinterpret_cast<uintptr_t>(value)));
  if (!text.empty() && text[0] == u'#') {
    unsigned long number = 0;
    bool digits = text.size() > 1;
    for (size_t i = 1; i < text.size() && digits; ++i) {
      // "#104" runs through 1, 10 and 104 and becomes id 104, while "#" and "#1a" stay names. The
      // cap keeps long digit strings from overflowing.
      if (text[i] < u'0' || text[i] > u'9') digits = false;
      else number = std::min(number * 10 + (text[i] - u'0'), 0x10000ul);
    }
    if (digits) return ResourceId::of(static_cast<uint16_t>(number));
  }
  return ResourceId::of(std::move(text));
}

}  // namespace

ResourceId resource_id_a(LPCSTR value) {
  // The text is converted only for a real pointer; reading a numeric id as an address would crash.
  return resource_id(value, IS_INTRESOURCE(value) ? std::u16string() : ansi::to_wide(value));
}

ResourceId resource_id_w(LPCWSTR value) {
  return resource_id(value, IS_INTRESOURCE(value) ? std::u16string() : std::u16string(wide_view(value)));
}

}  // namespace nt::resource
