/*
 * Drives the argument parser with tables of cases, comparing the returned PR_ bits, the stored
 * targets and the AT_PRESENT marks with expected values. A case turns its UTF-8 strings into
 * 16-bit arguments, builds a fresh ARGTOKEN table around local targets, runs parse_arguments and
 * reads the targets back. Name matching and path splitting are called directly, without a table.
 * The file-list tests go through a fixture that creates real files on a test machine's drive C:
 * and captures stderr, since that part of the parser prints messages. The machine and the parser's
 * list outlive a single test, so tests that create files keep to directories of their own, and the
 * failure of the list's own arrays is tried in a separate process.
 */
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "wide.h"
#include "parse_args.h"
#include "testkit.h"
#include "env.h"

namespace fs = std::filesystem;

namespace {

// Arguments as parse_arguments takes them: 16-bit, NUL-terminated, mutable.
struct Args {
  // Owns the characters that ptrs points into. A copy of an Args would still point into the
  // strings of the original, so pass it by reference.
  std::vector<std::u16string> text;
  // One pointer per argument and a closing null, so argv() is a valid vector even when there are
  // no arguments.
  std::vector<WCHAR*> ptrs;
  // Two passes on purpose: growing text may move its strings, and a short string keeps its
  // characters inside the object, so pointers taken during the first pass could dangle.
  explicit Args(const std::vector<std::string>& args) {
    for (const auto& a : args) text.push_back(nt::test::utf16(a));
    for (auto& t : text) ptrs.push_back(reinterpret_cast<WCHAR*>(t.data()));
    ptrs.push_back(nullptr);
  }
  // Leaves out the closing null pointer.
  LONG count() const { return static_cast<LONG>(text.size()); }
  WCHAR** argv() { return ptrs.data(); }
};

std::string narrow(const WCHAR* s) { return nt::test::utf8(s); }

std::u16string u16(const std::string& s) { return nt::test::utf16(s); }

using nt::test::EnvGuard;

// ---- options and switches ----

TEST(ParseArguments, SwitchForms) {
  // The table has no positional entry, so a plain word such as "on" gives PR_TOO_MANY. In the last
  // row, with PA_CONTINUE, /x adds PR_INVALID, "on" adds PR_TOO_MANY, the first /q stores 1 and
  // the second adds PR_DUPLICATE. PA_CONTINUE and PA_SKIP_UNMATCHED both get past /x to /verbose,
  // but only the first of them reports it.
  struct Case {
    std::vector<std::string> args;
    USHORT options;
    USHORT result;
    DWORD q, v;
  } cases[] = {
      {{"/q"}, 0, 0, 1, 0},
      {{"/Q"}, 0, 0, 1, 0},
      {{"-q"}, 0, 0, 1, 0},
      {{"-Q"}, 0, 0, 1, 0},
      {{"/q:anything"}, 0, 0, 1, 0},
      {{"/q:"}, 0, 0, 1, 0},
      {{"/qq"}, 0, PR_INVALID, 0, 0},
      {{"/que"}, 0, PR_INVALID, 0, 0},
      {{"/"}, 0, PR_INVALID, 0, 0},
      {{"-"}, 0, PR_INVALID, 0, 0},
      {{"/verbose"}, 0, 0, 0, 1},
      {{"/verb"}, 0, PR_INVALID, 0, 0},  // shortened options match nothing
      {{"/q", "/q"}, 0, PR_DUPLICATE, 1, 0},
      {{"/q", "-Q:x", "/verbose"}, 0, PR_DUPLICATE, 1, 1},
      // The first unmatched option ends the walk: /verbose is not looked at.
      {{"/x", "/verbose"}, 0, PR_INVALID, 0, 0},
      {{"/x", "/verbose"}, PA_CONTINUE, PR_INVALID, 0, 1},
      {{"/x", "/verbose"}, PA_SKIP_UNMATCHED, 0, 0, 1},
      {{"on"}, 0, PR_TOO_MANY, 0, 0},
      {{"on", "/q"}, 0, PR_TOO_MANY, 0, 0},
      {{"on", "/q"}, PA_CONTINUE, PR_TOO_MANY, 1, 0},
      {{"/x", "on", "/q", "/q"}, PA_CONTINUE, PR_INVALID | PR_TOO_MANY | PR_DUPLICATE, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args) + " options " + std::to_string(c.options));
    // Neither 0 nor 1, so an expected 0 proves that the target was cleared, even in rows where the
    // walk stops at the first argument.
    DWORD q = 0x55, v = 0x55;
    // Built anew for each case because the parser writes AT_PRESENT into the flags.
    ARGTOKEN table[] = {{L"/q", 0, AK_SWITCH, 4, &q}, {L"/verbose", 0, AK_SWITCH, 4, &v}, {nullptr, 0, 0, 0, nullptr}};
    Args args(c.args);
    EXPECT_EQ(parse_arguments(args.count(), args.argv(), table, c.options), c.result);
    EXPECT_EQ(q, c.q);
    EXPECT_EQ(v, c.v);
    // A stored 1 and the mark must go together: a row that leaves q at 0 must leave the entry
    // unmarked too.
    EXPECT_EQ((table[0].flags & AT_PRESENT) != 0, c.q == 1);
  }
}

