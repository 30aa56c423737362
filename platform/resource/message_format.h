// The insert language of message texts (%1 .. %99 with optional printf
// forms, %n %r %t %0 %% %. %! %space) and the line-width rules of
// FormatMessage, separate from where the text comes from.
#pragma once

#include <cstdarg>
#include <string>
#include <vector>

#include "windef.h"

namespace nt::resource {

struct InsertSource {
  const ULONG_PTR* array = nullptr;  // FORMAT_MESSAGE_ARGUMENT_ARRAY
  va_list* list = nullptr;           // a va_list, read as pointer-sized slots
  bool wide_caller = false;          // FormatMessageW: %s is a WCHAR string
};

// Expands `text` according to `flags` (IGNORE_INSERTS and the width mask).
// Returns 0 or ERROR_INVALID_PARAMETER (inserts without arguments, a
// malformed !format!).
DWORD expand_message(std::u16string_view text, DWORD flags, const InsertSource& args, std::u16string& out);

}  // namespace nt::resource
