#!/usr/bin/env bash
# Installs what is missing, builds and starts Velt Files; arguments go to velt-files.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
# The program alone (the emulated clouds are part of it), optimised, compiled in batches of files and
# without debugging information, which only costs build time here: on a fresh machine the first
# start waits for this build. Built with clang and its precompiled headers, which the test command
# installs and uses too: GCC took about twice as long for the same build.
VELT_BUILD_TARGETS=velt-files "$root/scripts/build.sh" build -DVELT_TESTS=OFF -DVELT_BENCH=OFF \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DVELT_PCH=ON \
  -DVELT_UNITY=ON -DCMAKE_BUILD_TYPE=Release "-DCMAKE_CXX_FLAGS_RELEASE=-O2 -DNDEBUG" "-DCMAKE_C_FLAGS_RELEASE=-O2 -DNDEBUG"
exec "$root/build/velt-files" "$@"