// With no arguments the call returns before it touches the table: q keeps its 7 although
// PA_NO_CLEAR is not given, and the required /q does not add PR_MISSING_REQUIRED.
TEST(ParseArguments, NoArgumentsChangesNothing) {
  DWORD q = 7;
  ARGTOKEN table[] = {{L"/q", AT_REQUIRED, AK_SWITCH, 4, &q}, {nullptr, 0, 0, 0, nullptr}};
  Args none({});
  EXPECT_EQ(parse_arguments(0, none.argv(), table, 0), PR_NO_ARGUMENTS);
  EXPECT_EQ(q, 7u);
  // A vector that ends before its count ends there.
  Args one({"/q"});
  // The count says 3, but the null in the first place makes this the same as no arguments at all.
  one.ptrs[0] = nullptr;
  EXPECT_EQ(parse_arguments(3, one.argv(), table, 0), PR_NO_ARGUMENTS);
  Args two({"/q", "/q"});
  // The null hides the second /q, so the result is 0 and not PR_DUPLICATE. The count of 5 is also
  // larger than the vector, which shows that the null has to end the walk.
  two.ptrs[1] = nullptr;
  EXPECT_EQ(parse_arguments(5, two.argv(), table, 0), 0);
  EXPECT_EQ(q, 1u);
}

// ---- every value kind, as an option ----

struct KindCase {
  // The entry under test is always named /n; its kind and length come from here.
  USHORT kind;
  // Characters for the string kinds, bytes for the others: 5 with AK_STRING covers 10 bytes, 4
  // with AK_LONG covers 4.
  USHORT length;
  std::vector<std::string> args;
  USHORT result;
  // Compared as a prefix, so its size sets how much is checked. A row may reach past the value:
  // {0xFD, 0xAA} shows that an 8-bit -3 leaves the next byte alone.
  std::vector<BYTE> stored;  // the first bytes of the target afterwards
  bool present;
};

// The n low bytes of v, lowest first: le(0xFFFD, 2) gives FD FF. Keep n at 8 or less, because a
// shift by 64 bits is undefined.
std::vector<BYTE> le(uint64_t v, size_t n) {
  std::vector<BYTE> out;
  for (size_t i = 0; i < n; ++i) out.push_back(static_cast<BYTE>(v >> (8 * i)));
  return out;
}
// The string as 16-bit little-endian units, padded with zeros or cut to exactly chars units.
// w("abc", 5) gives 10 bytes, the last four of them zero, which also proves that the rest of the
// target was cleared.
std::vector<BYTE> w(const std::string& s, size_t chars) {
  std::vector<BYTE> out;
  std::u16string t = u16(s);
  t.resize(chars, 0);
  for (char16_t c : t) {
    out.push_back(static_cast<BYTE>(c));
    out.push_back(static_cast<BYTE>(c >> 8));
  }
  return out;
}
// Must match the fill byte that ValueKinds gives its target; it stands for a target that was
// neither cleared nor stored to.
const std::vector<BYTE> kUntouched = {0xAA, 0xAA, 0xAA, 0xAA};
const std::vector<BYTE> kCleared4 = {0, 0, 0, 0};

