#include "resource/message_format.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/ansi_args.h"
#include "core/text.h"
#include "nt/module.h"
#include "winerror.h"

namespace nt::resource {
namespace {

constexpr int kMaxInserts = 99;
// The clamp is applied after each digit, so the running product cannot overflow: 99999 goes 9, 99,
// 999, 4096, 4096.
constexpr long kMaxFieldWidth = 4096;  // keeps a hostile width from allocating without bound

// One parsed printf form. A width or precision of -1 means none was given; starred ones are filled
// in by format_insert, when the arguments are known.
struct Conversion {
  std::string flags;
  long width = -1;
  bool width_star = false;
  long precision = -1;
  bool precision_star = false;
  int bits = 32;       // integer size
  int char_size = 0;   // 1 narrow, 2 wide, 0 the caller's
  char conversion = 's';
};

// Parses the text between the two ! marks, in printf order: flags, width, precision, size prefix,
// letter. The whole text must be used up, so an empty form fails too.
bool parse_conversion(std::u16string_view s, Conversion& conv) {
  size_t i = 0;
  // strchr also matches the set's own terminator, hence the test for 0. The 0x80 limit stops a
  // wide character from being cut to an ASCII one, as 0x0164 would become 'd'.
  auto one_of = [](char16_t c, const char* set) { return c != 0 && c < 0x80 && std::strchr(set, static_cast<char>(c)); };
  while (i < s.size() && one_of(s[i], "-+ 0#")) conv.flags.push_back(static_cast<char>(s[i++]));
  if (i < s.size() && s[i] == u'*') {
    conv.width_star = true;
    ++i;
  } else {
    while (i < s.size() && s[i] >= u'0' && s[i] <= u'9') conv.width = std::min((std::max(conv.width, 0L)) * 10 + (s[i++] - u'0'), kMaxFieldWidth);
  }
  if (i < s.size() && s[i] == u'.') {
    ++i;
    // A dot without digits means precision 0, not a missing precision.
    conv.precision = 0;
    if (i < s.size() && s[i] == u'*') {
      conv.precision_star = true;
      ++i;
    } else {
      while (i < s.size() && s[i] >= u'0' && s[i] <= u'9') conv.precision = std::min(conv.precision * 10 + (s[i++] - u'0'), kMaxFieldWidth);
    }
  }
  std::u16string_view rest = s.substr(i);
  auto take = [&](std::u16string_view prefix) {
    if (rest.substr(0, prefix.size()) != prefix) return false;
    rest.remove_prefix(prefix.size());
    return true;
  };
  if (take(u"I64") || take(u"ll")) conv.bits = 64;
  else if (take(u"I32")) conv.bits = 32;
  else if (take(u"I")) conv.bits = 64;
  else if (take(u"hh")) { conv.bits = 8; conv.char_size = 1; }
  else if (take(u"h")) { conv.bits = 16; conv.char_size = 1; }
  else if (take(u"l") || take(u"w")) { conv.bits = 32; conv.char_size = 2; }
  if (rest.size() != 1 || !one_of(rest[0], "diuxXocCsSp")) return false;
  conv.conversion = static_cast<char>(rest[0]);
  return true;
}

struct Insert {
  int index = 0;
  int first_slot = 0;  // the first argument slot it reads (0-based)
  int width_slot = -1;  // a repeated insert's width, read apart from the rest
  Conversion conv;
  size_t begin = 0, end = 0;  // the insert's text in the source, for IGNORE_INSERTS
};

bool has_star(const Insert& in) { return in.conv.width_star || in.conv.precision_star; }

// The slots an insert reads: width and precision from the stars, then the value.
int slots(const Insert& in) { return 1 + (in.conv.width_star ? 1 : 0) + (in.conv.precision_star ? 1 : 0); }

// Fills with spaces only, on the right for the '-' flag and else on the left; longer text is never
// cut.
std::u16string pad(std::u16string text, const Conversion& conv) {
  if (conv.width > 0 && text.size() < static_cast<size_t>(conv.width)) {
    size_t fill = static_cast<size_t>(conv.width) - text.size();
    if (conv.flags.find('-') != std::string::npos) text.append(fill, u' ');
    else text.insert(0, fill, u' ');
  }
  return text;
}

std::u16string format_insert(const Conversion& spec_in, const ULONG_PTR* slot, bool wide_caller) {
  Conversion conv = spec_in;
  int k = 0;
  if (conv.width_star) {
    long w = static_cast<long>(static_cast<int>(slot[k++]));
    if (w < 0) {
      conv.flags.push_back('-');
      w = -w;
    }
    conv.width = std::min(w, kMaxFieldWidth);
  }
  if (conv.precision_star) {
    long p = static_cast<long>(static_cast<int>(slot[k++]));
    conv.precision = p < 0 ? -1 : std::min(p, kMaxFieldWidth);
  }
  ULONG_PTR value = slot[k];
  char c = conv.conversion;
  bool upper = c == 'C' || c == 'S';
  bool wide = conv.char_size == 2 || (conv.char_size == 0 && (wide_caller != upper));
  if (c == 's' || c == 'S') {
    std::u16string text;
    if (value == 0) {
      text = u"(null)";
    } else if (wide) {
      text = std::u16string(wide_view(reinterpret_cast<LPCWSTR>(value)));
    } else {
      text = ansi::to_wide(reinterpret_cast<const char*>(value));
    }
    if (conv.precision >= 0 && text.size() > static_cast<size_t>(conv.precision)) text.resize(static_cast<size_t>(conv.precision));
    return pad(std::move(text), conv);
  }
  if (c == 'c' || c == 'C') {
    std::u16string text;
    if (wide) text.push_back(static_cast<char16_t>(value & 0xFFFF));
    else text = ansi::to_wide(std::string(1, static_cast<char>(value & 0xFF)));
    return pad(std::move(text), conv);
  }
  std::string format = "%" + conv.flags;
  if (conv.width >= 0) format += std::to_string(conv.width);
  if (conv.precision >= 0) format += "." + std::to_string(conv.precision);
  unsigned long long number = value;
  if (c == 'p') {
    format = "%0" + std::to_string(sizeof(void*) * 2) + "llX";
  } else {
    format += "ll";
    format.push_back(c);
    if (conv.bits < 64) number &= (1ull << conv.bits) - 1;
    if ((c == 'd' || c == 'i') && conv.bits < 64 && (number >> (conv.bits - 1)) & 1) number |= ~((1ull << conv.bits) - 1);
  }
  char buffer[kMaxFieldWidth * 2 + 64];
  int n = std::snprintf(buffer, sizeof buffer, format.c_str(), number);
  if (n < 0) return {};
  return to_utf16(std::string_view(buffer, std::min<size_t>(static_cast<size_t>(n), sizeof buffer - 1)));
}

// Cuts lines as Windows does under a width: when a line reaches `width`
// characters it ends at its last blank (which goes), or, holding none, right
// there, cutting a word longer than the width.
std::u16string wrap(const std::u16string& text, size_t width) {
  std::u16string out;
  size_t start = 0;
  while (start <= text.size()) {
    size_t eol = text.find(u"\r\n", start);
    std::u16string_view line(text.data() + start, (eol == std::u16string::npos ? text.size() : eol) - start);
    std::u16string current;
    for (char16_t c : line) {
      current.push_back(c);
      if (current.size() < width) continue;
      size_t blank = current.rfind(u' ');
      if (blank == std::u16string::npos) {
        out += current + u"\r\n";
        current.clear();
      } else {
        out += current.substr(0, blank) + u"\r\n";
        current.erase(0, blank + 1);
      }
    }
    out += current;
    if (eol == std::u16string::npos) break;
    out += u"\r\n";
    start = eol + 2;
  }
  return out;
}

}  // namespace

DWORD expand_message(std::u16string_view text, DWORD flags, const InsertSource& args, std::u16string& out) {
  const bool ignore = (flags & FORMAT_MESSAGE_IGNORE_INSERTS) != 0;
  const DWORD width = flags & FORMAT_MESSAGE_MAX_WIDTH_MASK;
  // Pass 1: the pieces of the text and the inserts it uses.
  struct Piece {
    std::u16string literal;
    bool is_insert = false;
    Insert insert;
  };
  std::vector<Piece> pieces;
  auto literal = [&](std::u16string_view s) {
    if (pieces.empty() || pieces.back().is_insert) pieces.emplace_back();
    pieces.back().literal.append(s);
  };
  int needed = 0;
  // Where an insert reads. The first use of a number reads from the
  // number's own argument on (width, precision, then the value). A later use
  // of a number with asterisks takes its width from the number's own
  // argument again, and its precision and value from the arguments after the
  // last one any insert read so far: "%1!*.*s! %4 %1!*s!" prints the string
  // at argument 5. With a va_list, an insert with asterisks numbers one
  // argument fewer than it reads: the numbers above it name the arguments
  // one further on.
  bool used[kMaxInserts + 1] = {};
  std::vector<int> list_star_numbers;  // va_list: the numbers of first-use inserts with asterisks
  const bool from_list = args.array == nullptr;
  for (size_t i = 0; i < text.size();) {
    char16_t c = text[i];
    if (c != u'%') {
      if (c == u'\r' || c == u'\n') {
        // Line ends of the message text become spaces under a width rule;
        // otherwise each (CR LF, a bare CR, a bare LF) is written as CR LF.
        i += (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ? 2 : 1;
        literal(width ? u" " : u"\r\n");
        continue;
      }
      literal(text.substr(i, 1));
      ++i;
      continue;
    }
    size_t start = i++;
    if (i >= text.size()) return ERROR_INVALID_PARAMETER;  // a lone % ends the text
    char16_t e = text[i++];
    if (e == u'0') break;  // ends the message, without a line end
    if (e >= u'1' && e <= u'9') {
      Insert in;
      in.index = e - u'0';
      if (i < text.size() && text[i] >= u'0' && text[i] <= u'9') in.index = in.index * 10 + (text[i++] - u'0');
      if (i < text.size() && text[i] == u'!') {
        size_t close = text.find(u'!', i + 1);
        if (close == std::u16string_view::npos) return ERROR_INVALID_PARAMETER;
        if (!ignore && !parse_conversion(text.substr(i + 1, close - i - 1), in.conv)) return ERROR_INVALID_PARAMETER;
        i = close + 1;
      }
      in.begin = start;
      in.end = i;
      if (ignore) {
        literal(text.substr(start, i - start));
        continue;
      }
      in.first_slot = in.index - 1;
      if (from_list)
        in.first_slot += static_cast<int>(
            std::count_if(list_star_numbers.begin(), list_star_numbers.end(), [&](int n) { return n < in.index; }));
      if (has_star(in)) {
        if (used[in.index]) {
          if (in.conv.width_star) in.width_slot = in.first_slot;
          in.first_slot = needed;
        } else if (from_list) {
          list_star_numbers.push_back(in.index);
        }
      }
      used[in.index] = true;
      needed = std::max(needed, in.first_slot + slots(in) - (in.width_slot >= 0 ? 1 : 0));
      Piece p;
      p.is_insert = true;
      p.insert = in;
      pieces.push_back(std::move(p));
      continue;
    }
    switch (e) {
      case u'n': literal(u"\r\n"); break;
      case u'r': literal(u"\r"); break;
      case u't': literal(u"\t"); break;
      case u'%':
      case u'.':
      case u'!':
        // Escapes of the insert language: with inserts ignored they stay as written.
        literal(ignore ? text.substr(i - 2, 2) : text.substr(i - 1, 1));
        break;
      default: literal(text.substr(i - 1, 1)); break;  // %% %. %! %space and any other character stand for themselves
    }
  }
  // Pass 2: the argument slots, then the text.
  std::vector<ULONG_PTR> slot;
  if (needed > 0) {
    if (needed > kMaxInserts + 2 || (!args.array && !args.list)) return ERROR_INVALID_PARAMETER;
    slot.resize(static_cast<size_t>(needed));
    if (args.array) {
      std::copy(args.array, args.array + needed, slot.begin());
    } else {
      for (int k = 0; k < needed; ++k) slot[static_cast<size_t>(k)] = va_arg(*args.list, ULONG_PTR);
    }
  }
  std::u16string result;
  for (const Piece& p : pieces) {
    if (!p.is_insert) result += p.literal;
    else if (p.insert.width_slot < 0)
      result += format_insert(p.insert.conv, slot.data() + p.insert.first_slot, args.wide_caller);
    else {
      const ULONG_PTR* rest = slot.data() + p.insert.first_slot;
      ULONG_PTR gathered[3] = {slot[static_cast<size_t>(p.insert.width_slot)], rest[0],
                               p.insert.conv.precision_star ? rest[1] : 0};
      result += format_insert(p.insert.conv, gathered, args.wide_caller);
    }
  }
  if (width && width != FORMAT_MESSAGE_MAX_WIDTH_MASK) result = wrap(result, width);
  out = std::move(result);
  return 0;
}

}  // namespace nt::resource
