#!/usr/bin/env bash
# Browser tests of the page: installs Debian's Chromium and the test's npm packages when missing,
# builds velt-files (incrementally), runs tests/e2e against it and leaves screenshots in test-artifacts/.
# A sanitizer build's reports fail the run. The check of calls that destroy a person's item outside the
# removal gate (tests/support/RemovalCheck.c, preloaded into the program) fails it with
# VELT_REMOVAL_CHECK=1, and the emulated clouds' count of destroying requests without a version
# condition with VELT_WIRE_CHECK=1.
# Usage: scripts/e2e.sh [BUILD_DIR]   (default: build)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-build}

"$root/scripts/install-e2e-deps.sh"
"$root/scripts/build.sh" "$build"

mkdir -p "$root/test-artifacts"
VELT_FILES="$root/$build/velt-files" VELT_REMOVAL_CHECK_LIBRARY="$root/$build/tests/support/libvelt_removal_check.so" VELT_ARTIFACTS="$root/test-artifacts" CHROMIUM=/usr/bin/chromium \
  ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1} UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1} \
  node "$root/tests/e2e/run.mjs"