// Numbers out of range behave in two ways. The 8-bit and 16-bit kinds keep the low bits: 300 is
// 0x12C and stores 0x2C, 65537 is 0x10001 and stores 1. The 32-bit kinds stop at a limit:
// -2147483649 stores 0x80000000, and 4000000000 stores 0x7FFFFFFF even for AK_ULONG, while
// hexadecimal goes up to 0xFFFFFFFF. A refused value leaves the cleared zeros and no mark.
TEST(ParseArguments, ValueKinds) {
  const KindCase cases[] = {
      {AK_MARKER, 0, {"/n"}, 0, kUntouched, true},
      {AK_MARKER, 0, {"/n:x"}, PR_INVALID, kUntouched, false},
      {AK_SWITCH, 4, {"/n:ignored"}, 0, le(1, 4), true},
      {AK_SWITCH, 2, {"/n"}, 0, {1, 0, 0xAA, 0xAA}, true},
      {AK_CHAR_NUMBER, 1, {"/n:-3"}, 0, {0xFD, 0xAA}, true},
      {AK_CHAR_NUMBER, 1, {"/n:300"}, 0, {0x2C, 0xAA}, true},
      {AK_CHAR_NUMBER, 1, {"/n"}, PR_INVALID, {0, 0xAA}, false},
      {AK_CHARACTER, 2, {"/n:xyz"}, 0, le('x', 2), true},
      {AK_CHARACTER, 2, {"/n:"}, PR_INVALID, le(0, 2), false},
      {AK_STRING, 5, {"/n:abc"}, 0, w("abc", 5), true},
      {AK_STRING, 5, {"/n:abcdefgh"}, 0, w("abcde", 5), true},
      {AK_STRING, 5, {"/n"}, 0, w("", 5), true},
      {AK_STRING, 5, {"/n", "/m"}, 0, w("", 5), true},
      {AK_STRING, 5, {"/n:"}, 0, w("", 5), true},
      {AK_STRING, 5, {"/n", "value"}, 0, w("value", 5), true},
      {AK_SHORT, 2, {"/n:-3"}, 0, le(0xFFFD, 2), true},
      {AK_SHORT, 2, {"/n", "-3"}, PR_INVALID, le(0, 2), false},  // -3 is an option, not a value
      {AK_SHORT, 2, {"/n"}, PR_INVALID, le(0, 2), false},
      {AK_SHORT, 2, {"/n", "/m"}, PR_INVALID, le(0, 2), false},
      {AK_USHORT, 2, {"/n:-3"}, PR_INVALID, le(0, 2), false},
      {AK_USHORT, 2, {"/n:65537"}, 0, le(1, 2), true},
      {AK_USHORT, 2, {"/n: -3"}, 0, le(0xFFFD, 2), true},  // only a leading '-' is refused
      {AK_LONG, 4, {"/n:-2147483649"}, 0, le(0x80000000, 4), true},
      {AK_LONG, 4, {"/n:12abc"}, 0, le(12, 4), true},
      {AK_LONG, 4, {"/n:abc"}, 0, le(0, 4), true},  // no digits: 0, still a value
      {AK_LONG, 4, {"/n", "42"}, 0, le(42, 4), true},
      {AK_LONG, 0, {"/n:5"}, PR_INVALID, kUntouched, false},  // length 0: never cleared, value refused
      {AK_ULONG, 4, {"/n:4000000000"}, 0, le(0x7FFFFFFF, 4), true},
      {AK_ULONG, 4, {"/n:+17"}, 0, le(17, 4), true},
      {AK_ULONG, 4, {"/n:-1"}, PR_INVALID, kCleared4, false},
      {AK_HEX_USHORT, 2, {"/n:0x1F"}, 0, le(0x1F, 2), true},
      {AK_HEX_USHORT, 2, {"/n:12345"}, 0, le(0x2345, 2), true},
      {AK_HEX_USHORT, 2, {"/n:-1"}, PR_INVALID, le(0, 2), false},
      {AK_HEX_ULONG, 4, {"/n:DEADbeef"}, 0, le(0xDEADBEEF, 4), true},
      {AK_HEX_ULONG, 4, {"/n:1ffffffff"}, 0, le(0xFFFFFFFF, 4), true},
      {AK_HEX_ULONG, 4, {"/n:0xg"}, 0, le(0, 4), true},
      {AK_NUMBER, 4, {"/n:42"}, 0, le(42, 4), true},
      {AK_NUMBER, 4, {"/n:-1"}, PR_INVALID, kCleared4, false},
      {AK_TEXT, 4, {"/n:abc"}, 0, w("abc", 4), true},
      {AK_TEXT, 4, {"/n:"}, PR_INVALID, w("", 4), false},
      {AK_TEXT, 4, {"/n"}, PR_INVALID, w("", 4), false},
      {AK_NAME, 4, {"/n:Ab"}, 0, w("Ab", 4), true},
      {AK_REST_OF_LINE, 4, {"/n:a", "/m"}, 0, w("a", 4), true},  // as an option: plain text
      {AK_FILE_LIST, 4, {"/n:x"}, PR_INVALID, kCleared4, false},
      {AK_FILE_LIST, 4, {"/n"}, PR_INVALID, kCleared4, false},
      {AK_PATH, 6, {"/n:\\dir\\x"}, 0, w("dir\\x", 6), true},
      {AK_PATH, 6, {"/n:\\\\x"}, 0, w("\\x", 6), true},
      {AK_PATH, 6, {"/n:\\"}, 0, w("", 6), true},
      {AK_PATH, 6, {"/n"}, 0, w("", 6), true},
      {17, 4, {"/n:x"}, PR_INVALID, kCleared4, false},
  };
  for (const KindCase& c : cases) {
    SCOPED_TRACE("kind " + std::to_string(c.kind) + " " + testing::PrintToString(c.args));
    // Larger than the longest target in the table, which is 6 characters or 12 bytes, so there is
    // room to see bytes beyond the entry's length.
    std::vector<BYTE> target(64, 0xAA);
    DWORD m = 0;
    // /m is there for rows such as {"/n", "/m"}: being a known option it raises no error itself,
    // so the result shows whether /n wrongly took it as a value or failed for want of one.
    ARGTOKEN table[] = {{L"/n", 0, c.kind, c.length, target.data()},
                        {L"/m", 0, AK_SWITCH, 4, &m},
                        {nullptr, 0, 0, 0, nullptr}};
    Args args(c.args);
    EXPECT_EQ(parse_arguments(args.count(), args.argv(), table, 0), c.result);
    EXPECT_EQ(std::vector<BYTE>(target.begin(), target.begin() + c.stored.size()), c.stored);
    EXPECT_EQ((table[0].flags & AT_PRESENT) != 0, c.present);
  }
}

