/*
 * Implements the code page queries, string conversions and simple string calls of the Win32 API on
 * top of the helpers in core/text.h. Both queries answer UTF-8, and the two conversions translate
 * between UTF-8 and UTF-16 whatever code page is passed. Functions trace their arguments on entry
 * and pass their result through NT_RESULT, so a new return path has to do the same.
 */
#include <cstring>

#include "core/entry.h"
#include "core/text.h"
#include "nt/error.h"
#include "nt/nls.h"
#include "winerror.h"

NT_DEBUG_CHANNEL(core);

UINT WINAPI GetACP(void) {
  NT_ENTRY_TRACE();
  return NT_RESULT(CP_UTF8);
}

UINT WINAPI GetOEMCP(void) {
  NT_ENTRY_TRACE();
  return NT_RESULT(CP_UTF8);
}

// Converts the whole source into a temporary string first, then lets dstlen decide: 0 returns the
// size needed, too small fails, otherwise the units are copied. "abc" with length -1 gives 4, the
// NUL included; with length 3 it gives 3 and no NUL is written.
int WINAPI MultiByteToWideChar(UINT code_page, DWORD flags, LPCSTR src, int srclen, LPWSTR dst, int dstlen) {
  // The source need not end in a NUL when its length is given: shown by address.
  NT_ENTRY(0, code_page, flags, nt::trace::address(src), srclen, dst, dstlen);
  if (!src || srclen == 0 || dstlen < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return NT_RESULT(0);
  }
  // A length of -1 includes the terminating NUL in the conversion.
  size_t n = srclen < 0 ? std::strlen(src) + 1 : static_cast<size_t>(srclen);
  std::u16string wide = nt::to_utf16(std::string_view(src, n));
  if (dstlen == 0) return NT_RESULT(static_cast<int>(wide.size()));
  // Checked before the copy, so dst stays untouched when the text doesn't fit.
  if (wide.size() > static_cast<size_t>(dstlen)) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return NT_RESULT(0);
  }
  // Lengths count WCHAR units, while memcpy takes bytes.
  std::memcpy(dst, wide.data(), wide.size() * sizeof(WCHAR));
  return NT_RESULT(static_cast<int>(wide.size()));
}

int WINAPI WideCharToMultiByte(UINT code_page, DWORD flags, LPCWSTR src, int srclen, LPSTR dst, int dstlen,
                               LPCSTR default_char, LPBOOL used_default) {
  // The source need not end in a NUL when its length is given: shown by address.
  NT_ENTRY(0, code_page, flags, nt::trace::address(src), srclen, dst, dstlen, default_char, used_default);
  if (!src || srclen == 0 || dstlen < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return NT_RESULT(0);
  }
  // Cleared ahead of the size query and the buffer check, so those returns leave it set too.
  if (used_default) *used_default = FALSE;
  // wide_view stops before the NUL; the added 1 takes the terminator into the conversion.
  std::u16string_view view = srclen < 0 ? std::u16string_view(nt::as_u16(src), nt::wide_view(src).size() + 1)
                                        : std::u16string_view(nt::as_u16(src), static_cast<size_t>(srclen));
  std::string narrow = nt::to_utf8(view);
  if (dstlen == 0) return NT_RESULT(static_cast<int>(narrow.size()));
  if (narrow.size() > static_cast<size_t>(dstlen)) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return NT_RESULT(0);
  }
  std::memcpy(dst, narrow.data(), narrow.size());
  return NT_RESULT(static_cast<int>(narrow.size()));
}

int WINAPI lstrlenA(LPCSTR s) {
  NT_ENTRY_TRACE(s);
  return NT_RESULT(s ? static_cast<int>(std::strlen(s)) : 0);
}

int WINAPI lstrlenW(LPCWSTR s) {
  NT_ENTRY_TRACE(s);
  // wide_view turns NULL into an empty view, which gives length 0.
  return NT_RESULT(static_cast<int>(nt::wide_view(s).size()));
}

LPSTR WINAPI lstrcpyA(LPSTR d, LPCSTR s) {
  NT_ENTRY_TRACE(d, s);
  return NT_RESULT(std::strcpy(d, s));
}

