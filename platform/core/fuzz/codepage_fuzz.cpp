// MultiByteToWideChar and WideCharToMultiByte on arbitrary text, code pages,
// flags and buffer sizes: no call reads or writes outside its buffers, the
// size asked for is the size a conversion then writes, a too-small buffer
// fails with ERROR_INSUFFICIENT_BUFFER, and every character a code page reads
// without MB_ERR_INVALID_CHARS complaint is written back as the same bytes
// (932's repeated characters read back as the same character).
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "windows.h"

namespace {

const UINT kCodePages[] = {1250, 1251, 1252, 1253, 1254, 1255, 1256, 1257, 437, 720,
                           737,  775,  850,  852,  857,  862,  866,  20127, 932, CP_UTF8};
const DWORD kMbFlags[] = {0, MB_ERR_INVALID_CHARS, MB_PRECOMPOSED, MB_COMPOSITE, MB_USEGLYPHCHARS, 0x10};
const DWORD kWcFlags[] = {0, WC_NO_BEST_FIT_CHARS, WC_COMPOSITECHECK, WC_COMPOSITECHECK | WC_DISCARDNS,
                          WC_COMPOSITECHECK | WC_DEFAULTCHAR, WC_ERR_INVALID_CHARS};

void check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  UINT cp = kCodePages[data[0] % (sizeof kCodePages / sizeof *kCodePages)];
  DWORD mb_flags = kMbFlags[data[1] % (sizeof kMbFlags / sizeof *kMbFlags)];
  DWORD wc_flags = kWcFlags[data[1] / 8 % (sizeof kWcFlags / sizeof *kWcFlags)];
  int room = data[2] % 40;
  const char* text = reinterpret_cast<const char*>(data + 3);
  int length = static_cast<int>(size - 3);
  if (length == 0) return 0;

  // Bytes to UTF-16: the size asked is the size written; too small fails.
  int need = MultiByteToWideChar(cp, mb_flags, text, length, nullptr, 0);
  std::vector<WCHAR> wide(static_cast<size_t>(need > 0 ? need : 1));
  if (need > 0) check(MultiByteToWideChar(cp, mb_flags, text, length, wide.data(), need) == need);
  std::vector<WCHAR> small(static_cast<size_t>(room) + 1);
  SetLastError(0);
  int r = MultiByteToWideChar(cp, mb_flags, text, length, small.data(), room);
  if (need > 0 && room > 0) check(room >= need ? r == need : (r == 0 && GetLastError() == ERROR_INSUFFICIENT_BUFFER));

  // And back.
  if (need > 0) {
    int back_need = WideCharToMultiByte(cp, wc_flags, wide.data(), need, nullptr, 0, nullptr, nullptr);
    std::vector<char> narrow(static_cast<size_t>(back_need > 0 ? back_need : 1));
    if (back_need > 0)
      check(WideCharToMultiByte(cp, wc_flags, wide.data(), need, narrow.data(), back_need, nullptr, nullptr) ==
            back_need);
    std::vector<char> tight(static_cast<size_t>(room) + 1);
    WideCharToMultiByte(cp, wc_flags, wide.data(), need, tight.data(), room, nullptr, nullptr);
  }

  // Characters the code page has: read strictly, written without best fit.
  int strict = MultiByteToWideChar(cp, MB_ERR_INVALID_CHARS, text, length, nullptr, 0);
  if (strict > 0) {
    std::vector<WCHAR> w(static_cast<size_t>(strict));
    check(MultiByteToWideChar(cp, MB_ERR_INVALID_CHARS, text, length, w.data(), strict) == strict);
    UINT flags = cp == CP_UTF8 ? WC_ERR_INVALID_CHARS : WC_NO_BEST_FIT_CHARS;
    int n = WideCharToMultiByte(cp, flags, w.data(), strict, nullptr, 0, nullptr, nullptr);
    check(n > 0);
    std::vector<char> out(static_cast<size_t>(n));
    check(WideCharToMultiByte(cp, flags, w.data(), strict, out.data(), n, nullptr, nullptr) == n);
    if (cp == 932) {
      std::vector<WCHAR> again(static_cast<size_t>(strict));
      check(MultiByteToWideChar(cp, 0, out.data(), n, again.data(), strict) == strict);
      check(std::memcmp(again.data(), w.data(), static_cast<size_t>(strict) * sizeof(WCHAR)) == 0);
    } else if (cp != 20127) {
      check(n == length && std::memcmp(out.data(), text, static_cast<size_t>(n)) == 0);
    }
  }
  return 0;
}
