#!/usr/bin/env bash
# Benchmark of `hotfix /L /F` over archives of 1,000 and 2,000 hotfixes with
# 10 files each, against reading the same rows from the registry store with
# the sqlite3 command in the same run. Prints each figure as a ratio.
#   bench/hotfix-list.sh [BUILD_DIR]   (default: build)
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
done

printf '\n%-34s %10s %10s\n' "" "1,000" "2,000"
printf '%-34s %10.4f %10.4f\n' "hotfix /L /F (CPU s, best of $runs)" "${list[1000]}" "${list[2000]}"
printf '%-34s %10.4f %10.4f\n' "sqlite3 read of the rows (CPU s)" "${sql[1000]}" "${sql[2000]}"
printf '%-34s %10s %10s   (goal: at most 5)\n' "listing / sqlite3" \
  "$(ratio "${list[1000]}" "${sql[1000]}")" "$(ratio "${list[2000]}" "${sql[2000]}")"
printf '%-34s %10s   (goal: at most 2.3)\n' "listing 2,000 / listing 1,000" "$(ratio "${list[2000]}" "${list[1000]}")"
