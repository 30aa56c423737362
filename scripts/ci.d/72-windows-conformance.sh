#!/usr/bin/env bash
# The conformance tables (platform/tests/conformance) held against a Win32
# nobody here wrote: built for Windows x64 with mingw-w64 and run under Wine
# in a prefix of their own. The same tables run against the platform in the
# Linux suite (platform_conformance_test). Rows where Wine itself differs
# from Windows skip under Wine only, each with its reason, which the summary
# lists. Fails when a row fails. Prints the time of each step.
set -euo pipefail
cd "$(dirname "$0")/../.."
step_start=$SECONDS
took() { echo "windows-conformance: $1 took $((SECONDS - step_start)) s"; step_start=$SECONDS; }

program=$(scripts/build-windows-conformance)
took "build (x64, GoogleTest included)"

work=$(mktemp -d "${TMPDIR:-/tmp}/veltra-conformance.XXXXXX")
cleanup() {
  WINEPREFIX=$work/prefix wineserver -k >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT
export WINEPREFIX=$work/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" WINEARCH=win64
# The first program of a prefix starts Wine's background services, which keep
# every descriptor they inherit: give it none of ours.
xvfb-run -a wine wineboot --init </dev/null >"$work/wineboot.log" 2>&1 || true
wineserver -w
took "Wine prefix"

status=0
xvfb-run -a wine "$program" --gtest_brief=0 </dev/null >"$work/run.log" 2>&1 || status=$?
wineserver -w || true
took "the tables under Wine"

tr -d '\r' <"$work/run.log" >"$work/run.txt"
passed=$(grep -c '^\[       OK \]' "$work/run.txt" || true)
failed=$(grep -cE '^\[  FAILED  \] .* \([0-9]+ ms\)$' "$work/run.txt" || true)
skipped=$(grep -cE '^\[  SKIPPED \] .* \([0-9]+ ms\)$' "$work/run.txt" || true)
ran=$(grep -c '^\[ RUN      \]' "$work/run.txt" || true)
if [ "$skipped" != 0 ]; then
  echo "windows-conformance: skipped under Wine only (Wine differs from Windows):"
  grep -B1 '^\[  SKIPPED \]' "$work/run.txt" | grep 'Wine differs' | sed 's/^/  /' || true
fi
if [ "$failed" != 0 ] || [ "$status" != 0 ] || [ "$ran" = 0 ]; then
  echo "windows-conformance: the rows that failed under Wine:"
  grep -E 'Failure|^\[  FAILED  \]|Which is|Expected|Value of|Actual' "$work/run.txt" | head -200 | sed 's/^/  /'
  [ "$ran" = 0 ] && echo "windows-conformance: no table ran (exit status $status)"
fi
echo "windows-conformance: the skipped rows skip under Wine only and pass on the platform"
echo "windows-conformance: $passed passed, $failed failed, $skipped skipped"
[ "$failed" = 0 ] && [ "$status" = 0 ] && [ "$ran" != 0 ]
