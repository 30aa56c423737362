#!/usr/bin/env bash
# The frame driver, the host stack and pdstack built and tested as 32-bit
# programs, where the driver's records have the offsets their layout gives.
set -euo pipefail
cd "$(dirname "$0")/../.."
build=build-m32-pkt
if [ ! -f "$build/build.ninja" ]; then
  cmake -S pktdelim/m32 -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
ninja -C "$build" pktdelim pktdelim_test nt_hoststack hoststack_test pdstack pdstack_test >/dev/null
readelf -h "$build/lib/pktdelim.so" | grep -q 'Class: *ELF32' || { echo "pktdelim.so is not a 32-bit module" >&2; exit 1; }
ctest --test-dir "$build" --output-on-failure -R '^(pktdelim_test|hoststack_test|pdstack_test)$'