LPWSTR WINAPI lstrcpyW(LPWSTR d, LPCWSTR s) {
  NT_ENTRY_TRACE(d, s);
  size_t n = nt::wide_view(s).size();
  // The extra unit carries the terminator, and memmove allows the two strings to overlap.
  std::memmove(d, s, (n + 1) * sizeof(WCHAR));
  return NT_RESULT(d);
}

// The limit n counts the terminator: with n = 4, "abcdef" is stored as "abc". The bound is tested
// before s[i] is read, so an unterminated source is read for at most n - 1 characters. With n of 0
// or less, d is left as it was.
LPSTR WINAPI lstrcpynA(LPSTR d, LPCSTR s, int n) {
  NT_ENTRY_TRACE(d, nt::trace::address(s), n);  // s may end without a NUL after n characters
  if (n <= 0) return NT_RESULT(d);
  int i = 0;
  for (; i < n - 1 && s[i]; ++i) d[i] = s[i];
  d[i] = 0;
  return NT_RESULT(d);
}

LPWSTR WINAPI lstrcpynW(LPWSTR d, LPCWSTR s, int n) {
  NT_ENTRY_TRACE(d, nt::trace::address(s), n);  // s may end without a NUL after n characters
  if (n <= 0) return NT_RESULT(d);
  int i = 0;
  for (; i < n - 1 && s[i]; ++i) d[i] = s[i];
  d[i] = 0;
  return NT_RESULT(d);
}

LPWSTR WINAPI lstrcatW(LPWSTR d, LPCWSTR s) {
  NT_ENTRY_TRACE(d, s);
  // Both lengths are taken before anything is written, so appending a string to itself works: "ab"
  // becomes "abab".
  size_t at = nt::wide_view(d).size(), n = nt::wide_view(s).size();
  std::memmove(d + at, s, (n + 1) * sizeof(WCHAR));
  return NT_RESULT(d);
}

int WINAPI lstrcmpiA(LPCSTR a, LPCSTR b) {
  NT_ENTRY_TRACE(a, b);
  int r = nt::ascii_icompare(a ? a : "", b ? b : "");
  return NT_RESULT(r);
}

// Compares upper-cased units up to the shorter length; if those match, the shorter string sorts
// first. "abc" against "ABD" is decided at the third unit, C before D, and gives -1.
int WINAPI lstrcmpiW(LPCWSTR a, LPCWSTR b) {
  NT_ENTRY_TRACE(a, b);
  std::u16string_view x = nt::wide_view(a), y = nt::wide_view(b);
  size_t n = x.size() < y.size() ? x.size() : y.size();
  for (size_t i = 0; i < n; ++i) {
    char16_t p = nt::upper16(x[i]), q = nt::upper16(y[i]);
    if (p != q) return NT_RESULT(p < q ? -1 : 1);
  }
  return NT_RESULT(x.size() == y.size() ? 0 : (x.size() < y.size() ? -1 : 1));
}

int WINAPI lstrcmpW(LPCWSTR a, LPCWSTR b) {
  NT_ENTRY_TRACE(a, b);
  // Orders by plain UTF-16 unit value, then reduces the result to -1, 0 or 1.
  int r = nt::wide_view(a).compare(nt::wide_view(b));
  return NT_RESULT(r < 0 ? -1 : (r > 0 ? 1 : 0));
}

LPWSTR WINAPI CharUpperW(LPWSTR s) {
  NT_ENTRY_TRACE(s);
  // Works in place; a NULL s skips the loop and is returned as it came.
  for (WCHAR* p = s; p && *p; ++p) *p = static_cast<WCHAR>(nt::upper16(static_cast<char16_t>(*p)));
  return NT_RESULT(s);
}

LPWSTR WINAPI CharLowerW(LPWSTR s) {
  NT_ENTRY_TRACE(s);
  for (WCHAR* p = s; p && *p; ++p)
    if (*p >= L'A' && *p <= L'Z') *p = static_cast<WCHAR>(*p + 32);
  return NT_RESULT(s);
}

LPSTR WINAPI CharUpperA(LPSTR s) {
  NT_ENTRY_TRACE(s);
  // Bytes from 0x80 up are left alone, so multi-byte UTF-8 sequences stay intact.
  for (char* p = s; p && *p; ++p) *p = nt::ascii_upper(*p);
  return NT_RESULT(s);
}
