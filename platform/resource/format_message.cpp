// FormatMessageA/W: the text comes from a string, a module's message table
// or the system's; inserts are filled by expand_message.
#include <cstring>
#include <type_traits>

#include "core/entry.h"
#include "core/ansi_args.h"
#include "core/text.h"
#include "nt/error.h"
#include "nt/module.h"
#include "core/memory.h"
#include "resource/message_format.h"
#include "resource/modules.h"
#include "resource/tables.h"
#include "winerror.h"

NT_DEBUG_CHANNEL(resource);

using namespace nt::resource;

namespace nt::resource {

// 0 and the text of `id` from a module's message table, or a Win32 error.
DWORD module_message(const Module& module, DWORD id, WORD language, std::u16string& text) {
  const ResourceEntry* entry = nullptr;
  // The message table is looked up under the fixed resource name 1; `id` selects a message inside
  // it, not a resource.
  if (DWORD error = find_in_module(module, ResourceId::of(kTypeMessageTable), ResourceId::of(1), language, &entry))
    return error;
  return find_message(Bytes(entry->data), id, text);
}

}  // namespace nt::resource

namespace {

constexpr DWORD kNoWorkDone = 235;  // ERROR_NO_WORK_DONE: an empty result
constexpr size_t kMaxAnsiResult = 32767;

// Tries the module's table first and the system's second, when the flags ask for them, and stops
// at the first that has the message. `text` is meaningful only when 0 is returned.
DWORD message_text(DWORD flags, LPCVOID source, DWORD id, DWORD language, std::u16string& text) {
  // The lookups take a 16-bit language, so a larger value is refused here instead of being cut
  // down by the casts below.
  if (language > 0xFFFF) return ERROR_INVALID_PARAMETER;
  DWORD first_error = 0;
  if (flags & FORMAT_MESSAGE_FROM_HMODULE) {
    auto module = module_of(static_cast<HMODULE>(const_cast<void*>(source)));
    if (!module) {
      first_error = ERROR_INVALID_HANDLE;
    } else {
      first_error = module_message(*module, id, static_cast<WORD>(language), text);
      if (first_error == 0) return 0;
    }
  }
  if (flags & FORMAT_MESSAGE_FROM_SYSTEM) {
    DWORD error = module_message(*module_of(builtin_handle(Builtin::system)), id, static_cast<WORD>(language), text);
    if (error == 0) return 0;
    // A language the module lacks is the more telling of two failures.
    if (first_error != ERROR_RESOURCE_LANG_NOT_FOUND) first_error = error;
  }
  return first_error;
}

// Both entry points share this body, with Char as char or char16_t. Every failure sets the last
// error and returns 0; success returns the length without the terminating NUL.
template <class Char>
DWORD format_message(DWORD flags, LPCVOID source, DWORD id, DWORD language, Char* buffer, DWORD size,
                     va_list* arguments) {
  const bool wide = sizeof(Char) == 2;
  const DWORD sources = FORMAT_MESSAGE_FROM_STRING | FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_FROM_SYSTEM;
  if (!(flags & sources) || !buffer) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // An allocated result is NULL until the call succeeds.
  if (flags & FORMAT_MESSAGE_ALLOCATE_BUFFER) {
    // In this mode `buffer` is really the address of the caller's pointer, so a whole pointer is
    // copied there rather than characters.
    Char* none = nullptr;
    std::memcpy(reinterpret_cast<void*>(buffer), &none, sizeof none);
  }
  std::u16string text;
  // A string source takes precedence: the module and system flags are then not looked at, nor are
  // `id` and `language`.
  if (flags & FORMAT_MESSAGE_FROM_STRING) {
    if (!source) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return 0;
    }
    if constexpr (wide) text = std::u16string(nt::wide_view(static_cast<LPCWSTR>(source)));
    else text = nt::ansi::to_wide(static_cast<const char*>(source));
  } else if (DWORD error = message_text(flags, source, id, language, text)) {
    SetLastError(error);
    return 0;
  }
  InsertSource args;
  args.wide_caller = wide;
  // The same parameter is either an array of pointer-sized values or a va_list, and only this flag
  // tells which.
  if (flags & FORMAT_MESSAGE_ARGUMENT_ARRAY) args.array = reinterpret_cast<const ULONG_PTR*>(arguments);
  else args.list = arguments;
  // Inserts are expanded in UTF-16 for both widths. The 8-bit text is narrowed afterwards, so the
  // limits below count its bytes and not UTF-16 units.
  std::u16string expanded;
  if (DWORD error = expand_message(text, flags, args, expanded)) {
    SetLastError(error);
    return 0;
  }
  // 16-bit text stays in char16_t: the C++ library's wchar_t code assumes 4 bytes.
  std::conditional_t<wide, std::u16string, std::string> result;
  if constexpr (wide) result = expanded;
  else result = nt::ansi::from_wide(expanded);
  if (result.empty()) {
    SetLastError(kNoWorkDone);  // nothing is written
    return 0;
  }
  // The 8-bit call gives at most 32767 characters.
  if (!wide && result.size() > kMaxAnsiResult) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  if (flags & FORMAT_MESSAGE_ALLOCATE_BUFFER) {
    // Here `size` is a minimum, not a limit: a 5-character result with size 100 gets 100
    // characters of room, and with size 0 it gets 6.
    size_t count = std::max<size_t>(size, result.size() + 1);
    auto* block = static_cast<Char*>(nt::local_alloc(count * sizeof(Char)));
    if (!block) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return 0;
    }
    std::memcpy(block, result.data(), result.size() * sizeof(Char));
    // The caller's pointer is set only after the block is filled, so on the failures above it is
    // still NULL.
    std::memcpy(reinterpret_cast<void*>(buffer), &block, sizeof block);
    return static_cast<DWORD>(result.size());
  }
  // `size` counts characters and must cover the NUL: 5 characters need 6. A result that does not
  // fit is not truncated, and the buffer stays untouched.
  if (result.size() + 1 > size) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  std::memcpy(buffer, result.data(), result.size() * sizeof(Char));
  buffer[result.size()] = 0;
  return static_cast<DWORD>(result.size());
}

}  // namespace

DWORD WINAPI FormatMessageA(DWORD flags, LPCVOID source, DWORD id, DWORD language, LPSTR buffer, DWORD size,
                            va_list* arguments) {
  NT_ENTRY(0, flags, source, id, language, buffer, size, arguments);
  return NT_RESULT(format_message(flags, source, id, language, buffer, size, arguments));
}

DWORD WINAPI FormatMessageW(DWORD flags, LPCVOID source, DWORD id, DWORD language, LPWSTR buffer, DWORD size,
                            va_list* arguments) {
  NT_ENTRY(0, flags, source, id, language, buffer, size, arguments);
  // The cast selects the char16_t version, whose 2-byte characters make `wide` true.
  return NT_RESULT(format_message(flags, source, id, language, reinterpret_cast<char16_t*>(buffer), size, arguments));
}
