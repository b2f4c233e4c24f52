#!/usr/bin/env bash
# Installs what is missing, builds once under AddressSanitizer and UndefinedBehaviorSanitizer in
# build-asan/ and runs every test there: the unit tests, then the browser tests of the page. Ends with
# the wall time of each stage.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
caller_prints_times=${VELT_STAGE_LOG:+yes}
source "$root/scripts/stage-times.sh"
jobs=$(nproc)
# A report names ten callers of where memory was allocated and freed, not thirty: each allocation
# records that many frames, and a fault matrix shard ran about 6% less CPU (what is caught is the same).
export ASAN_OPTIONS=detect_leaks=1:malloc_context_size=10 UBSAN_OPTIONS=print_stacktrace=1

stage install "$root/scripts/install-deps.sh"
stage install "$root/scripts/install-e2e-deps.sh"
# Built with clang, the headers that nearly every file includes (the standard library's, JSON's,
# GoogleTest's) precompiled once for all the targets (VELT_PCH): from clean, on two pinned cores of a
# machine at load 8 to 14, this build took 690 to 740 CPU-seconds and 8 minutes, where it took 910 to
# 1,000 and 10 minutes without them beside it. Without them, on a loaded machine, GCC 12 took 1,796
# CPU-seconds and 21 minutes where clang took 1,064 and 12 (links: 195 s against 133 s; largest step:
# 1.6 GB of memory against 1.2 GB). The project builds with GCC as well.
# cmake drops a cache whose compiler is changed and then configures without the options given with
# the change, so a folder configured with another compiler starts anew.
cache=$root/build-asan/CMakeCache.txt
if [ -f "$cache" ] && ! grep -q '^CMAKE_CXX_COMPILER:[A-Z]*=\(.*/\)\?clang++$' "$cache"; then
  rm -rf "$cache" "$root/build-asan/CMakeFiles"
fi
# The benchmarks are configured but not built (VELT_BENCH_PARSE_ONLY): they are parsed beside the
# browser tests below. Compiled and linked here they took 72 CPU-seconds of the build's 790; parsed,
# 25 of cores the browser tests leave idle.
stage build "$root/scripts/build.sh" build-asan -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DVELT_SANITIZE=ON -DVELT_UNITY=ON -DVELT_PCH=ON -DVELT_BENCH=ON -DVELT_BENCH_PARSE_ONLY=ON -DVELT_WERROR=ON \
  -DCMAKE_BUILD_TYPE=Debug
# Two tests per core: a good part of a test's time is spent waiting on its loopback peers (the emulated
# clouds, the page's server, a child process), and on two cores the fault matrices took a third less
# time this way than one per core.
# A fresh build folder has no times of earlier runs, so ctest would start the longest tests (a minute
# and more) as late as the shortest and finish on them alone: it starts from the times of a two-core run.
mkdir -p "$root/build-asan/Testing/Temporary"
costs=$root/build-asan/Testing/Temporary/CTestCostData.txt
[ -f "$costs" ] || cp "$root/tests/ctest-costs.txt" "$costs"
stage "unit tests" bash -c "cd '$root/build-asan' && ctest --output-on-failure -j$((2 * jobs)) --timeout 600 -LE soak"
# A header that builds only after its neighbours (as the batched build above compiles it) fails in the
# header check. It runs beside the browser tests at the lowest priority: on two cores they left more
# than half the processors idle while the page answered (4.5 minutes of wall time, 3.7 of CPU), and
# the check is about 7 CPU-minutes of parsing; one after the other, the two took 8.4 minutes.
headers_log=$(mktemp)
# In a session of its own, so that its whole tree can be given back the ordinary priority once the
# browser tests end: at the lowest, beside other work on a loaded machine, it got under 1% of a core
# and had not built its precompiled header after 22 minutes.
setsid -w nice -n 19 bash -c "python3 '$root/scripts/check-library-includes.py' && '$root/scripts/check-headers.sh' '$root/build-asan' &&
  '$root/scripts/check-bench.sh' '$root/build-asan'" \
  >"$headers_log" 2>&1 &
headers=$!
browser_status=0
stage "browser tests" "$root/scripts/e2e.sh" build-asan || browser_status=$?
# Raising a priority takes root (CI's case); elsewhere it goes on at the lowest.
renice -n 0 -g "$headers" >/dev/null 2>&1 || true
headers_status=0
# Its time after the browser tests' end.
stage "header check" wait "$headers" || headers_status=$?
cat "$headers_log"
rm -f "$headers_log"

[ -n "$caller_prints_times" ] || print_stage_times
[ "$browser_status" -eq 0 ] && [ "$headers_status" -eq 0 ]
