#!/usr/bin/env bash
# The frame driver, the host stack and pdstack built and tested as 32-bit
# programs, where the driver's records have the offsets their layout gives.
# Where the kernel cannot run 32-bit programs the tests are built, not run.
set -euo pipefail
cd "$(dirname "$0")/../.."
build=build-m32-pkt
if [ ! -f "$build/build.ninja" ]; then
  cmake -S pktdelim/m32 -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
ninja -C "$build" pktdelim pktdelim_test nt_hoststack hoststack_test pdstack pdstack_test >/dev/null
readelf -h "$build/lib/pktdelim.so" | grep -q 'Class: *ELF32' || { echo "pktdelim.so is not a 32-bit module" >&2; exit 1; }
# The record offsets are compile-time checks, so the build above has checked
# them. Running the tests needs a kernel that runs 32-bit programs: try a tiny
# one first, since some machines of this kind cannot.
probe=$(mktemp -d)
trap 'rm -rf "$probe"' EXIT
printf 'int main(void){return 0;}\n' >"$probe/probe.c"
if ! { gcc -m32 "$probe/probe.c" -o "$probe/probe" && "$probe/probe"; } 2>/dev/null; then
  echo "pktdelim-m32: built, ELF class and record offsets checked; skipped running the 32-bit tests: this kernel does not run 32-bit programs"
  exit 0
fi
ctest --test-dir "$build" --output-on-failure -R '^(pktdelim_test|hoststack_test|pdstack_test)$'
