// wsprintfA/W: the user32 formatter, with its own small set of conversions
// (%c %C %d %i %u %x %X %s %S and the h/l/w size prefixes, '-', '0', width and
// precision). Output is limited to 1024 characters as on Windows.
#include <cstdarg>
#include <cstring>
#include <string>

#include "core/entry.h"
#include "core/text.h"
#include "nt/nls.h"

// Both entry points pass their arguments to one template that walks the format once and builds the
// result in UTF-16, whatever the caller's character type. Only at the end is the text cut to the
// output limit and copied out, directly for wide callers and through UTF-8 for narrow ones.
// Arguments are pulled from the list as conversions are met, so an argument of the wrong size also
// upsets those after it. The returned count leaves out the terminating NUL.
NT_DEBUG_CHANNEL(core);

namespace {

// Counts the terminating NUL, so at most 1023 units of text are stored. No buffer size is passed
// in, so callers must provide room for the longest result.
constexpr size_t kMaxOutput = 1024;

template <class Char>
size_t format_into(Char* out, const Char* fmt, va_list args) {
  std::u16string result;
  // Width is a minimum and never cuts the text: "42" at width 5 gets three pads, in front or, when
  // left-aligned, as blanks behind.
  auto emit = [&](std::u16string_view text, int width, bool left, char16_t pad) {
    size_t n = text.size();
    if (!left)
      for (size_t i = n; static_cast<int>(i) < width; ++i) result.push_back(pad);
    result.append(text);
    if (left)
      for (size_t i = n; static_cast<int>(i) < width; ++i) result.push_back(u' ');
  };
  for (const Char* p = fmt; *p; ++p) {
    if (*p != '%') {
      // The unsigned step stops sign extension where char is signed: byte 0xE9 becomes U+00E9, not
      // U+FFE9.
      result.push_back(static_cast<char16_t>(static_cast<std::make_unsigned_t<Char>>(*p)));
      continue;
    }
    ++p;
    if (*p == '%') { result.push_back(u'%'); continue; }
    bool left = false;
    char16_t pad = u' ';
    if (*p == '-') { left = true; ++p; }
    if (*p == '0') { pad = u'0'; ++p; }
    int width = 0;
    while (*p >= '0' && *p <= '9') width = width * 10 + (*p++ - '0');
    // -1 means no precision was given, while a bare '.' means 0, which empties a string.
    int precision = -1;
    if (*p == '.') {
      ++p;
      precision = 0;
      while (*p >= '0' && *p <= '9') precision = precision * 10 + (*p++ - '0');
    }
    // Size prefixes: h = narrow, w/l = wide for strings and characters; l also long.
    char size = 0;
    if (*p == 'h' || *p == 'l' || *p == 'w') size = static_cast<char>(*p++);
    // 'L' is an internal mark for I64 and makes the integer cases read 64 bits. A plain l leaves
    // integers at 32 bits, the size of a Windows long.
    if (*p == 'I' && p[1] == '6' && p[2] == '4') { size = 'L'; p += 3; }
    bool wide_default = sizeof(Char) == 2;
    switch (*p) {
      case 'c':
      case 'C': {
        bool wide = (*p == 'c') ? (size == 'w' || size == 'l' || (wide_default && size != 'h'))
                                : !(size == 'h' || (!wide_default && size != 'w' && size != 'l'));
        char16_t c = wide ? static_cast<char16_t>(va_arg(args, int)) : static_cast<unsigned char>(va_arg(args, int));
        emit(std::u16string_view(&c, 1), width, left, u' ');
        break;
      }
      case 's':
      case 'S': {
        bool wide = (*p == 's') ? (size == 'w' || size == 'l' || (wide_default && size != 'h'))
                                : !(size == 'h' || (!wide_default && size != 'w' && size != 'l'));
        std::u16string text;
        if (wide) {
          const WCHAR* s = va_arg(args, const WCHAR*);
          text = s ? std::u16string(nt::wide_view(s)) : u"(null)";
        } else {
          const char* s = va_arg(args, const char*);
          text = s ? nt::to_utf16(s) : u"(null)";
        }
        // The cut comes after conversion and also applies to the null text, so %.3s of a null
        // pointer prints "(nu". The source must be NUL-terminated even when a precision is given.
        if (precision >= 0 && text.size() > static_cast<size_t>(precision)) text.resize(static_cast<size_t>(precision));
        emit(text, width, left, u' ');
        break;
      }
      case 'd':
      case 'i':
      case 'u':
      case 'x':
      case 'X': {
        char buf[32];
        char conv = static_cast<char>(*p);
        if (size == 'L') {
          long long v = va_arg(args, long long);
          const char* f = conv == 'd' || conv == 'i' ? "%lld" : conv == 'u' ? "%llu" : conv == 'x' ? "%llx" : "%llX";
          std::snprintf(buf, sizeof buf, f, v);
        } else {
          int v = va_arg(args, int);
          const char* f = conv == 'd' || conv == 'i' ? "%d" : conv == 'u' ? "%u" : conv == 'x' ? "%x" : "%X";
          std::snprintf(buf, sizeof buf, f, v);
        }
        std::u16string digits = nt::to_utf16(buf);
        if (precision > 0)
          while (digits.size() < static_cast<size_t>(precision)) digits.insert(digits.begin(), u'0');
        // The sign must precede the zeros: -42 with %06d emits '-', drops the width to 5 and pads
        // to 00042, giving -00042.
        if (pad == u'0' && !left && !digits.empty() && digits[0] == u'-') {
          digits.erase(digits.begin());
          result.push_back(u'-');
          --width;
        }
        emit(digits, width, left, left ? u' ' : pad);
        break;
      }
      case 0:
        // The format ended inside a conversion. Stepping back lets the loop's increment land on
        // the NUL again instead of running past it.
        --p;
        break;
      default:
        result.push_back(static_cast<char16_t>(*p));
    }
  }
  if (result.size() > kMaxOutput - 1) result.resize(kMaxOutput - 1);
  if constexpr (sizeof(Char) == 2) {
    std::memcpy(out, result.data(), result.size() * sizeof(Char));
    out[result.size()] = 0;
    return result.size();
  } else {
    std::string narrow = nt::to_utf8(result);
    // A second cut is needed because one UTF-16 unit can take up to three bytes in UTF-8.
    if (narrow.size() > kMaxOutput - 1) narrow.resize(kMaxOutput - 1);
    std::memcpy(out, narrow.data(), narrow.size());
    out[narrow.size()] = 0;
    return narrow.size();
  }
}

}  // namespace

int WINAPIV wsprintfW(LPWSTR buffer, LPCWSTR format, ...) {
  NT_ENTRY_TRACE(buffer, format);
  va_list args;
  va_start(args, format);
  size_t n = format_into<WCHAR>(buffer, format, args);
  va_end(args);
  return NT_RESULT(static_cast<int>(n));
}

int WINAPIV wsprintfA(LPSTR buffer, LPCSTR format, ...) {
  NT_ENTRY_TRACE(buffer, format);
  va_list args;
  va_start(args, format);
  size_t n = format_into<char>(buffer, format, args);
  va_end(args);
  return NT_RESULT(static_cast<int>(n));
}
