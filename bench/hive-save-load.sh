#!/usr/bin/env bash
# Benchmark of hive files with 10,000 keys (two values each) against the
# hive library's own tool on the same content, in the same run:
#   save:   `ntreg save` (store -> hive file) against `hivexregedit --merge`
#           of the same keys as a .reg file into an empty hive (text -> file)
#   load:   `ntreg load` (file -> store) against `hivexregedit --export` of
#           the same file (file -> text)
#   unload: `ntreg unload` (store -> file again), shown against the save
# Prints the best of RUNS runs and the ratios (ours / theirs).
#   bench/hive-save-load.sh [BUILD_DIR]   (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-${NT_BUILD:-build}}
bin=$PWD/$build/bin
runs=${RUNS:-3}
keys=${KEYS:-10000}
for tool in ntsys ntreg; do
  [ -x "$bin/$tool" ] || { echo "missing $bin/$tool: build first" >&2; exit 1; }
done
command -v hivexregedit >/dev/null || { echo "hivexregedit (Debian libwin-hivex-perl) is missing" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
now() { date +%s.%N; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
best() { sort -g | head -1; }
export NT_ROOT=$work/BENCH NT_NETWORK=$work
"$bin/ntsys" init --computer BENCH >/dev/null

# The keys: 100 groups of 100, each key with a string and a number.
{
  printf 'Windows Registry Editor Version 5.00\r\n\r\n'
  for ((g = 0; g < keys / 100; g++)); do
    printf '[HKEY_LOCAL_MACHINE\\SOFTWARE\\Bench\\Group%d]\r\n\r\n' "$g"
    for ((k = 0; k < 100; k++)); do
      printf '[HKEY_LOCAL_MACHINE\\SOFTWARE\\Bench\\Group%d\\Key%d]\r\n"Text"="value %d of group %d"\r\n"Number"=dword:%08x\r\n\r\n' \
        "$g" "$k" "$k" "$g" $((g * 100 + k))
    done
  done
} >"$work/keys.txt"
iconv -f UTF-8 -t UTF-16LE "$work/keys.txt" | { printf '\xff\xfe'; cat; } >"$work/keys.reg"
"$bin/ntreg" import "$work/keys.reg" >/dev/null
# hivexregedit reads .reg text as 8-bit; the keys are ASCII.
sed 's/HKEY_LOCAL_MACHINE\\SOFTWARE\\Bench/HKEY_LOCAL_MACHINE\\Bench/' "$work/keys.txt" >"$work/merge.reg"
"$bin/ntreg" load 'HKLM\Empty' "$work/empty.hiv" >/dev/null
"$bin/ntreg" unload 'HKLM\Empty' >/dev/null

save=() merge=() load=() export_=() unload=()
for ((r = 0; r < runs; r++)); do
  rm -f "$work/saved.hiv"
  t0=$(now); "$bin/ntreg" save 'HKLM\SOFTWARE\Bench' "$work/saved.hiv" >/dev/null; t1=$(now)
  save+=("$(awk -v a="$t0" -v b="$t1" 'BEGIN { print b - a }')")
  cp "$work/empty.hiv" "$work/merged.hiv"
  t0=$(now); hivexregedit --merge --prefix 'HKEY_LOCAL_MACHINE\Bench' "$work/merged.hiv" "$work/merge.reg"; t1=$(now)
  merge+=("$(awk -v a="$t0" -v b="$t1" 'BEGIN { print b - a }')")
  t0=$(now); "$bin/ntreg" load 'HKLM\Loaded' "$work/saved.hiv" >/dev/null; t1=$(now)
  load+=("$(awk -v a="$t0" -v b="$t1" 'BEGIN { print b - a }')")
  t0=$(now); "$bin/ntreg" unload 'HKLM\Loaded' >/dev/null; t1=$(now)
  unload+=("$(awk -v a="$t0" -v b="$t1" 'BEGIN { print b - a }')")
  t0=$(now); hivexregedit --export "$work/saved.hiv" '\' >"$work/export.reg"; t1=$(now)
  export_+=("$(awk -v a="$t0" -v b="$t1" 'BEGIN { print b - a }')")
done
s=$(printf '%s\n' "${save[@]}" | best); m=$(printf '%s\n' "${merge[@]}" | best)
l=$(printf '%s\n' "${load[@]}" | best); e=$(printf '%s\n' "${export_[@]}" | best)
u=$(printf '%s\n' "${unload[@]}" | best)
exported=$(grep -c '^\[' "$work/export.reg")
echo "hive of $keys keys + $((keys / 100 + 1)) parents: $(stat -c %s "$work/saved.hiv") bytes from ntreg save, $(stat -c %s "$work/merged.hiv") from hivexregedit --merge; best of $runs runs"
printf 'save    ntreg save %8.3f s   hivexregedit --merge  %8.3f s   ratio %s\n' "$s" "$m" "$(ratio "$s" "$m")"
printf 'load    ntreg load %8.3f s   hivexregedit --export %8.3f s   ratio %s (%s keys exported)\n' "$l" "$e" "$(ratio "$l" "$e")" "$exported"
printf 'unload  ntreg unload %6.3f s   (against ntreg save: ratio %s)\n' "$u" "$(ratio "$u" "$s")"
