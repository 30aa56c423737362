#!/usr/bin/env bash
# WCHAR is a 16-bit wchar_t here (-fshort-wchar), but the C and C++ libraries
# were built for a 32-bit one: their wchar_t strings, string views and wcs*
# functions read and write the wrong width. Such uses must not appear.
set -euo pipefail
cd "$(dirname "$0")/../.."
pattern='std::wstring|std::wstring_view|basic_string<(wchar_t|WCHAR|Char)>|basic_string_view<(wchar_t|WCHAR)>|char_traits<wchar_t>|\bwcs(len|cpy|ncpy|cat|cmp|ncmp|icmp|chr|rchr|str|tol|toul|dup)\(|\b(sw|fw|w)printf\(|\bwcout\b|\bwcerr\b'
if grep -rnE "$pattern" --include='*.c' --include='*.cpp' --include='*.h' \
     platform tools hotfix umswitch sessdbg pktdelim msgbank bench 2>/dev/null; then
  echo "wide-string check: the lines above use the C/C++ library's wchar_t code; use char16_t (std::u16string) instead." >&2
  exit 1
fi
echo "wide-string check: clean"
