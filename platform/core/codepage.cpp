// The conversions between 8-bit text of a code page and UTF-16/UTF-8, over the
// generated tables (codepage_tables.cpp), and the machine's code pages.
#include "core/codepage.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <optional>

#include "core/codepage_tables.h"
#include "core/text.h"

namespace nt::cp {
namespace {

using tables::CodePage;
using tables::Pair;

constexpr char16_t kDbcsDefault = 0x30FB;  // what 932 reads for a broken double-byte character

bool ascii(std::string_view s) {
  size_t i = 0;
  for (; i + 8 <= s.size(); i += 8) {
    uint64_t word;
    std::memcpy(&word, s.data() + i, 8);
    if (word & 0x8080808080808080ull) return false;
  }
  for (; i < s.size(); ++i)
    if (static_cast<unsigned char>(s[i]) >= 0x80) return false;
  return true;
}

void append_utf8(std::string& out, char16_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

// The next code point of UTF-8 text at `i` (moved past it). A sequence that
// is cut short or broken, an overlong form or a surrogate is U+FFFD, in
// place of its longest valid beginning (at least one byte), as Unicode
// recommends and Windows does.
char32_t next_utf8(std::string_view s, size_t& i) {
  unsigned char c = static_cast<unsigned char>(s[i++]);
  if (c < 0x80) return c;
  size_t len = c >= 0xF5 ? 0 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 ? 2 : 0;
  if (!len) return 0xFFFD;
  // The second byte's range rules out overlong forms, surrogates and code
  // points beyond U+10FFFF.
  unsigned char lo = 0x80, hi = 0xBF;
  if (c == 0xE0) lo = 0xA0;
  else if (c == 0xED) hi = 0x9F;
  else if (c == 0xF0) lo = 0x90;
  else if (c == 0xF4) hi = 0x8F;
  char32_t cp = c & (0x7F >> len);
  for (size_t k = 1; k < len; ++k) {
    if (i >= s.size()) return 0xFFFD;
    unsigned char cc = static_cast<unsigned char>(s[i]);
    if (cc < (k == 1 ? lo : 0x80) || cc > (k == 1 ? hi : 0xBF)) return 0xFFFD;
    cp = (cp << 6) | (cc & 0x3F);
    ++i;
  }
  return cp;
}

bool ascii(std::u16string_view s) {
  for (char16_t c : s)
    if (c >= 0x80) return false;
  return true;
}

const Pair* find_pair(tables::Span<Pair> pairs, char16_t c) {
  const Pair* p = std::lower_bound(pairs.begin(), pairs.end(), c,
                                   [](const Pair& x, char16_t v) { return x.wide < v; });
  return p != pairs.end() && p->wide == c ? p : nullptr;
}

// The machine's code pages, for the machine root they were read from.
struct Machine {
  std::mutex lock;
  std::atomic<unsigned> generation{1};  // changes when the reader does
  std::string root;
  bool known = false;
  UINT acp = 1252, oemcp = 437;
};
Machine& machine_pages() {
  static Machine m;
  return m;
}
ValueReader& reader() {
  static ValueReader r = nullptr;
  return r;
}

UINT parse_page(const std::optional<std::string>& text, UINT fallback) {
  if (!text || text->empty() || text->size() > 5) return fallback;
  UINT n = 0;
  for (char c : *text) {
    if (c < '0' || c > '9') return fallback;
    n = n * 10 + static_cast<UINT>(c - '0');
  }
  return find(n) || n == CP_UTF8 ? n : fallback;
}

struct Pages {
  UINT acp = 1252, oemcp = 437;
};

// What names the machine: the variables nt::machine::root() reads, into
// `key` (reused, so that a call allocates nothing).
void machine_key(std::string& key) {
  key.clear();
  for (const char* name : {"NT_ROOT", "XDG_DATA_HOME", "HOME"}) {
    const char* v = std::getenv(name);
    key += v ? v : "";
    key.push_back('\n');
    if (v && *v && name == std::string_view("NT_ROOT")) break;  // the others do not count then
  }
}

// Read on first use and again only when the process turns to another machine
// (NT_ROOT changed): programs that convert no text never read them. Each
// thread keeps what it last saw, so a call costs no lock.
Pages current() {
  static thread_local bool reading = false;  // the reader may convert text itself
  if (reading) return {};
  static thread_local std::string seen_key;
  static thread_local Pages seen;
  static thread_local unsigned seen_generation = 0;
  static thread_local std::string key;
  Machine& m = machine_pages();
  machine_key(key);
  if (key == seen_key && seen_generation == m.generation.load(std::memory_order_acquire)) return seen;
  std::lock_guard<std::mutex> guard(m.lock);
  if (!m.known || m.root != key) {
    reading = true;
    ValueReader read = reader();
    m.acp = read ? parse_page(read("ACP"), 1252) : 1252;
    m.oemcp = read ? parse_page(read("OEMCP"), 437) : 437;
    m.root = key;
    m.known = true;
    reading = false;
  }
  seen_key = key;
  seen = {m.acp, m.oemcp};
  seen_generation = m.generation.load(std::memory_order_acquire);
  return seen;
}

// ---- Reading ------------------------------------------------------------------

bool invalid_byte(const CodePage& cp, unsigned char b) { return (cp.invalid[b / 32] >> (b % 32)) & 1; }

void decompose(char16_t c, std::u16string& out) {
  auto all = tables::composites();
  const tables::Composite* p = std::lower_bound(
      all.begin(), all.end(), c, [](const tables::Composite& x, char16_t v) { return x.composed < v; });
  if (p != all.end() && p->composed == c) {
    decompose(p->base, out);
    out.push_back(p->mark);
  } else {
    out.push_back(c);
  }
}

// False when a byte or sequence is no character of the code page.
bool decode_table(const CodePage& cp, std::string_view in, bool composite, std::u16string& out) {
  bool valid = true;
  for (size_t i = 0; i < in.size(); ++i) {
    unsigned char b = static_cast<unsigned char>(in[i]);
    char16_t c;
    if (cp.row && cp.row[b] != 0xFF) {
      char16_t t = i + 1 < in.size() ? cp.trail[cp.row[b]][static_cast<unsigned char>(in[i + 1])] : 0;
      ++i;  // the trail byte goes with its lead byte, valid or not
      if (t) {
        c = t;
      } else {
        c = kDbcsDefault;
        valid = false;
      }
    } else {
      c = cp.wide[b];
      if (invalid_byte(cp, b)) valid = false;
    }
    if (composite && c >= 0xC0) decompose(c, out);
    else out.push_back(c);
  }
  return valid;
}

// Strict UTF-8: overlong forms, surrogates and bytes that start no sequence
// are no characters; each becomes U+FFFD.
bool decode_utf8(std::string_view in, std::u16string& out) {
  bool valid = true;
  out.reserve(in.size());
  for (size_t i = 0; i < in.size();) {
    size_t at = i;
    char32_t c = next_utf8(in, i);
    if (c == 0xFFFD && in.substr(at, i - at) != "\xEF\xBF\xBD") valid = false;
    if (c >= 0x10000) {
      out.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(c));
    }
  }
  return valid;
}

// ---- Writing ------------------------------------------------------------------

// The combining marks the composite tables use: diacritics, Hebrew and
// Arabic points, the kana voicing marks.
bool is_mark(char16_t c) {
  return (c >= 0x0300 && c <= 0x036F) || (c >= 0x0591 && c <= 0x05C7) || (c >= 0x064B && c <= 0x0655) ||
         (c >= 0x20D0 && c <= 0x20FF) || c == 0x3099 || c == 0x309A;
}

std::optional<char16_t> compose(char16_t base, char16_t mark) {
  for (const tables::Composite& c : tables::composites())
    if (c.base == base && c.mark == mark) return c.composed;
  return std::nullopt;
}

void put(std::string& out, uint16_t bytes) {
  if (bytes > 0xFF) out.push_back(static_cast<char>(bytes >> 8));
  out.push_back(static_cast<char>(bytes & 0xFF));
}

void encode_table(const CodePage& cp, std::u16string_view in, DWORD flags, std::string_view default_char,
                  std::string& out, bool& used_default, bool& lossy) {
  bool best_fit = !(flags & WC_NO_BEST_FIT_CHARS);
  for (size_t i = 0; i < in.size(); ++i) {
    char16_t c = in[i];
    if (c < 0x80 && !(flags & WC_COMPOSITECHECK)) {
      out.push_back(static_cast<char>(c));
      continue;
    }
    if ((flags & WC_COMPOSITECHECK) && i + 1 < in.size() && is_mark(in[i + 1])) {
      std::optional<char16_t> whole = compose(c, in[i + 1]);
      if (whole && find_pair(cp.bytes, *whole)) {
        put(out, find_pair(cp.bytes, *whole)->bytes);
        ++i;
        continue;
      }
      if (flags & WC_DEFAULTCHAR) {
        out += default_char;
        used_default = lossy = true;
        ++i;
        continue;
      }
      if (flags & WC_DISCARDNS) {
        // The base is written below; its mark is dropped.
        lossy = true;
        const Pair* p = find_pair(cp.bytes, c);
        if (p) put(out, p->bytes);
        else {
          out += default_char;
          used_default = true;
        }
        ++i;
        continue;
      }
    }
    if (const Pair* p = find_pair(cp.bytes, c)) {
      put(out, p->bytes);
    } else if (const Pair* f = best_fit ? find_pair(cp.best_fit, c) : nullptr) {
      put(out, f->bytes);
      lossy = true;
    } else {
      out += default_char;
      used_default = lossy = true;
    }
  }
}

}  // namespace

// ---- The machine ----------------------------------------------------------------

void set_value_reader(ValueReader read) {
  std::lock_guard<std::mutex> guard(machine_pages().lock);
  reader() = read;
  machine_pages().known = false;
  machine_pages().generation.fetch_add(1, std::memory_order_release);
}

UINT ansi() { return current().acp; }
UINT oem() { return current().oemcp; }

UINT resolve(UINT code_page) {
  switch (code_page) {
    case CP_ACP:
    case CP_THREAD_ACP:
      return ansi();
    case CP_OEMCP:
      return oem();
    case CP_MACCP:
      return 10000;
    default:
      return code_page;
  }
}

// ---- Code pages -------------------------------------------------------------------

const tables::CodePage* find(UINT code_page) {
  for (const CodePage& cp : tables::code_pages())
    if (cp.id == code_page) return &cp;
  return nullptr;
}

bool known(UINT code_page) {
  UINT id = resolve(code_page);
  return id == CP_UTF8 || find(id) != nullptr;
}

bool is_lead_byte(UINT code_page, BYTE b) {
  const CodePage* cp = find(resolve(code_page));
  return cp && cp->row && cp->row[b] != 0xFF;
}

bool decode(UINT code_page, DWORD flags, std::string_view in, std::u16string& out) {
  out.clear();
  UINT id = resolve(code_page);
  if (id == CP_UTF8) return decode_utf8(in, out);
  const CodePage* cp = find(id);
  if (!cp) {
    out = to_utf16(in);
    return false;
  }
  out.reserve(in.size());
  return decode_table(*cp, in, (flags & MB_COMPOSITE) != 0, out);
}

bool encode(UINT code_page, DWORD flags, std::u16string_view in, const char* default_char, std::string& out,
            bool* used_default) {
  out.clear();
  bool used = false, lossy = false;
  UINT id = resolve(code_page);
  if (id == CP_UTF8) {
    out = to_utf8(in);
    // Unpaired surrogates became U+FFFD.
    for (size_t i = 0; i < in.size(); ++i) {
      char16_t c = in[i];
      if (c >= 0xD800 && c < 0xDC00 && i + 1 < in.size() && in[i + 1] >= 0xDC00 && in[i + 1] < 0xE000) ++i;
      else if (c >= 0xD800 && c < 0xE000) lossy = true;
    }
    if (used_default) *used_default = false;
    return !lossy;
  }
  const CodePage* cp = find(id);
  if (!cp) {
    out = to_utf8(in);
    if (used_default) *used_default = false;
    return false;
  }
  std::string def = "?";
  if (default_char && *default_char) {
    def.assign(1, *default_char);
    if (cp->row && cp->row[static_cast<unsigned char>(*default_char)] != 0xFF && default_char[1])
      def.push_back(default_char[1]);
  }
  out.reserve(in.size());
  encode_table(*cp, in, flags, def, out, used, lossy);
  if (used_default) *used_default = used;
  return !lossy;
}

char16_t upper(char16_t c) {
  if (c < 0x80) return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 32) : c;
  const Pair* p = find_pair(tables::upper_case(), c);
  return p ? static_cast<char16_t>(p->bytes) : c;
}

