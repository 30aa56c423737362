/*
 * Answers the Win32 calls that describe code pages, convert between 8-bit text and UTF-16, and
 * measure, copy, compare, step through or change the case of strings. Both conversions check
 * arguments, code page and flags in that order, build the whole result in a temporary string and
 * only then copy it out, so a size query and a real conversion take the same path. 8-bit letters
 * beyond ASCII change case by way of UTF-16, and stepping through 8-bit text depends on the code
 * page's lead bytes. The code here keeps no state between calls besides the last error it sets on
 * failure.
 */
#include <cstring>

#include "core/codepage.h"
#include "core/codepage_tables.h"
#include "core/entry.h"
#include "core/text.h"
#include "nt/error.h"
#include "nt/nls.h"
#include "winerror.h"

NT_DEBUG_CHANNEL(core);

namespace {

// The code page a call names, as the conversions know it; 0 when unknown.
UINT usable(UINT code_page) {
  UINT id = nt::cp::resolve(code_page);
  return nt::cp::known(id) ? id : 0;
}

// Flags outside these masks fail with ERROR_INVALID_FLAGS. WC_ERR_INVALID_CHARS is missing from
// kWcFlags on purpose of the check below: it is accepted for UTF-8 alone, which has its own test.
constexpr DWORD kMbFlags = MB_PRECOMPOSED | MB_COMPOSITE | MB_USEGLYPHCHARS | MB_ERR_INVALID_CHARS;
constexpr DWORD kWcFlags = WC_COMPOSITECHECK | WC_DISCARDNS | WC_SEPCHARS | WC_DEFAULTCHAR | WC_NO_BEST_FIT_CHARS;

// Sizes count elements of T, not bytes, and no NUL is added: one arrives only if the converted
// source held it. With a dstlen of 0 nothing is written and the needed size is returned. Five
// characters into room for three write the first three, then return 0 with
// ERROR_INSUFFICIENT_BUFFER.
template <class T>
int deliver(const T* data, size_t size, T* dst, int dstlen) {
  if (dstlen == 0) return static_cast<int>(size);
  if (size > static_cast<size_t>(dstlen)) {
    std::memcpy(dst, data, static_cast<size_t>(dstlen) * sizeof(T));
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  std::memcpy(dst, data, size * sizeof(T));
  return static_cast<int>(size);
}

}  // namespace

namespace {

// The first differing upper-case unit decides, by its numeric value; if one string is the start of
// the other, the shorter comes first. "ab" against "ABC" matches for two units and gives -1.
int compare_upper(std::u16string_view x, std::u16string_view y) {
  size_t n = x.size() < y.size() ? x.size() : y.size();
  for (size_t i = 0; i < n; ++i) {
    char16_t p = nt::cp::upper(x[i]), q = nt::cp::upper(y[i]);
    if (p != q) return p < q ? -1 : 1;
  }
  return x.size() == y.size() ? 0 : (x.size() < y.size() ? -1 : 1);
}

// CharUpper and CharLower take a single character in place of a pointer
// whose high-order word is zero.
template <class T>
bool one_char(T* s) { return s && (reinterpret_cast<uintptr_t>(s) >> 16) == 0; }
char16_t char_of(LPWSTR s) { return static_cast<char16_t>(reinterpret_cast<uintptr_t>(s)); }

// Changes the case of 8-bit text of the ANSI code page in place, a letter at a
// time through UTF-16; a letter whose other case the code page cannot write
// stays as it is, and double-byte characters are left alone.
void map_case(char* s, size_t n, bool to_upper) {
  UINT acp = nt::cp::ansi();
  for (size_t i = 0; i < n; ++i) {
    unsigned char b = static_cast<unsigned char>(s[i]);
    // ASCII bytes need no conversion, so they skip the round trip through UTF-16.
    if (b < 0x80) {
      s[i] = to_upper ? nt::ascii_upper(s[i]) : nt::ascii_lower(s[i]);
      continue;
    }
    // This step and the loop's own pass over both bytes, so a trail byte that looks like a letter
    // is not changed. A lead byte at the very end just ends the loop.
    if (nt::cp::is_lead_byte(acp, b)) {
      ++i;
      continue;
    }
    std::u16string wide;
    nt::cp::decode(acp, 0, std::string_view(s + i, 1), wide);
    if (wide.size() != 1) continue;
    char16_t other = to_upper ? nt::cp::upper(wide[0]) : nt::cp::lower(wide[0]);
    if (other == wide[0]) continue;
    std::string back;
    // The text changes in place, so only a result of exactly one byte can be stored. Best fit is
    // off so that a lookalike does not replace the letter.
    if (nt::cp::encode(acp, WC_NO_BEST_FIT_CHARS, std::u16string_view(&other, 1), nullptr, back, nullptr) &&
        back.size() == 1)
      s[i] = back[0];
  }
}

LPSTR next_char(UINT code_page, LPCSTR s) {
  // At the terminator the pointer does not move; a caller's loop must test for that, as prev_char
  // does.
  if (!s || !*s) return const_cast<LPSTR>(s);
  // A lead byte followed directly by the NUL counts as one byte, otherwise the step would jump
  // past the terminator.
  if (nt::cp::is_lead_byte(code_page, static_cast<BYTE>(*s)) && s[1]) return const_cast<LPSTR>(s + 2);
  return const_cast<LPSTR>(s + 1);
}

// The character before `s`: walks from `start`, since a trail byte can look
// like a lead byte.
LPSTR prev_char(UINT code_page, LPCSTR start, LPCSTR s) {
  if (!start || !s || s <= start) return const_cast<LPSTR>(start);
  LPCSTR p = start, prev = start;
  // For a lead byte, its trail byte and "A", with `s` at the "A", the first step goes from 0 to 2
  // and the result is `start`. An `s` on the trail byte gives `start` too.
  while (p < s) {
    prev = p;
    LPCSTR q = next_char(code_page, p);
    // A NUL before `s` would keep the walk in place for ever; the result is then the position of
    // that NUL.
    if (q == p) break;
    p = q;
  }
  return const_cast<LPSTR>(prev);
}

}  // namespace

UINT WINAPI GetACP(void) {
  NT_ENTRY_TRACE();
  return NT_RESULT(nt::cp::ansi());
}

UINT WINAPI GetOEMCP(void) {
  NT_ENTRY_TRACE();
  return NT_RESULT(nt::cp::oem());
}

BOOL WINAPI IsValidCodePage(UINT code_page) {
  NT_ENTRY(FALSE, code_page);
  // CP_ACP and its siblings stand for code pages; they are none themselves.
  BOOL valid = code_page > CP_THREAD_ACP && nt::cp::known(code_page);
  return NT_RESULT(valid);
}

BOOL WINAPI GetCPInfo(UINT code_page, LPCPINFO info) {
  NT_ENTRY(FALSE, code_page, info);
  UINT id = usable(code_page);
  if (!id || !info) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return NT_RESULT(FALSE);
  }
  std::memset(info, 0, sizeof *info);
  info->DefaultChar[0] = '?';
  // UTF-8 is answered before the table lookup, and its LeadByte stays all zero from the memset,
  // meaning no lead byte ranges.
  if (id == CP_UTF8) {
    info->MaxCharSize = 4;
    return NT_RESULT(TRUE);
  }
  const nt::cp::tables::CodePage* cp = nt::cp::find(id);
  info->MaxCharSize = cp->max_char_size;
  // The count is the size of the destination, so lead_ranges must hold at least that many bytes.
  std::memcpy(info->LeadByte, cp->lead_ranges, sizeof info->LeadByte);
  return NT_RESULT(TRUE);
}

