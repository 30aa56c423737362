// Arguments and results of the 8-bit (A) calls at their entry and exit. An
// A call takes its text in the ANSI code page and works on the platform's
// inner UTF-8; what it gives back goes out in the ANSI code page again.
#pragma once

#include <cstring>
#include <string>
#include <string_view>

#include "core/codepage.h"
#include "windef.h"

namespace nt::ansi {

// The code page of this program's 8-bit calls: the machine's ANSI code page
// (GetACP), but UTF-8 in the programs of the system API (the machine tools
// and the tests that link it), which speak the host's text.
UINT code_page();

// Text of the caller's code page as inner UTF-8, and back ('?' for what the
// code page cannot write).
inline std::string in(std::string_view bytes) { return cp::to_inner(bytes, code_page()); }
inline std::string out(std::string_view utf8) { return cp::from_inner(utf8, code_page()); }
inline std::u16string to_wide(std::string_view bytes) { return cp::to_wide(bytes, code_page()); }
inline std::string from_wide(std::u16string_view wide) { return cp::from_wide(wide, code_page()); }

// The longest prefix of `text` (in the caller's code page) of at most `limit`
// bytes that cuts no double-byte character in two.
size_t whole_prefix(std::string_view text, size_t limit);

// A NUL-terminated argument as UTF-8 ("" for NULL).
inline std::string arg(LPCSTR s) { return s ? in(s) : std::string(); }

// An 8-bit string argument as UTF-8; a NULL pointer stays NULL.
class Arg {
 public:
  explicit Arg(LPCSTR s) : null_(s == nullptr), text_(s ? in(s) : std::string()) {}
  const char* get() const { return null_ ? nullptr : text_.c_str(); }
  const std::string& str() const { return text_; }
  bool null() const { return null_; }

 private:
  bool null_;
  std::string text_;
};

// The Win32 string-return protocol in the caller's bytes: the length without
// the NUL when it fits in `size` characters, else the size needed with the
// NUL (and the buffer is left alone).
inline DWORD copy_out(std::string_view utf8, DWORD size, LPSTR buffer) {
  std::string text = out(utf8);
  if (!buffer || size <= text.size()) return static_cast<DWORD>(text.size() + 1);
  std::memcpy(buffer, text.c_str(), text.size() + 1);
  return static_cast<DWORD>(text.size());
}

}  // namespace nt::ansi
