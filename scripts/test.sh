#!/usr/bin/env bash
# Installs what is missing, builds and runs every test: a plain build with the browser tests of the
# page, then the same tests under ASan + UBSan.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
jobs=$(nproc)

"$root/scripts/build.sh" build-test -DVELT_BENCH=ON
(cd "$root/build-test" && ctest --output-on-failure -j"$jobs" --timeout 300)
"$root/scripts/e2e.sh" build-test

"$root/scripts/build.sh" build-asan -DVELT_SANITIZE=ON -DVELT_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug
(cd "$root/build-asan" && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
   ctest --output-on-failure -j"$jobs" --timeout 600)