// Runs one table twice, first with PA_NO_CLEAR and then without it. Only /q is given, so any
// change to text or small comes from the clearing step and not from a stored value.
TEST(ParseArguments, ClearingAndNoClear) {
  WCHAR text[4] = {L'x', L'y', L'z', 0};
  BYTE small[3] = {9, 9, 9};
  // A switch with length 0 and a null target is a valid entry: it is marked as present and nothing
  // is written.
  ARGTOKEN table[] = {{L"/t", 0, AK_TEXT, 2, text}, {L"/b", 0, AK_CHAR_NUMBER, 1, small}, {L"/q", 0, AK_SWITCH, 0, nullptr},
                      {nullptr, 0, 0, 0, nullptr}};
  Args args({"/q"});
  EXPECT_EQ(parse_arguments(args.count(), args.argv(), table, PA_NO_CLEAR), 0);
  EXPECT_EQ(text[0], L'x');
  EXPECT_EQ(small[0], 9);
  // Removes the AT_PRESENT mark left by the first run, so that the second run starts from an
  // unmarked table.
  table[2].flags = 0;
  EXPECT_EQ(parse_arguments(args.count(), args.argv(), table, 0), 0);
  // length x 2 bytes of a string target, length bytes of the others.
  EXPECT_EQ(text[0], 0);
  // Length 2 means two characters, so 4 bytes are zeroed and the third character keeps its 'z'.
  EXPECT_EQ(text[1], 0);
  EXPECT_EQ(text[2], L'z');
  EXPECT_EQ(small[0], 0);
  EXPECT_EQ(small[1], 9);
}

// Positional entries fill in table order, whatever options stand between them. In {"", "7", "x",
// "/r:1"} the empty string is no number, so "first" stays open, takes the 7, and "x" goes to
// "second"; the result still holds PR_INVALID. With PA_STOP_AFTER_VALUE the switch /v does not
// count as a value: the walk goes on to /r:3 and stops there, before the 5 and before the check
// for required entries.
TEST(ParseArguments, PositionalsRequiredAndStop) {
  struct Case {
    std::vector<std::string> args;
    USHORT options;
    USHORT result;
    LONG first;
    std::string second;
    DWORD v;
  } cases[] = {
      {{"5", "/v", "abc"}, 0, 0, 5, "abc", 1},
      {{"5", "abc", "/r:1"}, 0, 0, 5, "abc", 0},
      {{"5", "abc", "extra", "/r:1"}, 0, PR_TOO_MANY, 5, "abc", 0},
      {{"5", "abc", "extra", "/r:1"}, PA_CONTINUE, PR_TOO_MANY, 5, "abc", 0},
      // A failed conversion keeps the entry current.
      {{"", "7", "x", "/r:1"}, PA_CONTINUE, PR_INVALID, 7, "x", 0},
      {{"", "7"}, 0, PR_INVALID, 0, "", 0},
      // Required entries are tested only when the walk reaches the end.
      {{"/x", "5"}, 0, PR_INVALID, 0, "", 0},
      {{"/x"}, PA_CONTINUE, PR_INVALID | PR_MISSING_REQUIRED, 0, "", 0},
      {{"5", "abc"}, PA_STOP_AFTER_VALUE, 0, 5, "", 0},
      {{"/v", "/r:3", "5"}, PA_STOP_AFTER_VALUE, 0, 0, "", 1},
      {{"/r", "5"}, 0, PR_MISSING_REQUIRED, 0, "", 0},  // /r took 5 as its value
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args) + " options " + std::to_string(c.options));
    // Starts at -1 so that an expected 0 in "first" shows clearing and not a leftover.
    LONG first = -1, r = -1;
    // One character more than the table's length of 8, so a terminator remains for narrow even if
    // the entry is filled completely.
    WCHAR second[9];
    std::fill(std::begin(second), std::end(second), 0);
    DWORD v = 0;
    ARGTOKEN table[] = {{L"first", 0, AK_LONG, 4, &first},
                        {L"/v", 0, AK_SWITCH, 4, &v},
                        {L"second", AT_REQUIRED, AK_TEXT, 8, second},
                        {L"/r", 0, AK_LONG, 4, &r},
                        {nullptr, 0, 0, 0, nullptr}};
    Args args(c.args);
    USHORT result = parse_arguments(args.count(), args.argv(), table, c.options);
    // Case has no field for r, so the row where /r takes the following argument as its value is
    // recognised by its arguments.
    if (c.args == std::vector<std::string>{"/r", "5"}) {
      EXPECT_EQ(r, 5);
    }
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(first, c.first);
    EXPECT_EQ(narrow(second), c.second);
    EXPECT_EQ(v, c.v);
  }
}