BOOL WINAPI IsDBCSLeadByteEx(UINT code_page, BYTE b) {
  NT_ENTRY(FALSE, code_page, b);
  // FALSE has two meanings here: an unknown code page sets the last error, while a byte that is
  // simply no lead byte leaves it untouched.
  if (!usable(code_page)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return NT_RESULT(FALSE);
  }
  return NT_RESULT(nt::cp::is_lead_byte(code_page, b) ? TRUE : FALSE);
}

BOOL WINAPI IsDBCSLeadByte(BYTE b) {
  NT_ENTRY(FALSE, b);
  return NT_RESULT(nt::cp::is_lead_byte(CP_ACP, b) ? TRUE : FALSE);
}

int WINAPI MultiByteToWideChar(UINT code_page, DWORD flags, LPCSTR src, int srclen, LPWSTR dst, int dstlen) {
  // The source need not end in a NUL when its length is given: shown by address.
  NT_ENTRY(0, code_page, flags, nt::trace::address(src), srclen, dst, dstlen);
  // A null destination is allowed only with a dstlen of 0, the size query.
  if (!src || srclen == 0 || dstlen < 0 || (!dst && dstlen) || static_cast<const void*>(src) == dst) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return NT_RESULT(0);
  }
  UINT id = usable(code_page);
  if (!id) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return NT_RESULT(0);
  }
  // MB_PRECOMPOSED and MB_COMPOSITE contradict each other and are refused together; UTF-8 takes no
  // flag but MB_ERR_INVALID_CHARS.
  if ((flags & ~kMbFlags) || (flags & (MB_PRECOMPOSED | MB_COMPOSITE)) == (MB_PRECOMPOSED | MB_COMPOSITE) ||
      (id == CP_UTF8 && (flags & ~MB_ERR_INVALID_CHARS))) {
    SetLastError(ERROR_INVALID_FLAGS);
    return NT_RESULT(0);
  }
  // A length of -1 includes the terminating NUL in the conversion.
  size_t n = srclen < 0 ? std::strlen(src) + 1 : static_cast<size_t>(srclen);
  std::u16string wide;
  // Bad input fails the call only when the flag asks for it; otherwise whatever decode produced is
  // delivered.
  if (!nt::cp::decode(id, flags, std::string_view(src, n), wide) && (flags & MB_ERR_INVALID_CHARS)) {
    SetLastError(ERROR_NO_UNICODE_TRANSLATION);
    return NT_RESULT(0);
  }
  // For "A" with a srclen of -1 and a dstlen of 0 this returns 2, the letter and its NUL; with a
  // srclen of 1 it returns 1.
  return NT_RESULT(deliver(reinterpret_cast<const WCHAR*>(wide.data()), wide.size(), dst, dstlen));
}