char16_t lower(char16_t c) {
  if (c < 0x80) return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c;
  const Pair* p = find_pair(tables::lower_case(), c);
  return p ? static_cast<char16_t>(p->bytes) : c;
}

// ---- Between the 8-bit boundary and the inner text ---------------------------------

std::string to_inner(std::string_view bytes, UINT code_page) {
  if (ascii(bytes)) return std::string(bytes);
  UINT id = resolve(code_page);
  if (id == CP_UTF8) return std::string(bytes);
  const CodePage* cp = find(id);
  if (!cp || cp->row) return to_utf8(to_wide(bytes, id));
  // A single-byte code page: straight to UTF-8.
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 2);
  for (size_t i = 0; i < bytes.size();) {
    size_t run = i;
    while (run < bytes.size() && static_cast<unsigned char>(bytes[run]) < 0x80) ++run;
    out.append(bytes.data() + i, run - i);
    if (run == bytes.size()) break;
    append_utf8(out, cp->wide[static_cast<unsigned char>(bytes[run])]);
    i = run + 1;
  }
  return out;
}

std::string from_inner(std::string_view utf8, UINT code_page, bool* lossy) {
  if (lossy) *lossy = false;
  if (ascii(utf8)) return std::string(utf8);
  UINT id = resolve(code_page);
  if (id == CP_UTF8) return std::string(utf8);
  const CodePage* cp = find(id);
  if (!cp || cp->row) return from_wide(to_utf16(utf8), id, lossy);
  // A single-byte code page: straight from UTF-8, as WideCharToMultiByte
  // without flags writes it (best fit, then '?').
  std::string out;
  out.reserve(utf8.size());
  bool lost = false;
  for (size_t i = 0; i < utf8.size();) {
    size_t run = i;
    while (run < utf8.size() && static_cast<unsigned char>(utf8[run]) < 0x80) ++run;
    if (run > i) {
      out.append(utf8.data() + i, run - i);
      i = run;
      continue;
    }
    char32_t c = next_utf8(utf8, i);
    if (c > 0xFFFF) {
      out += "??";  // a surrogate pair: two units neither of which it has
      lost = true;
      continue;
    }
    if (const Pair* p = find_pair(cp->bytes, static_cast<char16_t>(c))) {
      out.push_back(static_cast<char>(p->bytes));
      continue;
    }
    const Pair* f = find_pair(cp->best_fit, static_cast<char16_t>(c));
    out.push_back(f ? static_cast<char>(f->bytes) : '?');
    lost = true;
  }
  if (lossy) *lossy = lost;
  return out;
}

std::u16string to_wide(std::string_view bytes, UINT code_page) {
  if (ascii(bytes)) return std::u16string(bytes.begin(), bytes.end());
  std::u16string out;
  decode(code_page, 0, bytes, out);
  return out;
}

std::string from_wide(std::u16string_view wide, UINT code_page, bool* lossy) {
  if (ascii(wide)) {
    if (lossy) *lossy = false;
    return std::string(wide.begin(), wide.end());
  }
  std::string out;
  bool ok = encode(code_page, 0, wide, nullptr, out, nullptr);
  if (lossy) *lossy = !ok;
  return out;
}

}  // namespace nt::cp