// The limit of 10 characters includes the joining spaces. "abc" and "defghi" need 3 + 1 + 6 = 10
// and fit; "defghij" would make 11, so it is left out whole and the text stays "abc". An option
// counts as an option only before the first word of the line, as the rows with /q show.
TEST(ParseArguments, RestOfLine) {
  struct Case {
    std::vector<std::string> args;
    USHORT result;
    std::string text;
  } cases[] = {
      {{"a", "b", "c"}, 0, "a b c"},
      {{"a", "/q", "-x", "c"}, 0, "a /q -x c"},  // every later argument is appended
      {{"abcdefghij"}, 0, "abcdefghij"},
      {{"abc", "defghi"}, 0, "abc defghi"},
      {{"abc", "defghij"}, PR_TOO_MANY, "abc"},
      {{"a", "b", "c", "de", "f"}, 0, "a b c de f"},
      {{"a", "b", "c", "de", "fg"}, PR_TOO_MANY, "a b c de"},
      {{"/q", "a", "b"}, 0, "a b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    // Ten characters for the entry and one for the terminator, which must still be 0 after a line
    // of exactly 10.
    WCHAR text[11] = {};
    DWORD q = 0;
    ARGTOKEN table[] = {{L"/q", 0, AK_SWITCH, 4, &q}, {L"line", AT_REQUIRED, AK_REST_OF_LINE, 10, text},
                        {nullptr, 0, 0, 0, nullptr}};
    Args args(c.args);
    EXPECT_EQ(parse_arguments(args.count(), args.argv(), table, 0), c.result);
    EXPECT_EQ(narrow(text), c.text);
    EXPECT_EQ(text[10], 0);
  }
}

// ---- name matching ----

TEST(MatchName, PatternsAndNormalisation) {
  // A comparison also rewrites the name, match or not. In these rows the part from the first space
  // that is not leading up to the last dot after it is dropped: "my long file.txt" becomes
  // "my.txt" and "a.b c.d" becomes "a.b.d". Without a later dot the rest of the name goes, so
  // "report.old notes" becomes "report.old". The pattern is compared with the shortened name,
  // which is why "my.txt" matches.
  struct Case {
    const char* pattern;
    const char* name;
    bool match;
    const char* normalised;  // the name afterwards
  } cases[] = {
      {"*", "anything", true, "anything"},
      {"*", "", true, ""},
      {"", "", true, ""},
      {"?", "", false, ""},
      {"*.txt", "a.txt", true, "a.txt"},
      {"*.txt", "a.txt.bak", false, "a.txt.bak"},
      {"*.txt", ".txt", true, ".txt"},
      {"a?c", "abc", true, "abc"},
      {"a?c", "ac", false, "ac"},
      {"abc", "ABC", false, "ABC"},  // exact: both sides arrive in lower case
      {"a*b*c", "axxbyyc", true, "axxbyyc"},
      {"*ab", "aab", true, "aab"},
      {"*a", "ba", true, "ba"},
      {"a**", "a", true, "a"},
      {"a*", "b", false, "b"},
      {"[abc]x", "bx", true, "bx"},
      {"[a-c]x", "dx", false, "dx"},
      {"[x-z0-9]", "5", true, "5"},
      {"[a-]x", "-x", true, "-x"},
      {"[ab", "a", true, "a"},  // a class may run to the end of the pattern
      {"[]x", "x", false, "x"},
      {"[!a-c]x", "dx", true, "dx"},
      {"[!a-c]x", "bx", false, "bx"},
      {"*[!x]y", "ay", true, "ay"},
      {"*[!x]y", "aby", true, "aby"},
      // The open case: a negated class right after '*' gets the plain walk.
      // The excluded 'x' ends the comparison; the star is not tried further,
      // so "xaby" does not match although "xa" + "b" + "y" would fit.
      {"*[!x]y", "xaby", false, "xaby"},
      {"*[ab]y", "xaby", true, "xaby"},  // a plain class after '*' does retry
      {"*.txt", "my long file.txt", true, "my.txt"},
      {"my.txt", "my long file.txt", true, "my.txt"},
      {"*", "my long file.txt", true, "my.txt"},
      {"my", "my file", true, "my"},
      {"a.b.d", "a.b c.d", true, "a.b.d"},
      {"report.old", "report.old notes", true, "report.old"},
      {"?x", " x", true, " x"},  // a leading space stays
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.pattern) + " ~ " + c.name);
    std::u16string pattern = u16(c.pattern);
    std::u16string name = u16(c.name);
    // Makes the terminator an element of the string, because match_name writes to the name in
    // place. narrow then reads up to the first 0 and so sees a shortened name.
    name.push_back(0);
    EXPECT_EQ(match_name(reinterpret_cast<const WCHAR*>(pattern.c_str()), reinterpret_cast<WCHAR*>(name.data())),
              c.match);
    EXPECT_EQ(narrow(reinterpret_cast<const WCHAR*>(name.data())), c.normalised);
  }
}