int WINAPI WideCharToMultiByte(UINT code_page, DWORD flags, LPCWSTR src, int srclen, LPSTR dst, int dstlen,
                               LPCSTR default_char, LPBOOL used_default) {
  // The source need not end in a NUL when its length is given: shown by address.
  NT_ENTRY(0, code_page, flags, nt::trace::address(src), srclen, dst, dstlen, default_char, used_default);
  if (!src || srclen == 0 || dstlen < 0 || (!dst && dstlen) || static_cast<const void*>(src) == dst) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return NT_RESULT(0);
  }
  UINT id = usable(code_page);
  if (!id) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return NT_RESULT(0);
  }
  if (id == CP_UTF8) {
    if (flags & ~WC_ERR_INVALID_CHARS) {
      SetLastError(ERROR_INVALID_FLAGS);
      return NT_RESULT(0);
    }
    // UTF-8 refuses both default character arguments, even when only used_default is given.
    if (default_char || used_default) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return NT_RESULT(0);
    }
  } else if (flags & ~kWcFlags) {
    SetLastError(ERROR_INVALID_FLAGS);
    return NT_RESULT(0);
  }
  // The view's size leaves out the NUL, so one is added for a negative srclen to convert the
  // terminator as well.
  std::u16string_view view = srclen < 0 ? std::u16string_view(nt::as_u16(src), nt::wide_view(src).size() + 1)
                                        : std::u16string_view(nt::as_u16(src), static_cast<size_t>(srclen));
  std::string narrow;
  bool used = false;
  bool exact = nt::cp::encode(id, flags, view, default_char, narrow, &used);
  if (id == CP_UTF8 && !exact && (flags & WC_ERR_INVALID_CHARS)) {
    SetLastError(ERROR_NO_UNICODE_TRANSLATION);
    return NT_RESULT(0);
  }
  // Set before the size is checked, so a size query and a too-small buffer report it too.
  if (used_default) *used_default = used ? TRUE : FALSE;
  // A double-byte character that does not fit whole is not written at all.
  if (dstlen > 0 && narrow.size() > static_cast<size_t>(dstlen)) {
    // `fits` grows by whole characters: two double-byte characters into a dstlen of 3 stop at 2,
    // and the third byte of the buffer is not written.
    size_t fits = 0;
    for (size_t i = 0; i < narrow.size();) {
      size_t len = nt::cp::is_lead_byte(id, static_cast<BYTE>(narrow[i])) && i + 1 < narrow.size() ? 2 : 1;
      if (i + len > static_cast<size_t>(dstlen)) break;
      i += len;
      fits = i;
    }
    std::memcpy(dst, narrow.data(), fits);
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return NT_RESULT(0);
  }
  // By now the result fits or dstlen is 0, so deliver returns the count.
  return NT_RESULT(deliver(narrow.data(), narrow.size(), dst, dstlen));
}

