#!/usr/bin/env bash
# ntreg's .reg file reader under libFuzzer for about 30 seconds: arbitrary text
# must not crash it, and arbitrary values must read back exactly as written.
set -euo pipefail
cd "$(dirname "$0")/../.."
source scripts/ci.d/fuzz-build.bash
ninja -C "$build" regfile_fuzz >/dev/null
corpus=$(mktemp -d)
trap 'rm -rf "$corpus"' EXIT
printf 'REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\A]\n"s"="x\\\\y"\n@=dword:00000010\n"b"=hex:01,02,\\\n  03\n"m"=hex(7):61,00,00,00,00,00\n"d"=-\n[-HKEY_USERS\\.DEFAULT\\B]\n' >"$corpus/file"
{ printf '\xff\xfe'; printf 'Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\A]\r\n"s"="\xc3\xa4"\r\n"e"=hex(2):25,00,00,00\r\n' | iconv -f UTF-8 -t UTF-16LE; } >"$corpus/file5"
printf '\x03abc\x01\x04h\x00\x00\x00\x02ab\x04\x04\x01\x02\x03\x04' >"$corpus/values"
"$build/fuzz/regfile_fuzz" -max_total_time=30 -max_len=2048 -print_final_stats=1 "$corpus" 2>&1 | tail -12
