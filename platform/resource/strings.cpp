// user32's LoadStringA/W over the module's RT_STRING blocks.
#include <cstring>

#include "core/ansi_args.h"
#include "core/entry.h"
#include "core/text.h"
#include "nt/error.h"
#include "nt/user_string.h"
#include "resource/modules.h"
#include "resource/tables.h"
#include "winerror.h"

NT_DEBUG_CHANNEL(resource);

using namespace nt::resource;

namespace {

struct Found {
  const uint8_t* units = nullptr;  // first UTF-16 unit inside the resource
  std::u16string text;
};

// 0 and the string, or a Win32 error for a missing id.
DWORD find_string(HINSTANCE instance, UINT id, Found& out) {
  id &= 0xFFFF;  // string ids are 16 bits: the high word is not looked at
  auto module = module_of(instance);
  if (!module) return ERROR_RESOURCE_DATA_NOT_FOUND;
  const ResourceEntry* entry = nullptr;
  DWORD error = find_in_module(*module, ResourceId::of(kTypeString), ResourceId::of(string_block_of(id)), 0, &entry);
  if (error == ERROR_RESOURCE_TYPE_NOT_FOUND) return ERROR_RESOURCE_NAME_NOT_FOUND;
  if (error) return error;
  Bytes block(entry->data);
  auto ref = string_in_block(block, id & 15);
  if (!ref) return ERROR_INVALID_DATA;
  if (ref->length == 0) return ERROR_RESOURCE_NAME_NOT_FOUND;  // an empty slot is no string
  out.units = block.data() + ref->offset;
  out.text = *block.utf16(ref->offset, ref->length);
  return 0;
}

}  // namespace

int WINAPI LoadStringA(HINSTANCE instance, UINT id, LPSTR buffer, int size) {
  NT_ENTRY(0, instance, id, buffer, size);
  if (!buffer || size <= 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return NT_RESULT(0);
  }
  Found found;
  if (DWORD error = find_string(instance, id, found)) {
    buffer[0] = 0;
    SetLastError(error);
    return NT_RESULT(0);
  }
  std::string text = nt::ansi::from_wide(found.text);
  size_t n = text.size();
  if (n > static_cast<size_t>(size) - 1) {
    // As many whole characters as fit: a double-byte character is not cut in two.
    size_t room = static_cast<size_t>(size) - 1;
    n = 0;
    std::u16string_view rest(found.text);
    while (!rest.empty()) {
      size_t units = rest.size() > 1 && rest[0] >= 0xd800 && rest[0] < 0xdc00 ? 2 : 1;
      size_t bytes = nt::ansi::from_wide(rest.substr(0, units)).size();
      if (n + bytes > room) break;
      n += bytes;
      rest.remove_prefix(units);
    }
  }
  std::memcpy(buffer, text.data(), n);
  buffer[n] = 0;
  return NT_RESULT(static_cast<int>(n));
}

int WINAPI LoadStringW(HINSTANCE instance, UINT id, LPWSTR buffer, int size) {
  NT_ENTRY(0, instance, id, buffer, size);
  if (!buffer || size < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return NT_RESULT(0);
  }
  Found found;
  if (DWORD error = find_string(instance, id, found)) {
    if (size > 0) buffer[0] = 0;
    SetLastError(error);
    return NT_RESULT(0);
  }
  if (size == 0) {
    // A zero-sized buffer receives a read-only pointer to the string inside
    // the resource (not NUL-terminated); the result is its length.
    LPCWSTR in_place = reinterpret_cast<LPCWSTR>(found.units);
    std::memcpy(buffer, &in_place, sizeof in_place);
    return NT_RESULT(static_cast<int>(found.text.size()));
  }
  size_t n = std::min(found.text.size(), static_cast<size_t>(size) - 1);
  std::memcpy(buffer, found.text.data(), n * 2);
  buffer[n] = 0;
  return NT_RESULT(static_cast<int>(n));
}