int WINAPI lstrlenA(LPCSTR s) {
  NT_ENTRY_TRACE(s);
  return NT_RESULT(s ? static_cast<int>(std::strlen(s)) : 0);
}

int WINAPI lstrlenW(LPCWSTR s) {
  NT_ENTRY_TRACE(s);
  return NT_RESULT(static_cast<int>(nt::wide_view(s).size()));
}

// Both pointers must be valid and the strings must not overlap, as strcpy requires; `d` needs room
// for `s` and its NUL.
LPSTR WINAPI lstrcpyA(LPSTR d, LPCSTR s) {
  NT_ENTRY_TRACE(d, s);
  return NT_RESULT(std::strcpy(d, s));
}

LPWSTR WINAPI lstrcpyW(LPWSTR d, LPCWSTR s) {
  NT_ENTRY_TRACE(d, s);
  size_t n = nt::wide_view(s).size();
  // The length is taken first and memmove allows overlap, so `d` may lie inside `s`.
  std::memmove(d, s, (n + 1) * sizeof(WCHAR));
  return NT_RESULT(d);
}

LPSTR WINAPI lstrcpynA(LPSTR d, LPCSTR s, int n) {
  NT_ENTRY_TRACE(d, nt::trace::address(s), n);  // s may end without a NUL after n characters
  if (n <= 0) return NT_RESULT(d);
  // `n` counts the terminator: "abcdef" with an `n` of 4 leaves "abc" and a NUL. An `n` of 0 or
  // less leaves `d` untouched.
  int i = 0;
  for (; i < n - 1 && s[i]; ++i) d[i] = s[i];
  d[i] = 0;
  return NT_RESULT(d);
}

LPWSTR WINAPI lstrcpynW(LPWSTR d, LPCWSTR s, int n) {
  NT_ENTRY_TRACE(d, nt::trace::address(s), n);  // s may end without a NUL after n characters
  if (n <= 0) return NT_RESULT(d);
  // As in lstrcpynA, but `n` counts WCHARs, not bytes.
  int i = 0;
  for (; i < n - 1 && s[i]; ++i) d[i] = s[i];
  d[i] = 0;
  return NT_RESULT(d);
}

LPWSTR WINAPI lstrcatW(LPWSTR d, LPCWSTR s) {
  NT_ENTRY_TRACE(d, s);
  // Both lengths are measured before anything moves, so appending a string to itself works: "ab"
  // becomes "abab".
  size_t at = nt::wide_view(d).size(), n = nt::wide_view(s).size();
  std::memmove(d + at, s, (n + 1) * sizeof(WCHAR));
  return NT_RESULT(d);
}

int WINAPI lstrcmpiA(LPCSTR a, LPCSTR b) {
  NT_ENTRY_TRACE(a, b);
  // NULL compares as an empty string here, so NULL and "" are equal.
  std::string_view x = a ? a : "", y = b ? b : "";
  // The letters of the ANSI code page: compared as their UTF-16 upper case.
  int r = compare_upper(nt::cp::to_wide(x), nt::cp::to_wide(y));
  return NT_RESULT(r);
}

int WINAPI lstrcmpiW(LPCWSTR a, LPCWSTR b) {
  NT_ENTRY_TRACE(a, b);
  return NT_RESULT(compare_upper(nt::wide_view(a), nt::wide_view(b)));
}

int WINAPI lstrcmpW(LPCWSTR a, LPCWSTR b) {
  NT_ENTRY_TRACE(a, b);
  // Compares raw unit values, with no case folding or sort order: "B" (0x42) comes before "a"
  // (0x61). The result is reduced to -1, 0 or 1.
  int r = nt::wide_view(a).compare(nt::wide_view(b));
  return NT_RESULT(r < 0 ? -1 : (r > 0 ? 1 : 0));
}

LPWSTR WINAPI CharUpperW(LPWSTR s) {
  NT_ENTRY_TRACE(s);
  // The changed character goes back as a pointer value: 0x61 returns 0x41. Nothing is
  // dereferenced.
  if (one_char(s)) return NT_RESULT(reinterpret_cast<LPWSTR>(static_cast<uintptr_t>(nt::cp::upper(char_of(s)))));
  for (WCHAR* p = s; p && *p; ++p) *p = static_cast<WCHAR>(nt::cp::upper(static_cast<char16_t>(*p)));
  return NT_RESULT(s);
}

