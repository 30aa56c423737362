/*
 * Matches a name against a Win32 pattern in two steps: the pattern is rewritten with private
 * expression characters, then compared recursively with the upper-cased name. Results are
 * remembered per pair of positions, so several stars do not repeat the same work.
 */
#include "file/wildcard.h"

#include <string>
#include <vector>

#include "core/text.h"

namespace nt::file {
namespace {

// The file system's expression characters.
constexpr char16_t kDosStar = u'<';  // any characters up to the name's last dot
constexpr char16_t kDosQm = u'>';    // one character, or none at a dot or the end
constexpr char16_t kDosDot = u'"';   // a dot, or nothing at the end

std::u16string translate(std::string_view pattern) {
  std::u16string p = to_utf16(pattern);
  if (p == u"*.*") return u"*";
  std::u16string out;
  for (size_t i = 0; i < p.size(); ++i) {
    char16_t c = p[i];
    if (c == u'.') {
      // The '*' already written turns into '<' and the dot is dropped. "a*." becomes "A<", which
      // matches "ab" but not "a.b", where '<' stops at the dot.
      if (i >= 1 && i + 1 == p.size() && p[i - 1] == u'*') out.back() = kDosStar;
      else if (i + 1 < p.size() && (p[i + 1] == u'?' || p[i + 1] == u'*')) out.push_back(kDosDot);
      else out.push_back(u'.');
    } else if (c == u'?') {
      out.push_back(kDosQm);
    } else {
      out.push_back(upper16(c));
    }
  }
  return out;
}

// Holds references, so both strings must outlive it. A memo cell is -1 until its pair of positions
// has been computed, then 0 or 1; the extra row and column stand for the ends.
class Matcher {
 public:
  Matcher(const std::u16string& expr, const std::u16string& name)
      : e_(expr), n_(name), memo_((expr.size() + 1) * (name.size() + 1), -1) {
    last_dot_ = n_.find_last_of(u'.');
  }

  bool match(size_t pi, size_t ni) {
    signed char& m = memo_[pi * (n_.size() + 1) + ni];
    if (m < 0) m = compute(pi, ni) ? 1 : 0;
    return m == 1;
  }

 private:
  bool compute(size_t pi, size_t ni) {
    size_t N = n_.size();
    if (pi == e_.size()) return ni == N;
    char16_t c = e_[pi];
    switch (c) {
      case u'*':
        return match(pi + 1, ni) || (ni < N && match(pi, ni + 1));
      case kDosStar: {
        // Once past the last dot, or without one, '<' may run to the end of the name.
        size_t limit = (last_dot_ != std::u16string::npos && last_dot_ >= ni) ? last_dot_ : N;
        for (size_t k = ni; k <= limit; ++k)
          if (match(pi + 1, k)) return true;
        return false;
      }
      case kDosQm:
        if (ni < N && n_[ni] != u'.') return match(pi + 1, ni + 1);
        // Consumes nothing at a dot, so "a?.b" matches "a.b".
        return match(pi + 1, ni);
      case kDosDot:
        if (ni < N && n_[ni] == u'.') return match(pi + 1, ni + 1);
        return ni == N && match(pi + 1, ni);
      default:
        return ni < N && n_[ni] == c && match(pi + 1, ni + 1);
    }
  }

  const std::u16string& e_;
  const std::u16string& n_;
  std::vector<signed char> memo_;
  size_t last_dot_;
};

}  // namespace

bool has_wildcards(std::string_view pattern) { return pattern.find_first_of("*?") != std::string_view::npos; }

bool wildcard_match(std::string_view pattern, std::string_view name) {
  std::u16string expr = translate(pattern);
  std::u16string n = to_utf16(name);
  for (char16_t& c : n) c = upper16(c);
  return Matcher(expr, n).match(0, 0);
}

}  // namespace nt::file
