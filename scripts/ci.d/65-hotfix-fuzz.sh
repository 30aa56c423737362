#!/usr/bin/env bash
# The FILE= line parser and the image inspection of hotfix under libFuzzer
# for about 30 seconds (the program's own messages are silenced).
set -euo pipefail
cd "$(dirname "$0")/../.."
source scripts/ci.d/fuzz-build.bash
ninja -C "$build" hotfix_image_fuzz >/dev/null
corpus=$(mktemp -d)
trap 'rm -rf "$corpus"' EXIT
# Seeds: FILE= values with qualifiers, and a small image with a kernel marker.
printf '\x00%%SystemRoot%%\\system32\\srv.dll /REQ /ALIAS=x /OLDDATE 12' >"$corpus/line"
printf '\x00 /NEW /NOTREQ name other /ALIAS' >"$corpus/qualifiers"
{
  printf '\x01MZ'
  head -c 58 /dev/zero
  printf '\x40\x00\x00\x00PE\x00\x00\x4c\x01\x01\x00\x01\x02\x03\x04'
  printf 'xx exe\\ntkrnlmp.dbg\x00'
} >"$corpus/image"
"$build/fuzz/hotfix_image_fuzz" -max_total_time=30 -max_len=4096 -close_fd_mask=3 -print_final_stats=1 "$corpus" 2>&1 | tail -12
