#!/usr/bin/env bash
# Benchmark of `hotfix /I` with a hotfix of 50 files, 200 MB in all, against
# two plain copies of the same files (the old files into a backup directory,
# the new files over them) made with cp in the same run, without and with a
# sync afterwards (the install flushes its journal and every backup copy
# before the file it saves is replaced). Every run starts from the same
# machine; prints the best times and their ratios, and the cost of the
# journal alone: as many 1 KB records, each appended and flushed, as the
# install writes, measured on the same file system.
#   bench/hotfix-install.sh [BUILD_DIR]   (default: build)
# TMPDIR chooses the file system the machine lives on (for example /dev/shm
# to measure the program rather than the disk).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-${NT_BUILD:-build}}
bin=$PWD/$build/bin
runs=${RUNS:-5}
files=${FILES:-50}
mb=${MB_PER_FILE:-4}
for tool in hotfix ntsys; do
  [ -x "$bin/$tool" ] || { echo "missing $bin/$tool: build first" >&2; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
now() { date +%s.%N; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
less() { awk -v d="$1" -v b="$2" 'BEGIN { exit !(d < b) }'; }

# The template machine: 50 system files; the hotfix source lives outside the
# machine and is reached through drive Z: (the host's root).
template=$work/template/BENCH
mkdir -p "$work/template" "$work/src"
NT_ROOT=$template NT_NETWORK=$work/template "$bin/ntsys" init --computer BENCH >/dev/null
sys=$template/drive_c/WINNT/system32
{
  echo "[HOTFIX]"
  echo "HOTFIXNAME=BENCH1"
  echo "DESCRIPTION=Benchmark hotfix"
  for i in $(seq -w 1 "$files"); do
    head -c $((mb * 1024 * 1024)) /dev/urandom >"$sys/bench$i.dll"
    head -c $((mb * 1024 * 1024)) /dev/urandom >"$work/src/bench$i.dll"
    echo "FILE=%SystemRoot%\\system32\\bench$i.dll /REQ"
  done
} >"$work/src/HOTFIX.INI"
src_win="Z:$(echo "$work/src" | tr / '\\')"

fresh() {  # a copy of the template as $work/net/BENCH
  rm -rf "$work/net"
  mkdir -p "$work/net"
  cp -a "$template" "$work/net/BENCH"
  sync
}

best_install="" best_copy="" best_steps="" best_synced="" best_journal=""
records=$((files + 4))  # begin, checks passed, one per file, archive write, commit
for _ in $(seq "$runs"); do
  fresh
  t0=$(now)
  NT_ROOT=$work/net/BENCH NT_NETWORK=$work/net "$bin/hotfix" /I "$src_win" >"$work/out"
  t1=$(now)
  grep -q "Installing hotfix BENCH1" "$work/out" || { cat "$work/out"; exit 1; }
  d=$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.6f", b - a }')
  if [ -z "$best_install" ] || less "$d" "$best_install"; then best_install=$d; fi

  fresh
  target=$work/net/BENCH/drive_c/WINNT/system32
  mkdir -p "$work/net/BENCH/drive_c/WINNT/HOTFIX/HF0001"
  t0=$(now)
  cp "$target"/bench*.dll "$work/net/BENCH/drive_c/WINNT/HOTFIX/HF0001/"
  cp "$work/src"/bench*.dll "$target/"
  t1=$(now)
  d=$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.6f", b - a }')
  if [ -z "$best_copy" ] || less "$d" "$best_copy"; then best_copy=$d; fi

  fresh
  mkdir -p "$work/net/BENCH/drive_c/WINNT/HOTFIX/HF0001"
  t0=$(now)
  cp "$target"/bench*.dll "$work/net/BENCH/drive_c/WINNT/HOTFIX/HF0001/"
  cp "$work/src"/bench*.dll "$target/"
  sync
  t1=$(now)
  d=$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.6f", b - a }')
  if [ -z "$best_synced" ] || less "$d" "$best_synced"; then best_synced=$d; fi

  # The journal alone: its records, each appended and flushed.
  journal=$work/net/BENCH/drive_c/WINNT/HOTFIX/journal.bench
  rm -f "$journal"
  t0=$(now)
  dd if=/dev/zero of="$journal" bs=1024 count="$records" oflag=dsync status=none  # each record written through
  t1=$(now)
  d=$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.6f", b - a }')
  if [ -z "$best_journal" ] || less "$d" "$best_journal"; then best_journal=$d; fi

  # For context: the install's own file steps done with cp and mv (backup
  # copy, old file moved aside, new file copied in, one file after another).
  fresh
  mkdir -p "$work/net/BENCH/drive_c/WINNT/HOTFIX/HF0001"
  t0=$(now)
  for f in "$work/src"/bench*.dll; do
    name=${f##*/}
    cp "$target/$name" "$work/net/BENCH/drive_c/WINNT/HOTFIX/HF0001/"
    mv "$target/$name" "$target/HFX${name%.dll}.tmp"
    cp "$f" "$target/"
  done
  t1=$(now)
  d=$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.6f", b - a }')
  if [ -z "$best_steps" ] || less "$d" "$best_steps"; then best_steps=$d; fi
done

printf '\n%-44s %10.4f\n' "hotfix /I, $files files of $mb MB (s, best of $runs)" "$best_install"
printf '%-44s %10.4f\n' "two plain copies with cp (s, best of $runs)" "$best_copy"
printf '%-44s %10.4f\n' "the same steps with cp and mv (s, best of $runs)" "$best_steps"
printf '%-44s %10.4f\n' "two plain copies with cp, then sync (s)" "$best_synced"
printf '%-44s %10.4f\n' "the journal alone: $records records flushed (s)" "$best_journal"
printf '%-44s %10s   (goal: at most 1.3)\n' "install / plain copies and sync" "$(ratio "$best_install" "$best_synced")"
printf '%-44s %10s\n' "install / plain copies" "$(ratio "$best_install" "$best_copy")"
printf '%-44s %10s\n' "journal alone / install" "$(ratio "$best_journal" "$best_install")"
printf '%-44s %10s\n' "install / the same steps with cp and mv" "$(ratio "$best_install" "$best_steps")"
