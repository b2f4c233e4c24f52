#!/usr/bin/env bash
# Installs what is missing, builds once under AddressSanitizer and UndefinedBehaviorSanitizer in
# build-asan/ and runs every test there: the unit tests, then the browser tests of the page. Ends with
# the wall time of each stage.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
caller_prints_times=${VELT_STAGE_LOG:+yes}
source "$root/scripts/stage-times.sh"
jobs=$(nproc)
export ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1

stage install "$root/scripts/install-deps.sh"
stage install "$root/scripts/install-e2e-deps.sh"
stage build "$root/scripts/build.sh" build-asan -DVELT_SANITIZE=ON -DVELT_UNITY=ON -DVELT_BENCH=ON -DVELT_WERROR=ON -DCMAKE_BUILD_TYPE=Debug
# Two tests per core: a good part of a test's time is spent waiting on its loopback peers (the emulated
# clouds, the page's server, a child process), and on two cores the fault matrices took a third less
# time this way than one per core.
stage "unit tests" bash -c "cd '$root/build-asan' && ctest --output-on-failure -j$((2 * jobs)) --timeout 600"
stage "browser tests" "$root/scripts/e2e.sh" build-asan

[ -n "$caller_prints_times" ] || print_stage_times
