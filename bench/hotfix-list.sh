#!/usr/bin/env bash
# Benchmark of `hotfix /L /F` over archives of 1,000 and 2,000 hotfixes with
# 10 files each, against reading the same rows from the registry store with
# the sqlite3 command in the same run. Prints each figure as a ratio. Where
# Wine and the Windows build (scripts/build-windows) are present, also times
# the whole process (wall clock) of the Windows build of hotfix under Wine on
# the same archive against ours; elsewhere that part says why it is skipped.
#   bench/hotfix-list.sh [BUILD_DIR]   (default: build; WIN_BIN: the Windows
#                                       build, default BUILD_DIR/windows/x64/bin)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-${NT_BUILD:-build}}
bin=$PWD/$build/bin
runs=${RUNS:-5}
for tool in hotfix hotfix_seed ntsys; do
  [ -x "$bin/$tool" ] || { echo "missing $bin/$tool: build first" >&2; exit 1; }
done
command -v sqlite3 >/dev/null || { echo "sqlite3 not installed (scripts/deps)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The archive's rows: every key below HOTFIX with its values.
query="WITH RECURSIVE sub(id) AS (
  SELECT id FROM keys WHERE lower(name) = 'hotfix'
  UNION ALL SELECT k.id FROM keys k JOIN sub ON k.parent = sub.id)
SELECT k.name, v.name, v.type, hex(v.data) FROM sub JOIN keys k ON k.id = sub.id
  JOIN vals v ON v.key = k.id ORDER BY k.parent, k.folded, v.seq;"

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
# Best of $runs CPU seconds (user + system) of "$@": CPU time, not wall time,
# so that other work on a shared machine does not skew the ratios.
cpu() {
  local TIMEFORMAT='%3U %3S' t
  t=$( { time "$@" >/dev/null 2>&1; } 2>&1 )
  awk -v t="$t" 'BEGIN { split(t, p, " "); printf "%.3f", p[1] + p[2] }'
}
best() {
  local b="" d
  for _ in $(seq "$runs"); do
    d=$(cpu "$@")
    if [ -z "$b" ] || awk -v d="$d" -v b="$b" 'BEGIN { exit !(d < b) }'; then b=$d; fi
  done
  echo "$b"
}

# Best of $runs wall-clock seconds of "$@".
wall() {
  local b="" d TIMEFORMAT='%3R'
  for _ in $(seq "$runs"); do
    d=$( { time "$@" >/dev/null 2>&1 </dev/null; } 2>&1 )
    if [ -z "$b" ] || awk -v d="$d" -v b="$b" 'BEGIN { exit !(d < b) }'; then b=$d; fi
  done
  echo "$b"
}

win_bin=${WIN_BIN:-$PWD/$build/windows/x64/bin}
wine_skip=""
if ! command -v wine >/dev/null; then
  wine_skip="Wine is not installed (scripts/deps --windows)"
elif [ ! -f "$win_bin/hotfix.exe" ]; then
  wine_skip="no Windows build at $win_bin (scripts/build-windows x64)"
fi
if [ -z "$wine_skip" ]; then
  export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" WINEARCH=win64 WINEPREFIX=$work/wine
  # Wine's background services keep every descriptor they inherit: give them none.
  if ! wine wineboot --init </dev/null >"$work/wineboot.log" 2>&1; then
    wine_skip="Wine could not make a prefix (see wineboot --init)"
  fi
  wineserver -w || true
  trap 'wineserver -k >/dev/null 2>&1 || true; rm -rf "$work"' EXIT
fi
declare -A wine_list ours_wall

declare -A list sql
for n in 1000 2000; do
  machine=$work/net$n/BENCH
  mkdir -p "$work/net$n"
  NT_ROOT=$machine NT_NETWORK=$work/net$n "$bin/ntsys" init --computer BENCH >/dev/null
  "$bin/hotfix_seed" "$machine" "$n" 10
  lines=$(NT_ROOT=$machine NT_NETWORK=$work/net$n "$bin/hotfix" /L /F | grep -c 'Corrected file' || true)
  rows=$(sqlite3 "$machine/registry.db" "$query" | wc -l)
  echo "archive of $n hotfixes: $lines file lines listed, $rows rows in the store"
  list[$n]=$(NT_ROOT=$machine NT_NETWORK=$work/net$n best "$bin/hotfix" /L /F)
  sql[$n]=$(best sqlite3 "$machine/registry.db" "$query")
  if [ -z "$wine_skip" ]; then
    # The same system and the same archive in Wine's registry.
    NT_ROOT=$machine NT_NETWORK=$work/net$n "$bin/ntreg" export \
      'HKLM\SOFTWARE\Microsoft\Windows NT\CurrentVersion\HOTFIX' "$work/archive.reg" /y >/dev/null
    printf '%s\r\n' REGEDIT4 '' '[HKEY_LOCAL_MACHINE\SOFTWARE\Microsoft\Windows NT\CurrentVersion]' \
      '"CurrentVersion"="4.0"' '"CurrentBuildNumber"="1381"' '"CSDVersion"=-' >"$work/system.reg"
    # The 64-bit view, which the x64 build reads; a new prefix records a hotfix of its own.
    (cd "$work" && wine reg import system.reg /reg:64 && { wine reg delete \
      'HKLM\SOFTWARE\Microsoft\Windows NT\CurrentVersion\HOTFIX' /f /reg:64 || true; } &&
      wine reg import archive.reg /reg:64) </dev/null >/dev/null 2>&1
    wlines=$(cd "$WINEPREFIX/drive_c" && wine "$win_bin/hotfix.exe" /L /F </dev/null 2>/dev/null | grep -c 'Corrected file' || true)
    echo "  under Wine: $wlines file lines listed"
    wine_list[$n]=$(cd "$WINEPREFIX/drive_c" && wall wine "$win_bin/hotfix.exe" /L /F)
    ours_wall[$n]=$(NT_ROOT=$machine NT_NETWORK=$work/net$n wall "$bin/hotfix" /L /F)
  fi
done

printf '\n%-34s %10s %10s\n' "" "1,000" "2,000"
printf '%-34s %10.4f %10.4f\n' "hotfix /L /F (CPU s, best of $runs)" "${list[1000]}" "${list[2000]}"
printf '%-34s %10.4f %10.4f\n' "sqlite3 read of the rows (CPU s)" "${sql[1000]}" "${sql[2000]}"
printf '%-34s %10s %10s   (goal: at most 3)\n' "listing / sqlite3" \
  "$(ratio "${list[1000]}" "${sql[1000]}")" "$(ratio "${list[2000]}" "${sql[2000]}")"
printf '%-34s %10s   (goal: at most 2.3)\n' "listing 2,000 / listing 1,000" "$(ratio "${list[2000]}" "${list[1000]}")"
if [ -z "$wine_skip" ]; then
  printf '\n%-34s %10.4f %10.4f\n' "hotfix /L /F (wall s, best of $runs)" "${ours_wall[1000]}" "${ours_wall[2000]}"
  printf '%-34s %10.4f %10.4f\n' "hotfix.exe under Wine (wall s)" "${wine_list[1000]}" "${wine_list[2000]}"
  ratio3() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }
  printf '%-34s %10s %10s   (below 1: ahead of Wine)\n' "ours / Wine" \
    "$(ratio3 "${ours_wall[1000]}" "${wine_list[1000]}")" "$(ratio3 "${ours_wall[2000]}" "${wine_list[2000]}")"
else
  echo
  echo "skipped the comparison with the Windows build under Wine: $wine_skip"
fi
