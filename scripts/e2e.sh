#!/usr/bin/env bash
# Browser tests of the page: installs Debian's Chromium and the test's npm packages when missing,
# builds velt-files (incrementally), runs tests/e2e against it and leaves screenshots in test-artifacts/.
# Usage: scripts/e2e.sh [BUILD_DIR]   (default: build)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-build}

# Asked by command rather than by package: a node that ships its own npm conflicts with Debian's npm.
browser_packages=()
command -v chromium >/dev/null || browser_packages+=(chromium)
command -v chromedriver >/dev/null || browser_packages+=(chromium-driver)
command -v npm >/dev/null || browser_packages+=(nodejs npm)
"$root/scripts/install-deps.sh" "${browser_packages[@]}"

# The browser is Debian's; no package may fetch one of its own.
export PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1
(cd "$root/tests/e2e" && { npm ci --no-audit --no-fund --silent || npm install --no-audit --no-fund --silent; })

"$root/scripts/build.sh" "$build"

mkdir -p "$root/test-artifacts"
VELT_FILES="$root/$build/velt-files" VELT_ARTIFACTS="$root/test-artifacts" CHROMIUM=/usr/bin/chromium \
  node "$root/tests/e2e/run.mjs"
