#!/usr/bin/env bash
# Benchmark of a whole `umswitch /q` process (start, one registry read, one
# line, exit) against the sqlite3 command reading the same value from the same
# store, in the same run. Each figure is the CPU time (user + system) of a
# batch of runs, best of several batches; prints the ratio.
#   bench/umswitch-start.sh [BUILD_DIR]   (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-${NT_BUILD:-build}}
bin=$PWD/$build/bin
batch=${BATCH:-100}
runs=${RUNS:-5}
for tool in umswitch ntsys ntreg; do
  [ -x "$bin/$tool" ] || { echo "missing $bin/$tool: build first" >&2; exit 1; }
done
command -v sqlite3 >/dev/null || { echo "sqlite3 not installed (scripts/deps)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export NT_ROOT=$work/net/BENCH NT_NETWORK=$work/net
mkdir -p "$NT_NETWORK"
"$bin/ntsys" init --computer BENCH >/dev/null
"$bin/ntreg" add 'HKLM\SOFTWARE\Veltra\Compatibility' /v UsrMgrAllowLongServerNames /t REG_DWORD /d 1 /f >/dev/null

# The same value found the way the store keeps it: key by key from the root.
query="SELECT hex(v.data) FROM keys r
  JOIN keys s ON s.parent = r.id AND s.folded = 'SOFTWARE'
  JOIN keys p ON p.parent = s.id AND p.folded = 'VELTRA'
  JOIN keys c ON c.parent = p.id AND c.folded = 'COMPATIBILITY'
  JOIN vals v ON v.key = c.id AND v.folded = 'USRMGRALLOWLONGSERVERNAMES'
  WHERE r.parent = 0 AND r.folded = 'HKEY_LOCAL_MACHINE';"
echo "umswitch /q says: $("$bin/umswitch" /q 2>&1)"
echo "sqlite3 reads:    $(sqlite3 "$NT_ROOT/registry.db" "$query")"

many() { for _ in $(seq "$batch"); do "$@" >/dev/null 2>&1; done; }
cpu() {
  local TIMEFORMAT='%3U %3S' t
  t=$( { time many "$@"; } 2>&1 )
  awk -v t="$t" 'BEGIN { split(t, p, " "); printf "%.3f", p[1] + p[2] }'
}
best_u="" best_s=""
# Alternate the two so a change in machine load hits both alike.
for _ in $(seq "$runs"); do
  u=$(cpu "$bin/umswitch" /q)
  s=$(cpu sqlite3 "$NT_ROOT/registry.db" "$query")
  if [ -z "$best_u" ] || awk -v a="$u" -v b="$best_u" 'BEGIN { exit !(a < b) }'; then best_u=$u; fi
  if [ -z "$best_s" ] || awk -v a="$s" -v b="$best_s" 'BEGIN { exit !(a < b) }'; then best_s=$s; fi
done
printf '\n%-44s %8.3f\n' "umswitch /q, $batch processes (CPU s, best of $runs)" "$best_u"
printf '%-44s %8.3f\n' "sqlite3 reading the value, $batch processes" "$best_s"
printf '%-44s %8s   (goal: at most 1.2)\n' "umswitch / sqlite3" "$(awk -v a="$best_u" -v b="$best_s" 'BEGIN { printf "%.2f", a / b }')"