TEST(SplitWildPath, Components) {
  struct Case {
    std::string path;
    bool wild;
    std::string directory, pattern, rest;
  } cases[] = {
      {"c:/src/*.c", true, "c:/src/", "*.c", ""},
      {"a*/b/*.h", true, "", "a*", "/b/*.h"},
      {"c:*.c", true, "c:", "*.c", ""},
      {"c:\\\\dir\\?x\\y", true, "c:\\\\dir\\", "?x", "\\y"},
      {"d//[ab]", true, "d//", "[ab]", ""},
      {"x/a*:b/c", true, "x/", "a*:b", "/c"},
      {"plain/path.txt", false, "", "", ""},
      {"", false, "", "", ""},
      {"c:/" + std::string(121, 'd') + "/*.c", false, "", "", ""},  // 128 characters: refused, not cut
      {"c:/" + std::string(120, 'd') + "/*.c", true, "c:/" + std::string(120, 'd') + "/", "*.c", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    // split_wild_path is given no sizes, so each output buffer must hold FILE_LIST_PATH_CHARS
    // characters.
    WCHAR directory[FILE_LIST_PATH_CHARS] = {}, pattern[FILE_LIST_PATH_CHARS] = {}, rest[FILE_LIST_PATH_CHARS] = {};
    std::u16string path = u16(c.path);
    ASSERT_EQ(split_wild_path(reinterpret_cast<const WCHAR*>(path.c_str()), directory, pattern, rest), c.wild);
    // After a refusal there are no pieces to compare.
    if (!c.wild) continue;
    EXPECT_EQ(narrow(directory), c.directory);
    EXPECT_EQ(narrow(pattern), c.pattern);
    EXPECT_EQ(narrow(rest), c.rest);
  }
}

// ---- the file list, on a machine's drive C: ----

class FileList : public testing::Test {
 protected:
  // Runs once for the whole suite. The machine comes first because the environment values are
  // taken from its directories, and both must be set before a test uses a C: path.
  static void SetUpTestSuite() {
    machine_ = new nt::test::Machine();
    env_ = new EnvGuard("NT_ROOT", machine_->root().string());
    env_->set("NT_NETWORK", machine_->network().string());
  }
  // Undoes the set-up in reverse, so the guard is gone before the machine whose directories it
  // names.
  static void TearDownTestSuite() {
    delete env_;
    env_ = nullptr;
    delete machine_;
    machine_ = nullptr;
  }
  // Takes a path in Windows form and creates the matching host file with its parent directories.
  // Files stay for later tests of the suite, so a new test should use a directory that no other
  // test lists.
  static void touch(const std::string& windows_path) {
    fs::path p = machine_->host(windows_path);
    fs::create_directories(p.parent_path());
    nt::test::write_file(p, "x");
  }
  // Parses the arguments into a file list; returns its names.
  static std::vector<std::string> parse(const std::vector<std::string>& argv, USHORT* result = nullptr,
                                        std::string* err = nullptr) {
    // A count of -1 cannot come from a parsed list; if the parser stored nothing, the loop below
    // would simply return no names.
    ARGLIST list{-1, nullptr};
    DWORD v = 0;
    ARGTOKEN table[] = {{L"/v", 0, AK_SWITCH, 4, &v}, {L"files", AT_REQUIRED, AK_FILE_LIST, sizeof list, &list},
                        {nullptr, 0, 0, 0, nullptr}};
    Args args(argv);
    // Googletest allows one stderr capture at a time, so the capture must be ended right after the
    // call, before another parse.
    testing::internal::CaptureStderr();
    USHORT r = parse_arguments(args.count(), args.argv(), table, 0);
    std::string e = testing::internal::GetCapturedStderr();
    if (result) *result = r;
    if (err) *err = e;
    std::vector<std::string> names;
    EXPECT_TRUE(table[1].flags & AT_PRESENT);
    // Copied out, because the parser has a single file list and the next parse fills it again from
    // the start.
    for (LONG i = 0; i < list.count; ++i) names.push_back(narrow(list.names[i]));
    if (list.names) {
      EXPECT_EQ(list.names[list.count], nullptr);
    }
    return names;
  }
  // Static because set-up and tear-down of the suite are static and the tests share one machine.
  static nt::test::Machine* machine_;
  static EnvGuard* env_;
};
nt::test::Machine* FileList::machine_ = nullptr;
EnvGuard* FileList::env_ = nullptr;

using Names = std::vector<std::string>;

TEST_F(FileList, Expansion) {
  for (const char* f : {"C:\\w\\B.TXT", "C:\\w\\a.txt", "C:\\w\\Cc.Txt", "C:\\w\\d.doc", "C:\\w\\my long file.txt",
                        "C:\\w\\src\\one\\x.c", "C:\\w\\src\\one\\b.h", "C:\\w\\src\\two\\a.c",
                        "C:\\w\\src\\two\\deep\\z.c", "C:\\w\\src\\top.c", "C:\\w\\src\\empty\\keep.h"})
    touch(f);
  struct Case {
    std::vector<std::string> args;
    Names names;
  } cases[] = {
      {{"c:/w/*.TXT"}, {"c:/w/a.txt", "c:/w/b.txt", "c:/w/cc.txt", "c:/w/my long file.txt"}},
      {{"c:/w/*.pdf"}, {"c:/w/*.pdf"}},                      // no match: the argument itself
      {{"c:/w/Nope.Doc"}, {"c:/w/Nope.Doc"}},                // no wildcard: unchanged
      {{"c:/w/D.DOC"}, {"c:/w/D.DOC"}},                      // existing, unchanged
      {{"c:/w/my.txt"}, {"c:/w/my.txt"}},                    // no wildcard, no search
      {{"c:/w/my.*"}, {"c:/w/my long file.txt"}},            // matched by its normalised name
      {{"c:/w/src/*/*.c"}, {"c:/w/src/one/x.c", "c:/w/src/two/a.c"}},  // one level deep, sorted together
      {{"c:/w/SRC/*/*/*.C"}, {"c:/w/src/two/deep/z.c"}},
      {{"c:/w/s?c/t*"}, {"c:/w/src/top.c", "c:/w/src/two"}},
      {{"c:/w/[bc]*", "c:/w/a*"}, {"c:/w/b.txt", "c:/w/cc.txt", "c:/w/a.txt"}},  // sorted per argument
      {{"c:/nodir/*.c"}, {"c:/nodir/*.c"}},
      {{"/v", "c:/w/d*"}, {"c:/w/d.doc"}},
      {{"c:/w/d*", "/v", "-x"}, {"c:/w/d.doc", "/v", "-x"}},  // every later argument is a file
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    // Not a possible result, so the check for 0 fails if parse does not set it.
    USHORT result = 0xFFFF;
    std::string err;
    EXPECT_EQ(parse(c.args, &result, &err), c.names);
    EXPECT_EQ(result, 0);  // required entries are not tested after a file list
    EXPECT_EQ(err, "");
  }
}

// Relative to the current directory, as typed at a prompt.
TEST_F(FileList, RelativeToTheCurrentDirectory) {
  for (const char* f : {"C:\\r\\src\\b\\two.c", "C:\\r\\src\\a\\one.c", "C:\\r\\src\\a\\One.h",
                        "C:\\r\\src\\A.C"})
    touch(f);
  ASSERT_TRUE(SetCurrentDirectoryA("C:\\r"));
  EXPECT_EQ(parse({"src/*/*.c"}), (Names{"src/a/one.c", "src/b/two.c"}));
  // The separator typed in the argument is kept, here a backslash, while the names are lowered.
  EXPECT_EQ(parse({"SRC\\*.C"}), Names{"src\\a.c"});
  // The current directory belongs to the whole process, so it is put back for later tests. The
  // EXPECT checks above do not leave the test, so this runs even when one of them fails.
  ASSERT_TRUE(SetCurrentDirectoryA("C:\\"));
}

TEST_F(FileList, LongPathsAreRefusedNotCut) {
  // c:/l/ + 122 characters = 127: fits. One more does not.
  std::string fits = "C:\\l\\" + std::string(121, 'a') + "1";
  // 5 + 122 + 1 = 128 characters, one too many for a path buffer of 128 with its terminator; the
  // search finds the file but must not list it under a shortened name.
  std::string too_long = "C:\\l\\" + std::string(122, 'a') + "2";
  touch(fits);
  touch(too_long);
  touch("C:\\l\\short");
  // The rest of the search carries on: the short name is still listed after the long one was
  // refused.
  EXPECT_EQ(parse({"c:/l/*"}), (Names{"c:/l/" + std::string(121, 'a') + "1", "c:/l/short"}));
  // An argument that does not fit the path buffers is passed on as it is.
  std::string arg = "c:/l/" + std::string(122, 'a') + "?";
  EXPECT_EQ(parse({arg}), Names{arg});
}

TEST_F(FileList, NamesAgreeingIn126PositionsReportInternalError2) {
  // c:/e/ + 122 characters: two paths of 127 that differ only in the last one.
  std::string stem = std::string(121, 'n');
  // Created in the wrong order on purpose, so the expected a before b comes from the sort
  // comparing the last character.
  touch("C:\\e\\" + stem + "b");
  touch("C:\\e\\" + stem + "a");
  touch("C:\\e\\short");
  std::string err;
  EXPECT_EQ(parse({"c:/e/*"}, nullptr, &err),
            (Names{"c:/e/" + stem + "a", "c:/e/" + stem + "b", "c:/e/short"}));
  // Printed for every comparison of the two, and the sort goes on.
  const std::string line = "internal error 2\n";
  ASSERT_FALSE(err.empty());
  // How often the two names meet depends on the sort, so the number of messages is left open; the
  // text must be whole repeats of the line, and a cut last one would fail the comparison.
  for (size_t at = 0; at < err.size(); at += line.size()) EXPECT_EQ(err.substr(at, line.size()), line);
}

TEST_F(FileList, TextBufferFull) {
  // 3406 names of three characters with their terminators fill 10218 of the
  // 10219 usable characters; the next name does not fit.
  std::vector<std::string> args(3408, "ab");
  std::string err;
  Names names = parse(args, nullptr, &err);
  // The two names that do not fit are dropped and reported once each, which accounts for the two
  // lines below.
  EXPECT_EQ(names.size(), 3406u);
  EXPECT_EQ(err, "add_arg_to_list: argument buffer too small\nadd_arg_to_list: argument buffer too small\n");
  // An empty name still fits in the last usable place.
  args.push_back("");
  // The two surplus "ab" fail again, but the walk goes on to the empty name. It needs just its
  // terminator, 10218 + 1 = 10219, and becomes name number 3407. This also shows that the second
  // parse starts with an empty list.
  names = parse(args, nullptr, &err);
  ASSERT_EQ(names.size(), 3407u);
  EXPECT_EQ(names.back(), "");
}

// Each row moves the fault on by one allocation of a single search, from the entry itself to its
// three strings. The search is then given up and the argument passed on as typed; the capital C in
// the expected name tells this apart from a search result, which would be in lower case.
TEST_F(FileList, SearchMemoryFailures) {
  touch("C:\\m\\f.c");
  struct Case {
    const char* fault;
    std::string err;
  } cases[] = {
      {"HeapAlloc#1=8", "add_search_list: not enough memory (malloc)"},
      {"HeapAlloc#2=8", "add_search_list: not enough memory (strdup1)"},
      {"HeapAlloc#3=8", "add_search_list: not enough memory (strdup2)"},
      {"HeapAlloc#4=8", "add_search_list: not enough memory (strdup3)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    // Must come before the faults are set: otherwise the arrays would be allocated first and the
    // numbers in the table would hit other allocations.
    parse({"prime"});  // the list's own arrays exist already
    nt::test::ScopedFaults faults(c.fault);
    std::string err;
    EXPECT_EQ(parse({"c:/m/*.C"}, nullptr, &err), Names{"c:/m/*.C"});
    EXPECT_EQ(err, c.err);
  }
}

// The list's arrays are allocated once per process, so their failure is
// checked in a fresh process.
void list_memory_failure() {
  // Failing an allocation for the list's arrays loses the argument being added, here "a", with a
  // message but no PR_ bit.
  nt::test::ScopedFaults faults("HeapAlloc#2=8");
  ARGLIST list{-1, nullptr};
  ARGTOKEN table[] = {{L"files", 0, AK_FILE_LIST, sizeof list, &list}, {nullptr, 0, 0, 0, nullptr}};
  Args args({"a", "b"});
  // The exit code carries the verdict to the parent, because a failed EXPECT in the child process
  // would not count there.
  USHORT r = parse_arguments(args.count(), args.argv(), table, 0);
  // The second argument allocates again and gets in.
  std::exit(r == 0 && list.count == 1 && narrow(list.names[0]) == "b" ? 0 : 1);
}

TEST_F(FileList, ListMemoryFailure) {
  // The threadsafe style starts the test program again for the child instead of only forking, so
  // arrays allocated by earlier tests are not inherited. For the same reason nothing in this test
  // may parse a file list before the EXPECT_EXIT.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(list_memory_failure(), testing::ExitedWithCode(0), "add_arg_to_list: not enough memory\n");
}

}  // namespace
