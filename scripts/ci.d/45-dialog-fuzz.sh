#!/usr/bin/env bash
# The dialog engine under libFuzzer (with AddressSanitizer and
# UndefinedBehaviorSanitizer), each for a short bounded time: dialog
# templates from untrusted bytes, seeded with the templates of sessdbg and of
# the dialog tests; key and click scripts run against a dialog of every kind
# of control.
set -euo pipefail
cd "$(dirname "$0")/../.."
seconds=${NT_FUZZ_SECONDS:-25}
source scripts/ci.d/fuzz-build.bash
fuzzers=(fuzz_dialog_template fuzz_dialog_script)

ninja -C "$build" "${fuzzers[@]}" >/dev/null

corpus=$(mktemp -d)
trap 'rm -rf "$corpus"' EXIT
for f in "${fuzzers[@]}"; do mkdir -p "$corpus/$f"; done
# Dialog templates out of the .res files: each resource is a header
# (DataSize, HeaderSize, TYPE, ...) followed by its data, DWORD-aligned; type 5 is a dialog.
extract_dialogs() {
  local res=$1 out=$2 at=0 n=0 len size header t1 t2
  len=$(stat -c %s "$res")
  while (( at + 12 <= len )); do
    read -r size header < <(od -An -tu4 -j "$at" -N8 "$res")
    (( header >= 8 )) || break
    read -r t1 t2 < <(od -An -tu2 -j $((at + 8)) -N4 "$res")
    if (( t1 == 65535 && t2 == 5 )); then
      dd if="$res" of="$out/$(basename "$res").$n.dlg" bs=1 skip=$((at + header)) count="$size" status=none
      n=$((n + 1))
    fi
    at=$(( (at + header + size + 3) & ~3 ))
  done
}
ninja -C "$build" sessdbg user_dialog_test >/dev/null
for res in "$build"/sessdbg/*.res "$build"/platform/user/*.res; do
  [ -f "$res" ] && extract_dialogs "$res" "$corpus/fuzz_dialog_template"
done
printf 'tab down tab space type:"AT Z" enter f4 down esc click:11:bravo at:12,4 close' >"$corpus/fuzz_dialog_script/keys"

for f in "${fuzzers[@]}"; do
  echo "== $f (${seconds}s)"
  "$build/fuzz/$f" -max_total_time="$seconds" -max_len=4096 -timeout=10 -print_final_stats=0 "$corpus/$f" 2>"$corpus/$f.log" ||
    { tail -50 "$corpus/$f.log"; exit 1; }
  grep -E '^#[0-9]+.*(DONE|pulse)' "$corpus/$f.log" | tail -1 || true
done
