#!/usr/bin/env bash
# The whole test suite once more under AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/../.."
export NT_BUILD=build-asan
scripts/build -DNT_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
# Memory errors, leaks and undefined behaviour fail the run. The fault sweeps
# turn leak checking off for the runs in which a release call (FreeSid, ...)
# is made to fail, since those keep their memory by design.
ctest --test-dir build-asan --output-on-failure -j "$(nproc)"
