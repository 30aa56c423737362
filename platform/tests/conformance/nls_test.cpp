// The code page calls as Windows documents them: tables of arguments, result,
// last error and output bytes, with canary-filled buffers. A row where Wine is
// known to answer otherwise than Windows says why and is skipped under Wine
// only.
#include "conformance.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

// Stored as the last error just before a call. A row that expects this value back checks that a
// successful call leaves the last error alone; a row that expects a real code checks that this
// very call set it.
const DWORD kSentinel = 0xDEADBEEF;
const WCHAR kWideCanary = 0xCCCC;
// Declared as char so that comparing it with an output byte gives the same answer whether char is
// signed or not. As a byte it is the same 0xCC that fills both halves of kWideCanary.
const char kCanary = '\xCC';

using conformance::under_wine;

// Wide text as char16_t: the C++ library's wide strings may take wchar_t for
// four bytes where WCHAR is two.
std::u16string W(const char16_t* s) { return s; }
// The pointer borrows the string's buffer. A temporary, as in wide(u"abc"), lives until the end of
// the full expression, which is long enough for the call it is passed to; the result must not be
// kept in a variable beyond that.
LPCWSTR wide(const std::u16string& s) { return reinterpret_cast<LPCWSTR>(s.c_str()); }
// Copies exactly n units and does not stop at a NUL, so a converted terminator takes part in the
// comparison. The caller must keep n within the buffer.
std::u16string units(const WCHAR* s, size_t n) { return std::u16string(reinterpret_cast<const char16_t*>(s), n); }

// All but 932 are single-byte pages. 932 and 20127 each have a branch of their own in the round
// trip below, so a new page with double spellings or folded bytes would need one too.
const UINT kCodePages[] = {1250, 1251, 1252, 1253, 1254, 1255, 1256, 1257, 437, 720,
                           737,  775,  850,  852,  857,  862,  866,  20127, 932};

// Every character a code page has converts to UTF-16 and back to the same bytes.
TEST(NlsConformance, EveryCodePageRoundTripsItsCharacters) {
  for (UINT cp : kCodePages) {
    ASSERT_TRUE(IsValidCodePage(cp)) << cp;
    CPINFO info;
    ASSERT_TRUE(GetCPInfo(cp, &info)) << cp;
    std::vector<std::string> chars;
    for (int b = 0; b < 256; ++b) {
      if (IsDBCSLeadByteEx(cp, static_cast<BYTE>(b))) {
        // Braces make a string of these two characters; parentheses would mean a count and a fill
        // character. The range is wider than the real trail bytes, and pairs that stand for
        // nothing are dropped later, when the conversion returns 0.
        for (int t = 0x40; t < 0xFD; ++t) chars.push_back(std::string{static_cast<char>(b), static_cast<char>(t)});
      } else if (b) {
        chars.push_back(std::string(1, static_cast<char>(b)));
      }
    }
    // Counts full round trips, so that a page refusing nearly everything cannot pass just because
    // its candidates were skipped.
    int checked = 0;
    for (const std::string& c : chars) {
      WCHAR w[4] = {kWideCanary, kWideCanary, kWideCanary, kWideCanary};
      // MB_ERR_INVALID_CHARS makes an undefined sequence return 0. Without it a substitute
      // character would come back and then fail to match its source bytes.
      int n = MultiByteToWideChar(cp, MB_ERR_INVALID_CHARS, c.data(), static_cast<int>(c.size()), w, 4);
      if (n == 0) continue;  // no character of the code page
      // Such a byte cannot round trip: 0xE9 reads as 0x69, 'i', which is written as 0x69. It is
      // checked for reading alone and not counted, which leaves bytes 1 to 127 for the count.
      if (cp == 20127 && (c[0] & 0x80)) {  // read as the byte without its high bit
        EXPECT_EQ(w[0], static_cast<WCHAR>(c[0] & 0x7F));
        continue;
      }
      // The mask undoes sign extension, so the message shows byte e9 and not ffffffe9.
      ASSERT_EQ(n, 1) << cp << " byte " << std::hex << (c[0] & 0xFF);
      char out[4] = {kCanary, kCanary, kCanary, kCanary};
      // Starts as TRUE so that the FALSE expected below must have been written by the call.
      BOOL used = TRUE;
      // With best fit switched off, a character the page lacks becomes the default character and
      // sets the flag, so a near match cannot pass for an exact one.
      int m = WideCharToMultiByte(cp, WC_NO_BEST_FIT_CHARS, w, 1, out, 4, nullptr, &used);
      // 932 has characters with two spellings (NEC and IBM rows): writing gives
      // the preferred one, which reads back as the same character.
      if (cp == 932 && std::string(out, m > 0 ? m : 0) != c) {
        // A failed write also lands here, since its empty string differs from c. Reading back zero
        // bytes then returns 0 and the assertion stops the test, so the failure is not taken for a
        // second spelling.
        WCHAR back = 0;
        ASSERT_EQ(MultiByteToWideChar(cp, 0, out, m, &back, 1), 1);
        EXPECT_EQ(back, w[0]) << cp;
        continue;
      }
      ASSERT_EQ(std::string(out, m > 0 ? m : 0), c) << cp << " U+" << std::hex << static_cast<unsigned>(w[0]);
      EXPECT_FALSE(used) << cp;
      // With an explicit source length no NUL is added, so the byte after the character must still
      // hold the fill.
      EXPECT_EQ(out[m], kCanary);
      ++checked;
    }
    // The bound leaves room for undefined bytes in a page. 20127, with its upper half not counted,
    // reaches 127.
    EXPECT_GE(checked, 120) << cp;
  }
}

