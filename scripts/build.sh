#!/usr/bin/env bash
# build.sh DIR [cmake options...]: configures (once) and builds Velt Files into DIR. VELT_BUILD_TARGETS
# (space-separated) builds those targets only; by default everything configured is built.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=$1; shift
# cmake drops a cache whose compiler is changed and then configures without the options given with
# the change, so a folder configured with another compiler starts anew.
cache=$root/$dir/CMakeCache.txt
for option in "$@"; do
  case $option in
    -DCMAKE_CXX_COMPILER=*)
      compiler=${option#-DCMAKE_CXX_COMPILER=}
      if [ -f "$cache" ] && ! grep -q "^CMAKE_CXX_COMPILER:[A-Z]*=\(.*/\)\?${compiler##*/}\$" "$cache"; then
        rm -rf "$cache" "$root/$dir/CMakeFiles"
      fi ;;
  esac
done
cmake -S "$root" -B "$root/$dir" -G Ninja "$@" >/dev/null
targets=()
for target in ${VELT_BUILD_TARGETS:-}; do targets+=(--target "$target"); done
# Two jobs more than the cores, as ninja itself would run: a step's reads and writes leave a core idle
# now and then, and on a machine others are busy on, the build gets a share of the cores that grows
# with the jobs it has ready.
cmake --build "$root/$dir" -j"$(($(nproc) + 2))" "${targets[@]}"
