#!/usr/bin/env bash
# build.sh DIR [cmake options...]: configures (once) and builds Velt Files into DIR. VELT_BUILD_TARGETS
# (space-separated) builds those targets only; by default everything configured is built.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=$1; shift
cmake -S "$root" -B "$root/$dir" -G Ninja "$@" >/dev/null
targets=()
for target in ${VELT_BUILD_TARGETS:-}; do targets+=(--target "$target"); done
# Two jobs more than the cores, as ninja itself would run: a step's reads and writes leave a core idle
# now and then, and on a machine others are busy on, the build gets a share of the cores that grows
# with the jobs it has ready.
cmake --build "$root/$dir" -j"$(($(nproc) + 2))" "${targets[@]}"
