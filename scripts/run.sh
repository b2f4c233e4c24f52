#!/usr/bin/env bash
# Installs what is missing, builds and starts Velt Files; arguments go to velt-files.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" build -DVELT_TESTS=OFF -DVELT_BENCH=OFF
exec "$root/build/velt-files" "$@"