// One row: the arguments, then what the call must return and leave behind. The last field has a
// default, so rows that hold everywhere leave it out.
struct Mb {
  const char* label;
  UINT cp;
  DWORD flags;
  std::string src;
  // The marker is -2 because -1 already has a meaning to the call: read up to the NUL and convert
  // it too. So "ab" gives 3 units with -1 and 2 with -2.
  int srclen;  // -2: src.size()
  int dstlen;
  int result;
  DWORD error;  // kSentinel: untouched
  // What the buffer must begin with, which is independent of result: the "too small" row returns 0
  // yet leaves "ab", and the "size only" row returns 4 and writes nothing.
  std::u16string out;
  // The loop tests this only for null; the text is there for the reader.
  const char* wine_differs = nullptr;
};

TEST(NlsConformance, MultiByteToWideChar) {
  // The broken sequences show how much input one replacement covers. In 932 the pair 81 20 is used
  // up whole and gives one U+30FB. In UTF-8 the cut-off E2 82 gives one U+FFFD, but C0 AF gives
  // two, as neither byte can belong to a character.
  const Mb cases[] = {
      {"1252 letters", 1252, 0, "\xe9\x80\x9c", -2, 8, 3, kSentinel, W(u"\u00e9\u20ac\u0153")},
      {"1252 C1 gaps are controls", 1252, MB_ERR_INVALID_CHARS, "\x81\x8d\x8f\x90\x9d", -2, 8, 5, kSentinel,
       W(u"\u0081\u008d\u008f\u0090\u009d")},
      {"1253 gap is private use", 1253, 0, "\xaa", -2, 8, 1, kSentinel, W(u"\uf8f9")},
      {"1253 gap refused", 1253, MB_ERR_INVALID_CHARS, "a\xaa", -2, 8, 0, ERROR_NO_UNICODE_TRANSLATION, u""},
      {"1255 added point", 1255, MB_ERR_INVALID_CHARS, "\xca", -2, 8, 1, kSentinel, W(u"\u05ba")},
      {"1257 gap", 1257, 0, "\xa1\xa5", -2, 8, 2, kSentinel, W(u"\uf8fc\uf8fd")},
      {"857 gap", 857, 0, "\xd5", -2, 8, 1, kSentinel, W(u"\uf8bb")},
      {"437 box and letters", 437, 0, "\x82\xc9\xe1", -2, 8, 3, kSentinel, W(u"\u00e9\u2554\u00df")},
      {"866 Cyrillic", 866, 0, "\x8f\xe0", -2, 8, 2, kSentinel, W(u"\u041f\u0440")},
      {"720 Arabic", 720, 0, "\x9d\xe3", -2, 8, 2, kSentinel, W(u"\u0625\u0639")},
      {"20127 drops the high bit", 20127, 0, "\xe9", -2, 8, 1, kSentinel, u"i"},
      {"932 double-byte", 932, 0, "a\x95\x5c\xb6", -2, 8, 3, kSentinel, W(u"a\u8868\uff76")},
      {"932 broken pair", 932, 0, "\x81\x20", -2, 8, 1, kSentinel, W(u"\u30fb")},
      {"932 lead byte at the end", 932, 0, "a\x81", -2, 8, 2, kSentinel, W(u"a\u30fb")},
      {"932 broken pair refused", 932, MB_ERR_INVALID_CHARS, "\x81\x20", -2, 8, 0, ERROR_NO_UNICODE_TRANSLATION, u""},
      {"UTF-8", CP_UTF8, 0, "\xc3\xa9\xe2\x82\xac", -2, 8, 2, kSentinel, W(u"\u00e9\u20ac")},
      {"UTF-8 invalid byte", CP_UTF8, 0, "a\xff", -2, 8, 2, kSentinel, W(u"a\ufffd")},
      {"UTF-8 cut short", CP_UTF8, 0, "\xe2\x82", -2, 8, 1, kSentinel, W(u"\ufffd")},
      {"UTF-8 overlong slash", CP_UTF8, 0, "\xc0\xaf", -2, 8, 2, kSentinel, W(u"\ufffd\ufffd")},
      {"UTF-8 overlong refused", CP_UTF8, MB_ERR_INVALID_CHARS, "\xe0\x80\xaf", -2, 8, 0,
       ERROR_NO_UNICODE_TRANSLATION, u"", "Wine writes the characters before the invalid byte"},
      {"UTF-8 replacement character spelled", CP_UTF8, MB_ERR_INVALID_CHARS, "\xef\xbf\xbd", -2, 8, 1, kSentinel,
       W(u"\ufffd")},
      {"UTF-8 four bytes", CP_UTF8, 0, "\xf0\x9f\x98\x80", -2, 8, 2, kSentinel, W(u"\U0001F600")},
      {"UTF-8 invalid refused", CP_UTF8, MB_ERR_INVALID_CHARS, "a\xff", -2, 8, 0, ERROR_NO_UNICODE_TRANSLATION, u"",
       "Wine writes the characters before the invalid byte"},
      {"UTF-8 takes no MB_PRECOMPOSED", CP_UTF8, MB_PRECOMPOSED, "a", -2, 8, 0, ERROR_INVALID_FLAGS, u"",
       "Wine accepts the flag"},
      {"MB_COMPOSITE", 1252, MB_COMPOSITE, "\xe9", -2, 8, 2, kSentinel, W(u"e\u0301")},
      {"MB_COMPOSITE in 932", 932, MB_COMPOSITE, "\x82\xaa", -2, 8, 2, kSentinel, W(u"\u304b\u3099")},
      {"MB_PRECOMPOSED", 1252, MB_PRECOMPOSED, "\xe9", -2, 8, 1, kSentinel, W(u"\u00e9")},
      {"both composition flags", 1252, MB_PRECOMPOSED | MB_COMPOSITE, "a", -2, 8, 0, ERROR_INVALID_FLAGS, u"",
       "Wine accepts both"},
      {"unknown flag", 1252, 0x10, "a", -2, 8, 0, ERROR_INVALID_FLAGS, u""},
      {"unknown code page", 12345, 0, "a", -2, 8, 0, ERROR_INVALID_PARAMETER, u""},
      {"zero length", 1252, 0, "a", 0, 8, 0, ERROR_INVALID_PARAMETER, u""},
      {"negative size", 1252, 0, "a", -2, -1, 0, ERROR_INVALID_PARAMETER, u""},
      {"size only", 1252, 0, "abc", -1, 0, 4, kSentinel, u""},
      {"NUL included with -1", 1252, 0, "ab", -1, 8, 3, kSentinel, std::u16string(u"ab\0", 3)},
      {"too small", 1252, 0, "abcd", -2, 2, 0, ERROR_INSUFFICIENT_BUFFER, u"ab"},
      {"CP_ACP default machine", CP_ACP, 0, "\xe9", -2, 8, 1, kSentinel, W(u"\u00e9")},
      {"CP_OEMCP default machine", CP_OEMCP, 0, "\x82", -2, 8, 1, kSentinel, W(u"\u00e9")},
  };
  const bool wine = under_wine();
  for (const Mb& c : cases) {
    if (wine && c.wine_differs) continue;
    // Twice the largest dstlen in the table, so the canary position is inside the array for every
    // row and a small overrun lands in filled units.
    WCHAR out[16];
    for (WCHAR& w : out) w = kWideCanary;
    int srclen = c.srclen == -2 ? static_cast<int>(c.src.size()) : c.srclen;
    // Nothing may come between this and the conversion, or the last error read below might belong
    // to another call.
    SetLastError(kSentinel);
    int r = MultiByteToWideChar(c.cp, c.flags, c.src.c_str(), srclen, out, c.dstlen);
    EXPECT_EQ(r, c.result) << c.label;
    EXPECT_EQ(GetLastError(), c.error) << c.label;
    EXPECT_EQ(units(out, c.out.size()), c.out) << c.label;
    // The unit after the expected text must be untouched. In the "too small" row dstlen is 2, so
    // out[2] shows that the call stopped at the limit.
    EXPECT_EQ(out[c.out.size()], kWideCanary) << c.label;
  }
}

