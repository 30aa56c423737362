/*
 * Converts text between UTF-8 and UTF-16 and folds case for comparing names. Neither conversion
 * reports failure: a sequence it rejects becomes U+FFFD, and the caller still gets a string. The
 * string comparisons fold ASCII letters only, byte by byte, while upper16 reaches other scripts
 * through one locale object made on first need. wide_view and take_item return views into the
 * caller's text, which must outlive them.
 */
#include "core/text.h"

#include <locale.h>
#include <wctype.h>

#include <cwctype>

namespace nt {

std::u16string to_utf16(std::string_view s) {
  std::u16string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    char32_t cp;
    size_t len;
    if (c < 0x80) { cp = c; len = 1; }
    else if ((c >> 5) == 0x6) { cp = c & 0x1f; len = 2; }
    else if ((c >> 4) == 0xe) { cp = c & 0x0f; len = 3; }
    else if ((c >> 3) == 0x1e) { cp = c & 0x07; len = 4; }
    else { out.push_back(0xfffd); ++i; continue; }
    // A sequence cut off by the end of the input gives one U+FFFD and ends the conversion.
    if (i + len > s.size()) { out.push_back(0xfffd); break; }
    bool ok = true;
    for (size_t k = 1; k < len; ++k) {
      unsigned char cc = static_cast<unsigned char>(s[i + k]);
      if ((cc >> 6) != 0x2) { ok = false; break; }
      cp = (cp << 6) | (cc & 0x3f);
    }
    // Only the lead byte is skipped, so the byte that broke the sequence is read again as a
    // possible start: C3 41 gives U+FFFD, then "A".
    if (!ok) { out.push_back(0xfffd); ++i; continue; }
    i += len;
    if (cp >= 0x10000) {
      // U+1F600 leaves 0xF600 here, which splits into 0x3D and 0x200 and so into the pair D83D
      // DE00.
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xd800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xdc00 + (cp & 0x3ff)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
  }
  return out;
}

std::string to_utf8(std::u16string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    char32_t cp = s[i];
    if (cp >= 0xd800 && cp < 0xdc00 && i + 1 < s.size() && s[i + 1] >= 0xdc00 && s[i + 1] < 0xe000) {
      cp = 0x10000 + ((cp - 0xd800) << 10) + (s[i + 1] - 0xdc00);
      // The low half was used up with the high one; a half without its partner falls to the next
      // branch and becomes U+FFFD.
      ++i;
    } else if (cp >= 0xd800 && cp < 0xe000) {
      cp = 0xfffd;
    }
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      out.push_back(static_cast<char>(0xc0 | (cp >> 6)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3f)));
    } else if (cp < 0x10000) {
      // U+20AC takes this branch and is written as E2 82 AC.
      out.push_back(static_cast<char>(0xe0 | (cp >> 12)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3f)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3f)));
    } else {
      out.push_back(static_cast<char>(0xf0 | (cp >> 18)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3f)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3f)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3f)));
    }
  }
  return out;
}

std::u16string_view wide_view(LPCWSTR s) {
  if (!s) return {};
  return std::u16string_view(as_u16(s));
}

char ascii_upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }
char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

char16_t upper16(char16_t c) {
  if (c < 0x80) return static_cast<char16_t>(ascii_upper(static_cast<char>(c)));
  // The letters of every script, whatever locale the process has set (the "C"
  // locale knows only ASCII's): names compare the same in every program.
  // towupper works on 32-bit code points of the C library, not on WCHAR data.
  static const locale_t letters = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  // Half of a surrogate pair is no character by itself, so it has no case.
  if (c >= 0xd800 && c < 0xe000) return c;
  wint_t upper = letters ? towupper_l(static_cast<wint_t>(c), letters) : std::towupper(static_cast<wint_t>(c));
  // A mapping that does not fit one WCHAR leaves the character unchanged.
  return upper <= 0xffff ? static_cast<char16_t>(upper) : c;
}

std::string ascii_upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = ascii_upper(c);
  return out;
}

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = ascii_lower(c);
  return out;
}

bool ascii_iequals(std::string_view a, std::string_view b) {
  // Equal sizes also keep b[i] in range below.
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (ascii_upper(a[i]) != ascii_upper(b[i])) return false;
  return true;
}

int ascii_icompare(std::string_view a, std::string_view b) {
  size_t n = a.size() < b.size() ? a.size() : b.size();
  for (size_t i = 0; i < n; ++i) {
    // Unsigned, so that bytes from 0x80 up sort after ASCII where char is signed. Folding to upper
    // case puts "_" (0x5F) after the letters: "a_" sorts after "ab".
    unsigned char x = static_cast<unsigned char>(ascii_upper(a[i]));
    unsigned char y = static_cast<unsigned char>(ascii_upper(b[i]));
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

std::string utf8_from_utf16le(const std::vector<BYTE>& bytes) {
  std::u16string w;
  // Bytes are joined in pairs, low byte first, whatever the vector's alignment; an odd last byte
  // is ignored.
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    char16_t c = static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8));
    if (!c) break;
    w.push_back(c);
  }
  return to_utf8(w);
}

std::string_view take_item(std::string_view& rest, char separator) {
  size_t at = rest.find(separator);
  // With no separator, `at` is npos and substr takes all that is left. "a,,b" yields "a", an empty
  // item and "b", so an empty item does not mean the end.
  std::string_view item = rest.substr(0, at);
  rest = at == std::string_view::npos ? std::string_view() : rest.substr(at + 1);
  return item;
}

}  // namespace nt
