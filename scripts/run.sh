#!/usr/bin/env bash
# Installs what is missing, builds and starts Velt Files; arguments go to velt-files.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
# The program alone (the emulated clouds are part of it), optimised, compiled in batches of files and
# without debugging information, which only costs build time here: on a fresh machine the first
# start waits for this build.
VELT_BUILD_TARGETS=velt-files "$root/scripts/build.sh" build -DVELT_TESTS=OFF -DVELT_BENCH=OFF \
  -DVELT_UNITY=ON -DCMAKE_BUILD_TYPE=Release "-DCMAKE_CXX_FLAGS_RELEASE=-O2 -DNDEBUG" "-DCMAKE_C_FLAGS_RELEASE=-O2 -DNDEBUG"
exec "$root/build/velt-files" "$@"