TEST(NlsConformance, MultiByteToWideCharBadBuffers) {
  WCHAR out[8];
  SetLastError(kSentinel);
  // A null destination is refused because the size is 3; with size 0 the same call would be a
  // request for the length.
  EXPECT_EQ(MultiByteToWideChar(1252, 0, "abc", 3, nullptr, 3), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  SetLastError(kSentinel);
  EXPECT_EQ(MultiByteToWideChar(1252, 0, nullptr, 3, out, 8), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  if (!under_wine()) {  // Wine converts in place
    // Four wide characters take 8 of these 16 bytes, so the refusal comes from the shared address
    // and not from a lack of room.
    char same[16] = "abcd";
    SetLastError(kSentinel);
    EXPECT_EQ(MultiByteToWideChar(1252, 0, same, 4, reinterpret_cast<LPWSTR>(same), 4), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  }
}

struct Wc {
  const char* label;
  UINT cp;
  DWORD flags;
  std::u16string src;
  int dstlen;
  const char* default_char;
  // Kept apart from default_char so that a row can pass one pointer without the other; UTF-8
  // refuses each of them, and two rows check them separately.
  bool ask_used;
  int result;
  DWORD error;
  std::string out;
  // In rows that do not ask, this is a filler and is never compared.
  BOOL used;  // when asked
  const char* wine_differs = nullptr;
};

TEST(NlsConformance, WideCharToMultiByte) {
  const Wc cases[] = {
      {"1252 letters", 1252, 0, W(u"\u00e9\u20ac\u0153"), 8, nullptr, true, 3, kSentinel, "\xe9\x80\x9c", FALSE},
      {"1252 C1 controls", 1252, 0, W(u"\u0081\u009d"), 8, nullptr, true, 2, kSentinel, "\x81\x9d", FALSE},
      {"best fit", 1252, 0, W(u"\u0100z"), 8, nullptr, true, 2, kSentinel, "Az", FALSE},
      {"no best fit", 1252, WC_NO_BEST_FIT_CHARS, W(u"\u0100z"), 8, nullptr, true, 2, kSentinel, "?z", TRUE},
      {"a surrogate pair is two characters 1252 lacks", 1252, 0, W(u"\U0001F600a\xd800" u"b"), 8, nullptr, true, 5,
       kSentinel, "??a?b", TRUE},
      {"default character", 1252, 0, W(u"\u4e00"), 8, nullptr, true, 1, kSentinel, "?", TRUE},
      {"caller's default", 1252, 0, W(u"\u4e00"), 8, "*", true, 1, kSentinel, "*", TRUE},
      {"used not asked", 1252, 0, W(u"\u4e00"), 8, nullptr, false, 1, kSentinel, "?", FALSE},
      {"1253 private use back", 1253, 0, W(u"\uf8f9"), 8, nullptr, true, 1, kSentinel, "\xaa", FALSE},
      {"437", 437, 0, W(u"\u00e9\u2554"), 8, nullptr, true, 2, kSentinel, "\x82\xc9", FALSE},
      {"20127 best fit", 20127, 0, W(u"\u00e9"), 8, nullptr, true, 1, kSentinel, "e", FALSE},
      {"932 double-byte", 932, 0, W(u"a\u8868\uff76"), 8, nullptr, true, 4, kSentinel, "a\x95\x5c\xb6", FALSE},
      {"932 writes the IBM row", 932, 0, W(u"\u2170\u2252"), 8, nullptr, true, 4, kSentinel, "\xfa\x40\x81\xe0",
       FALSE},
      {"932 has no wave dash", 932, WC_NO_BEST_FIT_CHARS, W(u"\u301c"), 8, nullptr, true, 1, kSentinel, "?", TRUE},
      {"932 default", 932, 0, W(u"\u0e01"), 8, nullptr, true, 1, kSentinel, "?", TRUE},
      {"932 double-byte default", 932, 0, W(u"\u0e01"), 8, "\x81\x40", true, 2, kSentinel, "\x81\x40", TRUE},
      {"932 pair does not fit", 932, 0, W(u"a\u8868"), 2, nullptr, false, 0, ERROR_INSUFFICIENT_BUFFER, "a", FALSE},
      {"composite check", 1252, WC_COMPOSITECHECK, W(u"e\u0301"), 8, nullptr, true, 1, kSentinel, "\xe9", FALSE},
      {"composite check in 932", 932, WC_COMPOSITECHECK, W(u"\u304b\u3099"), 8, nullptr, true, 2, kSentinel,
       "\x82\xaa", FALSE},
      {"separate characters", 1252, 0, W(u"e\u0301"), 8, nullptr, true, 2, kSentinel, "e\xb4", FALSE},
      {"discard nonspacing", 1252, WC_COMPOSITECHECK | WC_DISCARDNS, W(u"q\u0301"), 8, nullptr, true, 1, kSentinel,
       "q", FALSE, "Wine keeps the mark"},
      {"default for composite", 1252, WC_COMPOSITECHECK | WC_DEFAULTCHAR, W(u"q\u0301"), 8, nullptr, true, 1,
       kSentinel, "?", TRUE, "Wine keeps the mark"},
      {"WC_ERR_INVALID_CHARS is for UTF-8", 1252, WC_ERR_INVALID_CHARS, u"a", 8, nullptr, false, 0,
       ERROR_INVALID_FLAGS, "", FALSE, "Wine accepts the flag"},
      {"unknown flag", 1252, 0x8000, u"a", 8, nullptr, false, 0, ERROR_INVALID_FLAGS, "", FALSE},
      {"UTF-8", CP_UTF8, 0, W(u"\u00e9\u20ac"), 8, nullptr, false, 5, kSentinel, "\xc3\xa9\xe2\x82\xac", FALSE},
      {"UTF-8 lone surrogate", CP_UTF8, 0, W(u"a\xd800"), 8, nullptr, false, 4, kSentinel, "a\xef\xbf\xbd", FALSE},
      {"UTF-8 lone surrogate refused", CP_UTF8, WC_ERR_INVALID_CHARS, W(u"a\xd800"), 8, nullptr, false, 0,
       ERROR_NO_UNICODE_TRANSLATION, "", FALSE, "Wine writes what came before"},
      {"UTF-8 takes no default", CP_UTF8, 0, u"a", 8, "?", false, 0, ERROR_INVALID_PARAMETER, "", FALSE,
       "Wine ignores it"},
      {"UTF-8 asks no used flag", CP_UTF8, 0, u"a", 8, nullptr, true, 0, ERROR_INVALID_PARAMETER, "", FALSE,
       "Wine ignores it"},
      {"UTF-8 takes no best-fit flag", CP_UTF8, WC_NO_BEST_FIT_CHARS, u"a", 8, nullptr, false, 0,
       ERROR_INVALID_FLAGS, "", FALSE, "Wine accepts the flag"},
      {"unknown code page", 12345, 0, u"a", 8, nullptr, false, 0, ERROR_INVALID_PARAMETER, "", FALSE},
      {"size only", 1252, 0, W(u"\u00e9bc"), 0, nullptr, false, 3, kSentinel, "", FALSE},
      {"too small", 1252, 0, u"abcd", 2, nullptr, false, 0, ERROR_INSUFFICIENT_BUFFER, "ab", FALSE},
      {"negative size", 1252, 0, u"a", -1, nullptr, false, 0, ERROR_INVALID_PARAMETER, "", FALSE},
      {"CP_ACP default machine", CP_ACP, 0, W(u"\u00e9"), 8, nullptr, false, 1, kSentinel, "\xe9", FALSE},
  };
  const bool wine = under_wine();
  for (const Wc& c : cases) {
    if (wine && c.wine_differs) continue;
    char out[16];
    std::memset(out, kCanary, sizeof out);
    // Neither TRUE nor FALSE, so a match with either one proves that the call stored the flag.
    BOOL used = 7;
    SetLastError(kSentinel);
    // The length is passed explicitly, so no terminator is converted and the canary check can look
    // at the byte right after the text.
    int r = WideCharToMultiByte(c.cp, c.flags, wide(c.src), static_cast<int>(c.src.size()), out, c.dstlen,
                                c.default_char, c.ask_used ? &used : nullptr);
    EXPECT_EQ(r, c.result) << c.label;
    EXPECT_EQ(GetLastError(), c.error) << c.label;
    EXPECT_EQ(std::string(out, c.out.size()), c.out) << c.label;
    EXPECT_EQ(out[c.out.size()], kCanary) << c.label;
    // The flag is compared where the row asked for it and expects success. The UTF-8 row that asks
    // and is refused has result 0 and is left out.
    if (c.ask_used && c.result) {
      EXPECT_EQ(used, c.used) << c.label;
    }
  }
}

TEST(NlsConformance, WideCharToMultiByteBadBuffers) {
  SetLastError(kSentinel);
  EXPECT_EQ(WideCharToMultiByte(1252, 0, wide(u"abc"), 3, nullptr, 3, nullptr, nullptr), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  char out[8];
  SetLastError(kSentinel);
  EXPECT_EQ(WideCharToMultiByte(1252, 0, nullptr, 3, out, 8, nullptr, nullptr), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  SetLastError(kSentinel);
  // An empty source is an error and not an empty result, the same rule as the "zero length" row of
  // the other direction.
  EXPECT_EQ(WideCharToMultiByte(1252, 0, wide(u"abc"), 0, out, 8, nullptr, nullptr), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  // The source and the destination at one address (Wine converts in place).
  if (!under_wine()) {
    // The four characters would need 4 bytes of the 8 allowed, so size cannot be the reason for
    // the refusal.
    WCHAR same[8] = {'a', 'b', 'c', 'd', 0};
    SetLastError(kSentinel);
    EXPECT_EQ(WideCharToMultiByte(1252, 0, same, 4, reinterpret_cast<LPSTR>(same), 8, nullptr, nullptr), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  }
}

TEST(NlsConformance, CodePageInformation) {
  struct Case {
    UINT cp;
    // Separate from whether GetCPInfo succeeds: CP_ACP is no valid page to IsValidCodePage, yet
    // GetCPInfo resolves it to the machine's page and reports size 1.
    BOOL valid;
    // Zero marks a page that GetCPInfo must refuse.
    UINT max_char_size;
    // Lead bytes as pairs of first and last value: 932 has 0x81 to 0x9F and 0xE0 to 0xFC. A pair
    // of zeros means no range.
    BYTE lead[4];
  } cases[] = {
      {1252, TRUE, 1, {0, 0, 0, 0}}, {437, TRUE, 1, {0, 0, 0, 0}},        {932, TRUE, 2, {0x81, 0x9F, 0xE0, 0xFC}},
      {CP_UTF8, TRUE, 4, {0, 0, 0, 0}}, {12345, FALSE, 0, {0, 0, 0, 0}}, {CP_ACP, FALSE, 1, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsValidCodePage(c.cp), c.valid) << c.cp;
    CPINFO info;
    // The fill is not zero, so the zeros expected in LeadByte and DefaultChar must have been
    // written by the call.
    std::memset(&info, 0xCC, sizeof info);
    SetLastError(kSentinel);
    BOOL ok = GetCPInfo(c.cp, &info);
    if (c.max_char_size == 0) {
      EXPECT_FALSE(ok) << c.cp;
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
      continue;
    }
    ASSERT_TRUE(ok) << c.cp;
    EXPECT_EQ(info.MaxCharSize, c.max_char_size) << c.cp;
    EXPECT_EQ(info.DefaultChar[0], '?') << c.cp;
    EXPECT_EQ(info.DefaultChar[1], 0) << c.cp;
    EXPECT_EQ(std::memcmp(info.LeadByte, c.lead, 4), 0) << c.cp;
    // The zero that ends the list: after two ranges for 932, and still zero for pages that have
    // none.
    EXPECT_EQ(info.LeadByte[4], 0) << c.cp;
  }
  SetLastError(kSentinel);
  EXPECT_FALSE(GetCPInfo(1252, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST(NlsConformance, DoubleByteCharacters) {
  // 0x81 and 0xFC are the outer ends of the two lead ranges. 0xA1 lies in the gap between them,
  // where 932 has single-byte characters, so a plain "high bit set" test would fail here.
  EXPECT_TRUE(IsDBCSLeadByteEx(932, 0x81));
  EXPECT_TRUE(IsDBCSLeadByteEx(932, 0xFC));
  EXPECT_FALSE(IsDBCSLeadByteEx(932, 0xA1));
  EXPECT_FALSE(IsDBCSLeadByteEx(932, 0x41));
  EXPECT_FALSE(IsDBCSLeadByteEx(1252, 0x81));
  SetLastError(kSentinel);
  EXPECT_FALSE(IsDBCSLeadByteEx(12345, 0x81));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  // "a表b": the trail byte of 表 is a backslash.
  const char s[] = "a\x95\x5c" "b";
  // Offsets: 'a' at 0, the pair at 1 and 2, 'b' at 3, the NUL at 4. Stepping from 1 skips both
  // bytes of the pair, and stepping from the NUL stays put.
  EXPECT_EQ(CharNextExA(932, s + 1, 0), s + 3);
  EXPECT_EQ(CharNextExA(932, s + 3, 0), s + 4);
  EXPECT_EQ(CharNextExA(932, s + 4, 0), s + 4);
  // The byte before s + 3 is 0x5C, which alone looks like a backslash. Knowing it for a trail byte
  // depends on the text before it, which is why the call takes the start of the string.
  EXPECT_EQ(CharPrevExA(932, s, s + 3, 0), s + 1);
  EXPECT_EQ(CharPrevExA(932, s, s + 4, 0), s + 3);
  EXPECT_EQ(CharNextExA(1252, s + 1, 0), s + 2);
  // On a 1252 machine (Wine's default prefix too).
  EXPECT_FALSE(IsDBCSLeadByte(0x95));
  // The calls without a code page use the machine's, so on 1252 the same two bytes count as two
  // characters.
  EXPECT_EQ(CharNextA(s + 1), s + 2);
  EXPECT_EQ(CharPrevA(s, s + 3), s + 2);
}

// The letters of code page 1252 (the default machine's): é and É are one letter.
TEST(NlsConformance, CaseOfTheAnsiCodePage) {
  // The pairs do not all differ by 0x20: 0xFF has its capital at 0x9F. 0xB5 and 0xDF have no
  // capital in 1252 and must stay as they are, so arithmetic on the byte would fail.
  char s[] = "\xe9\xc9\xff\xb5\xdf abc";
  CharUpperA(s);
  EXPECT_EQ(std::string(s), "\xc9\xc9\x9f\xb5\xdf ABC");
  CharLowerA(s);
  EXPECT_EQ(std::string(s), "\xe9\xe9\xff\xb5\xdf abc");
  char buf[] = "\xe9t\xe9X";
  // The count limits the change to the first two bytes; the second 0xE9 stays small although the
  // string goes on.
  EXPECT_EQ(CharUpperBuffA(buf, 2), 2u);
  EXPECT_EQ(std::string(buf), "\xc9T\xe9X");
  EXPECT_EQ(lstrcmpiA("\xe9t\xe9", "\xc9T\xc9"), 0);
  // By byte value 'a' (0x61) would come after 'B' (0x42); the comparison has to go by letter.
  EXPECT_LT(lstrcmpiA("a", "B"), 0);
  // Case is ignored but the accent is not.
  EXPECT_NE(lstrcmpiA("\xe9", "e"), 0);
  // 0x0444 is a Cyrillic letter that 1252 lacks. Its capital 0x0424 shows that the wide call is
  // not limited to the ANSI code page.
  WCHAR w[] = {0x00e9, 0x0444, 'q', 0};
  CharUpperW(w);
  EXPECT_EQ(units(w, 3), W(u"\u00c9\u0424Q"));
}

}  // namespace
