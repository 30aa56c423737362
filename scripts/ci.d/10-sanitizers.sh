#!/usr/bin/env bash
# The whole test suite once more under AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/../.."
export NT_BUILD=build-asan
scripts/build -DNT_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
# Memory errors and undefined behaviour fail the run. Leak checking is off:
# the tests inject failures of release calls (FreeSid, CloseHandle, ...), which
# leak by design, and the leak report would change the exact exit codes and
# standard error the program tests compare.
ASAN_OPTIONS=detect_leaks=0 ctest --test-dir build-asan --output-on-failure -j "$(nproc)"
