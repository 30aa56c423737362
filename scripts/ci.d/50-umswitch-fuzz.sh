#!/usr/bin/env bash
# umswitch's command-line parser under libFuzzer (with AddressSanitizer and
# UndefinedBehaviorSanitizer): parse_arguments with a fixed table of every
# kind, and match_name, about 20 seconds each.
set -euo pipefail
cd "$(dirname "$0")/../.."
seconds=${NT_FUZZ_SECONDS:-20}
source scripts/ci.d/fuzz-build.bash
ninja -C "$build" umswitch_parse_fuzz umswitch_match_fuzz >/dev/null

corpus=$(mktemp -d)
trap 'rm -rf "$corpus"' EXIT
mkdir -p "$corpus/parse" "$corpus/match"
u16() { printf '%s' "$1" | iconv -f UTF-8 -t UTF-16LE; }
nul() { printf '\0\0'; }
# parse: two bytes of options, then arguments in UTF-16LE, each ended by a 0 unit.
{ printf '\0\0'; u16 "/str:abc"; nul; u16 "-L"; nul; u16 "-5"; nul; u16 "first"; nul; u16 "rest"; nul; u16 "/q"; } \
  >"$corpus/parse/options"
{ printf '\1\0'; u16 "/x"; nul; u16 "/X32:0xffff"; nul; u16 "/p:\\dir"; nul; u16 "/s:on"; nul; u16 "/s"; } \
  >"$corpus/parse/continue"
# match: one byte with the pattern's length in units, then pattern and name.
{ printf '\6'; u16 "*[!x]y"; u16 "my long file.txt"; } >"$corpus/match/negated"
{ printf '\11'; u16 "[a-c]?*.t*"; u16 "b1 two.txt"; } >"$corpus/match/class"

for f in parse match; do
  echo "== umswitch_${f}_fuzz (${seconds}s)"
  "$build/fuzz/umswitch_${f}_fuzz" -max_total_time="$seconds" -max_len=4096 -timeout=10 -print_final_stats=0 \
    "$corpus/$f" 2>"$corpus/$f.log" || { tail -50 "$corpus/$f.log"; exit 1; }
  grep -E '^#[0-9]+.*(DONE|pulse)' "$corpus/$f.log" | tail -1 || true
done