LPWSTR WINAPI CharLowerW(LPWSTR s) {
  NT_ENTRY_TRACE(s);
  if (one_char(s)) return NT_RESULT(reinterpret_cast<LPWSTR>(static_cast<uintptr_t>(nt::cp::lower(char_of(s)))));
  for (WCHAR* p = s; p && *p; ++p) *p = static_cast<WCHAR>(nt::cp::lower(static_cast<char16_t>(*p)));
  return NT_RESULT(s);
}

DWORD WINAPI CharUpperBuffW(LPWSTR s, DWORD n) {
  NT_ENTRY_TRACE(nt::trace::address(s), n);
  // `n` alone sets the end, so a NUL inside the buffer does not stop the change. A null buffer
  // returns 0.
  for (DWORD i = 0; s && i < n; ++i) s[i] = static_cast<WCHAR>(nt::cp::upper(static_cast<char16_t>(s[i])));
  return NT_RESULT(s ? n : 0);
}

DWORD WINAPI CharLowerBuffW(LPWSTR s, DWORD n) {
  NT_ENTRY_TRACE(nt::trace::address(s), n);
  for (DWORD i = 0; s && i < n; ++i) s[i] = static_cast<WCHAR>(nt::cp::lower(static_cast<char16_t>(s[i])));
  return NT_RESULT(s ? n : 0);
}

LPSTR WINAPI CharUpperA(LPSTR s) {
  NT_ENTRY_TRACE(s);
  if (one_char(s)) {
    char c = static_cast<char>(reinterpret_cast<uintptr_t>(s));
    map_case(&c, 1, true);
    // The cast through unsigned char keeps a byte from 0x80 up from being sign-extended into the
    // pointer's high bits: 0xE4 stays 0xE4.
    return NT_RESULT(reinterpret_cast<LPSTR>(static_cast<uintptr_t>(static_cast<unsigned char>(c))));
  }
  if (s) map_case(s, std::strlen(s), true);
  return NT_RESULT(s);
}

LPSTR WINAPI CharLowerA(LPSTR s) {
  NT_ENTRY_TRACE(s);
  if (one_char(s)) {
    char c = static_cast<char>(reinterpret_cast<uintptr_t>(s));
    map_case(&c, 1, false);
    return NT_RESULT(reinterpret_cast<LPSTR>(static_cast<uintptr_t>(static_cast<unsigned char>(c))));
  }
  if (s) map_case(s, std::strlen(s), false);
  return NT_RESULT(s);
}

DWORD WINAPI CharUpperBuffA(LPSTR s, DWORD n) {
  NT_ENTRY_TRACE(nt::trace::address(s), n);
  if (s) map_case(s, n, true);
  // Case changes keep the byte count, so `n` is returned as given; it counts bytes, not
  // characters.
  return NT_RESULT(s ? n : 0);
}

DWORD WINAPI CharLowerBuffA(LPSTR s, DWORD n) {
  NT_ENTRY_TRACE(nt::trace::address(s), n);
  if (s) map_case(s, n, false);
  return NT_RESULT(s ? n : 0);
}

LPSTR WINAPI CharNextExA(WORD code_page, LPCSTR s, DWORD flags) {
  NT_ENTRY_TRACE(code_page, nt::trace::address(s), flags);
  // `flags` is traced and otherwise ignored.
  return NT_RESULT(next_char(code_page, s));
}

LPSTR WINAPI CharNextA(LPCSTR s) {
  NT_ENTRY_TRACE(nt::trace::address(s));
  return NT_RESULT(next_char(CP_ACP, s));
}

LPSTR WINAPI CharPrevExA(WORD code_page, LPCSTR start, LPCSTR s, DWORD flags) {
  NT_ENTRY_TRACE(code_page, nt::trace::address(start), nt::trace::address(s), flags);
  return NT_RESULT(prev_char(code_page, start, s));
}

LPSTR WINAPI CharPrevA(LPCSTR start, LPCSTR s) {
  NT_ENTRY_TRACE(nt::trace::address(start), nt::trace::address(s));
  // `start` must be the beginning of a character, since the walk judges lead bytes from there.
  return NT_RESULT(prev_char(CP_ACP, start, s));
}
