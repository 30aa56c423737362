// The version functions: GetFileVersionInfoSize/GetFileVersionInfo copy a
// file's RT_VERSION resource, VerQueryValue reads values out of the copy.
#include <cstring>
#include <mutex>
#include <set>

#include "core/entry.h"
#include "core/ansi_args.h"
#include "core/text.h"
#include "nt/error.h"
#include "nt/module.h"
#include "resource/modules.h"
#include "resource/tables.h"
#include "winerror.h"

// Serves version queries in two stages. The size and copy calls resolve a path to a module, find
// its version resource and hand out its bytes; VerQueryValue then works purely on the caller's
// copy, parsing it anew for each query. The two stages are tied by the length word at the start of
// the block, which the copy step lowers for short buffers and the query step uses as its read
// limit. The A and W entry points convert their strings and share the same helpers.
NT_DEBUG_CHANNEL(resource);

using namespace nt::resource;

namespace {

// The version resource of the file `path` (the program's own file included).
DWORD version_resource(const std::string& path, std::vector<uint8_t>& out) {
  std::string host;
  if (DWORD error = host_path_of(path, host, nullptr)) return error;
  std::shared_ptr<Module> module;
  // The program's own file is served from the module already registered for it; other files are
  // loaded through load_pe_file.
  if (is_program_file(host)) {
    module = module_of(nullptr);
  } else if (DWORD error = load_pe_file(host, module)) {
    // The caller named a file, not a module, so a missing one is reported as a missing file.
    return error == ERROR_MOD_NOT_FOUND ? ERROR_FILE_NOT_FOUND : error;
  }
  const ResourceEntry* entry = nullptr;
  if (DWORD error = find_in_module(*module, ResourceId::of(kTypeVersion), ResourceId::of(1), 0, &entry))
    return error == ERROR_RESOURCE_DATA_NOT_FOUND ? ERROR_RESOURCE_TYPE_NOT_FOUND : error;
  // The bytes are copied while the local module reference is still held, so the result does not
  // depend on the module's lifetime.
  out.assign(entry->data.begin(), entry->data.end());
  return 0;
}

// ANSI copies of string values live here for the life of the process, one per distinct text.
const char* interned(std::string text) {
  static std::mutex lock;
  static std::set<std::string> texts;
  std::lock_guard guard(lock);
  // Set elements stay in place when others are inserted, so the pointer remains valid after the
  // lock is released. Text already present yields the existing copy.
  return texts.insert(std::move(text)).first->c_str();
}

template <bool Wide>
BOOL query(LPCVOID block, std::u16string query, LPVOID* result, PUINT length) {
  if (length) *length = 0;  // what a failed query leaves
  if (!block || !result || !length) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // The block's own length field bounds every read.
  uint16_t size;
  // The caller must supply at least these two bytes; memcpy avoids any alignment demand on the
  // block.
  std::memcpy(&size, block, 2);
  Bytes bytes(block, size);
  VersionNode root;
  if (parse_version(bytes, root) != 0) {
    SetLastError(ERROR_INVALID_DATA);
    return FALSE;
  }
  const VersionNode* node = find_version_node(root, query);
  if (!node) {
    SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
    return FALSE;
  }
  // Binary and wide results point into the caller's block, so they last as long as that block
  // does.
  const uint8_t* value = bytes.data() + node->value_offset;
  if (!node->text) {
    *result = const_cast<uint8_t*>(value);
    *length = static_cast<UINT>(node->value_bytes);
    return TRUE;
  }
  if (node->value_bytes == 0) {
    // A block without a value of its own (StringFileInfo, a string table).
    *result = const_cast<uint8_t*>(value);
    *length = 0;
    return TRUE;
  }
  std::u16string text = *bytes.utf16(node->value_offset, node->value_bytes / 2);
  // Text ends at its first NUL, and the length reported below adds one for it: "restest" is 7
  // units and is reported as 8.
  if (size_t nul = text.find(u'\0'); nul != std::u16string::npos) text.resize(nul);
  if constexpr (Wide) {
    *result = const_cast<uint8_t*>(value);
    *length = static_cast<UINT>(text.size() + 1);
  } else {
    // The block holds UTF-16 text, so an ANSI caller needs converted storage that outlives this
    // call. Its length is measured after conversion, in bytes.
    const char* ansi = interned(nt::ansi::from_wide(text));
    *result = const_cast<char*>(ansi);
    *length = static_cast<UINT>(std::strlen(ansi) + 1);
  }
  return TRUE;
}

DWORD info_size(const std::string& path, LPDWORD handle) {
  // Cleared before the lookup, so the caller sees 0 on failure too.
  if (handle) *handle = 0;
  std::vector<uint8_t> data;
  if (DWORD error = version_resource(path, data)) {
    SetLastError(error);
    return 0;
  }
  return static_cast<DWORD>(data.size());
}

BOOL info(const std::string& path, DWORD size, LPVOID out) {
  if (!out) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::vector<uint8_t> data;
  if (DWORD error = version_resource(path, data)) {
    SetLastError(error);
    return FALSE;
  }
  // A buffer larger than the resource is filled up to the resource's size and left untouched after
  // that.
  size_t n = std::min<size_t>(size, data.size());
  std::memcpy(out, data.data(), n);
  // A short copy gets a root length that matches it, so queries stay inside it.
  if (n >= 2 && n < 0x10000) {
    uint16_t root;
    std::memcpy(&root, out, 2);
    if (root > n) {
      uint16_t cut = static_cast<uint16_t>(n);
      std::memcpy(out, &cut, 2);
    }
  }
  return TRUE;
}

}  // namespace

DWORD WINAPI GetFileVersionInfoSizeA(LPCSTR file, LPDWORD handle) {
  NT_ENTRY(0, file, handle);
  return NT_RESULT(info_size(nt::ansi::arg(file), handle));
}

DWORD WINAPI GetFileVersionInfoSizeW(LPCWSTR file, LPDWORD handle) {
  NT_ENTRY(0, file, handle);
  return NT_RESULT(info_size(nt::to_utf8(nt::wide_view(file)), handle));
}

BOOL WINAPI GetFileVersionInfoA(LPCSTR file, DWORD handle, DWORD size, LPVOID data) {
  NT_ENTRY(FALSE, file, handle, size, data);
  // The handle is traced but has no influence on the copy.
  return NT_RESULT(info(nt::ansi::arg(file), size, data));
}

BOOL WINAPI GetFileVersionInfoW(LPCWSTR file, DWORD handle, DWORD size, LPVOID data) {
  NT_ENTRY(FALSE, file, handle, size, data);
  return NT_RESULT(info(nt::to_utf8(nt::wide_view(file)), size, data));
}

BOOL WINAPI VerQueryValueA(LPCVOID block, LPCSTR sub_block, LPVOID* result, PUINT length) {
  NT_ENTRY(FALSE, block, sub_block, result, length);
  return NT_RESULT(query<false>(block, nt::ansi::to_wide(sub_block ? sub_block : ""), result, length));
}

BOOL WINAPI VerQueryValueW(LPCVOID block, LPCWSTR sub_block, LPVOID* result, PUINT length) {
  NT_ENTRY(FALSE, block, sub_block, result, length);
  return NT_RESULT(query<true>(block, std::u16string(nt::wide_view(sub_block)), result, length));
}
