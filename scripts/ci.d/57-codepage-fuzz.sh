#!/usr/bin/env bash
# The code page conversions under libFuzzer for about 20 seconds: arbitrary
# text, code pages, flags and buffer sizes must not crash them, and every
# character a code page reads must be written back as the same bytes.
set -euo pipefail
cd "$(dirname "$0")/../.."
source scripts/ci.d/fuzz-build.bash
ninja -C "$build" codepage_fuzz >/dev/null
corpus=$(mktemp -d)
trap 'rm -rf "$corpus"' EXIT
printf '\x02\x00\x10caf\xe9 \x80\x81' >"$corpus/1252"
printf '\x12\x00\x10a\x95\x5c\x81\x20\xb6' >"$corpus/932"
printf '\x13\x08\x05\xc3\xa9\xe2\x82\xac\xc0\xaf\xf0\x9f\x98\x80' >"$corpus/utf8"
NT_ROOT="$corpus/no-machine" "$build/fuzz/codepage_fuzz" -max_total_time=20 -max_len=256 -print_final_stats=1 "$corpus" 2>&1 | tail -8
