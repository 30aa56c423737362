#include <cstring>

#include "core/faults.h"
#include "core/text.h"
#include "nt/error.h"
#include "nt/nls.h"
#include "winerror.h"

UINT WINAPI GetACP(void) { return CP_UTF8; }
UINT WINAPI GetOEMCP(void) { return CP_UTF8; }

int WINAPI MultiByteToWideChar(UINT, DWORD, LPCSTR src, int srclen, LPWSTR dst, int dstlen) {
  if (nt::fail_injected("MultiByteToWideChar")) return 0;
  if (!src || srclen == 0 || dstlen < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // A length of -1 includes the terminating NUL in the conversion.
  size_t n = srclen < 0 ? std::strlen(src) + 1 : static_cast<size_t>(srclen);
  std::u16string wide = nt::to_utf16(std::string_view(src, n));
  if (dstlen == 0) return static_cast<int>(wide.size());
  if (wide.size() > static_cast<size_t>(dstlen)) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  std::memcpy(dst, wide.data(), wide.size() * sizeof(WCHAR));
  return static_cast<int>(wide.size());
}

int WINAPI WideCharToMultiByte(UINT, DWORD, LPCWSTR src, int srclen, LPSTR dst, int dstlen, LPCSTR, LPBOOL used_default) {
  if (nt::fail_injected("WideCharToMultiByte")) return 0;
  if (!src || srclen == 0 || dstlen < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  if (used_default) *used_default = FALSE;
  std::u16string_view view = srclen < 0 ? std::u16string_view(nt::as_u16(src), nt::wide_view(src).size() + 1)
                                        : std::u16string_view(nt::as_u16(src), static_cast<size_t>(srclen));
  std::string narrow = nt::to_utf8(view);
  if (dstlen == 0) return static_cast<int>(narrow.size());
  if (narrow.size() > static_cast<size_t>(dstlen)) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  std::memcpy(dst, narrow.data(), narrow.size());
  return static_cast<int>(narrow.size());
}

int WINAPI lstrlenA(LPCSTR s) { return s ? static_cast<int>(std::strlen(s)) : 0; }
int WINAPI lstrlenW(LPCWSTR s) { return static_cast<int>(nt::wide_view(s).size()); }

LPSTR WINAPI lstrcpyA(LPSTR d, LPCSTR s) { return std::strcpy(d, s); }
LPWSTR WINAPI lstrcpyW(LPWSTR d, LPCWSTR s) {
  size_t n = nt::wide_view(s).size();
  std::memmove(d, s, (n + 1) * sizeof(WCHAR));
  return d;
}

LPSTR WINAPI lstrcpynA(LPSTR d, LPCSTR s, int n) {
  if (n <= 0) return d;
  int i = 0;
  for (; i < n - 1 && s[i]; ++i) d[i] = s[i];
  d[i] = 0;
  return d;
}

LPWSTR WINAPI lstrcpynW(LPWSTR d, LPCWSTR s, int n) {
  if (n <= 0) return d;
  int i = 0;
  for (; i < n - 1 && s[i]; ++i) d[i] = s[i];
  d[i] = 0;
  return d;
}

LPWSTR WINAPI lstrcatW(LPWSTR d, LPCWSTR s) {
  lstrcpyW(d + lstrlenW(d), s);
  return d;
}

int WINAPI lstrcmpiA(LPCSTR a, LPCSTR b) {
  int r = nt::ascii_icompare(a ? a : "", b ? b : "");
  return r;
}

int WINAPI lstrcmpiW(LPCWSTR a, LPCWSTR b) {
  std::u16string_view x = nt::wide_view(a), y = nt::wide_view(b);
  size_t n = x.size() < y.size() ? x.size() : y.size();
  for (size_t i = 0; i < n; ++i) {
    char16_t p = nt::upper16(x[i]), q = nt::upper16(y[i]);
    if (p != q) return p < q ? -1 : 1;
  }
  return x.size() == y.size() ? 0 : (x.size() < y.size() ? -1 : 1);
}

int WINAPI lstrcmpW(LPCWSTR a, LPCWSTR b) {
  int r = nt::wide_view(a).compare(nt::wide_view(b));
  return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

LPWSTR WINAPI CharUpperW(LPWSTR s) {
  for (WCHAR* p = s; p && *p; ++p) *p = static_cast<WCHAR>(nt::upper16(static_cast<char16_t>(*p)));
  return s;
}

LPWSTR WINAPI CharLowerW(LPWSTR s) {
  for (WCHAR* p = s; p && *p; ++p)
    if (*p >= L'A' && *p <= L'Z') *p = static_cast<WCHAR>(*p + 32);
  return s;
}

LPSTR WINAPI CharUpperA(LPSTR s) {
  for (char* p = s; p && *p; ++p) *p = nt::ascii_upper(*p);
  return s;
}
