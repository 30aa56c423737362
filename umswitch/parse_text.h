/* Small 16-bit string helpers shared by the parser's modules. */
#pragma once

#include <windows.h>

static inline size_t wide_length(const WCHAR *s) {
  size_t n = 0;
  while (s[n]) n++;
  return n;
}

/* Case folding of the runtime's "C" locale: ASCII letters only. */
static inline WCHAR wide_lower(WCHAR c) { return (c >= L'A' && c <= L'Z') ? (WCHAR)(c + 32) : c; }

/* The first n characters of a and b agree without regard to case. */
static inline BOOL wide_iequal_n(const WCHAR *a, const WCHAR *b, size_t n) {
  size_t i;
  for (i = 0; i < n; i++) {
    if (wide_lower(a[i]) != wide_lower(b[i])) return FALSE;
    if (a[i] == 0) return TRUE;
  }
  return TRUE;
}
