#!/usr/bin/env bash
# The frame driver's receive path under libFuzzer for about 30 seconds.
set -euo pipefail
cd "$(dirname "$0")/../.."
source scripts/ci.d/fuzz-build.bash
ninja -C "$build" pktdelim_fuzz >/dev/null
corpus=$(mktemp -d)
trap 'rm -rf "$corpus"' EXIT
# Seeds: a few frames whole, split and oversize, with MaxFrame 16.
printf '\x10\x00\x05\x03\x00ABC\x01\x03\x02\x00A\x02BC' >"$corpus/split"
printf '\x10\x00\x20\x11\x00OOOOOOOOOOOOOOOOO\x03\x01\x00k' >"$corpus/oversize"
printf '\x04\x00\x03\x00\x00\x01\xf0\x02hi\xf0\x02\x00z\xf1\x02ab' >"$corpus/modes"
"$build/fuzz/pktdelim_fuzz" -max_total_time=30 -max_len=4096 -print_final_stats=1 "$corpus" 2>&1 | tail -12
