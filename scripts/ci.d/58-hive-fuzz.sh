#!/usr/bin/env bash
# The hive file reader under libFuzzer for about 30 seconds, seeded with a
# hive that ntreg saves and the empty hive that a load of a missing file makes.
set -euo pipefail
cd "$(dirname "$0")/../.."
source scripts/ci.d/fuzz-build.bash
ninja -C "$build" hive_fuzz ntsys ntreg >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/corpus"
export NT_ROOT=$work/machine
"$build/bin/ntsys" init --computer FUZZ >/dev/null
"$build/bin/ntreg" add 'HKLM\SOFTWARE\Seed\Sub' /v Text /d 'seed text' /f >/dev/null
"$build/bin/ntreg" add 'HKLM\SOFTWARE\Seed' /v Number /t REG_DWORD /d 7 /f >/dev/null
"$build/bin/ntreg" save 'HKLM\SOFTWARE\Seed' "$work/corpus/saved.hiv" >/dev/null
"$build/bin/ntreg" load 'HKLM\Empty' "$work/corpus/empty.hiv" >/dev/null
"$build/bin/ntreg" unload 'HKLM\Empty' >/dev/null
"$build/fuzz/hive_fuzz" -max_total_time="${NT_FUZZ_SECONDS:-30}" -max_len=16384 -print_final_stats=1 \
  "$work/corpus" 2>&1 | tail -12
