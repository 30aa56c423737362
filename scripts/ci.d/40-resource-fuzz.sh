#!/usr/bin/env bash
# The resource parsers under libFuzzer (with AddressSanitizer and
# UndefinedBehaviorSanitizer), each for a short bounded time, seeded with
# real inputs: the test program's .res, MSGBANK.dll and the blocks in it.
set -euo pipefail
cd "$(dirname "$0")/../.."
seconds=${NT_FUZZ_SECONDS:-25}
source scripts/ci.d/fuzz-build.bash
fuzzers=(fuzz_res fuzz_pe fuzz_message_table fuzz_string_table fuzz_version fuzz_format_message)

res=platform/resource/tests/resource_test_testres.res
ninja -C "$build" "${fuzzers[@]}" msgbank "$res" >/dev/null

corpus=$(mktemp -d)
trap 'rm -rf "$corpus"' EXIT
for f in "${fuzzers[@]}"; do mkdir -p "$corpus/$f"; done
dll=$build/bin/MSGBANK.dll
cp "$build/$res" "$corpus/fuzz_res/"
cp "$dll" "$corpus/fuzz_pe/"
cp "$build"/msgbank/work/MSG00409.bin "$corpus/fuzz_message_table/"
cp "$build"/platform/resource/tests/testmsg/MSG00409.bin "$corpus/fuzz_message_table/unicode.bin"
# The version resource, carved out of MSGBANK.dll at the address its resource directory gives.
read -r vma offset < <(i686-w64-mingw32-objdump -h "$dll" | awk '$2 == ".rsrc" { print $4, $6 }')
base=$(i686-w64-mingw32-objdump -p "$dll" | awk '/^ImageBase/ { print $2 }')
leaf=$(i686-w64-mingw32-objdump -p "$dll" | grep 'Leaf: Addr' | tail -1)
addr=$(sed -E 's/.*Addr: 0x([0-9a-f]+).*/\1/' <<<"$leaf")
size=$(sed -E 's/.*Size: 0x([0-9a-f]+).*/\1/' <<<"$leaf")
start=$(( 0x$offset + 0x$addr - (0x$vma - 0x$base) ))
dd if="$dll" of="$corpus/fuzz_version/msgbank.ver" bs=1 skip="$start" count=$(( 0x$size )) status=none
printf '\x02\x00h\x00i\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00' \
  >"$corpus/fuzz_string_table/block"
printf '\x00%%\x001\x00!\x00d\x00!\x00 \x00%%\x00n\x00%%\x002\x00!\x00*\x00.\x00*\x00s\x00!\x00' >"$corpus/fuzz_format_message/inserts"

for f in "${fuzzers[@]}"; do
  echo "== $f (${seconds}s)"
  "$build/fuzz/$f" -max_total_time="$seconds" -max_len=65536 -timeout=10 -print_final_stats=0 "$corpus/$f" 2>"$corpus/$f.log" ||
    { tail -50 "$corpus/$f.log"; exit 1; }
  grep -E '^#[0-9]+.*(DONE|pulse)' "$corpus/$f.log" | tail -1 || true
done
