// lstrcmpA and lstrcatA: the 8-bit comparison in the user's sort order and
// the concatenation. The comparison is by word sort as Windows does it for
// letters: case is ignored first, and only equal strings are then ordered
// by case, a lower-case letter before its capital ("a" < "A" < "b").
#include <cstring>
#include <string>

#include "core/ansi_args.h"
#include "core/codepage.h"
#include "core/entry.h"
#include "core/text.h"
#include "nt/nls.h"

NT_DEBUG_CHANNEL(core);

namespace {

int sign(int v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); }

int compare_words(const std::u16string& x, const std::u16string& y) {
  size_t n = x.size() < y.size() ? x.size() : y.size();
  for (size_t i = 0; i < n; ++i) {
    char16_t p = nt::upper16(x[i]), q = nt::upper16(y[i]);
    if (p != q) return p < q ? -1 : 1;
  }
  if (x.size() != y.size()) return x.size() < y.size() ? -1 : 1;
  for (size_t i = 0; i < n; ++i) {
    if (x[i] == y[i]) continue;
    bool x_lower = nt::upper16(x[i]) != x[i];  // a lower-case letter first
    return x_lower ? -1 : 1;
  }
  return 0;
}

}  // namespace

int WINAPI lstrcmpA(LPCSTR a, LPCSTR b) {
  NT_ENTRY_TRACE(a, b);
  if (!a || !b) return NT_RESULT(a == b ? 0 : (a ? 1 : -1));  // NULL before every string
  int r = compare_words(nt::ansi::to_wide(a), nt::ansi::to_wide(b));
  return NT_RESULT(sign(r));
}

LPSTR WINAPI lstrcatA(LPSTR d, LPCSTR s) {
  NT_ENTRY_TRACE(d, s);
  if (!d || !s) return NT_RESULT(d);
  std::memmove(d + std::strlen(d), s, std::strlen(s) + 1);
  return NT_RESULT(d);
}
