#!/usr/bin/env bash
# Installs what the browser tests need when missing: Debian's Chromium, its driver and node with npm,
# and the npm packages of tests/e2e.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

# Asked by command rather than by package: a node that ships its own npm conflicts with Debian's npm.
browser_packages=()
command -v chromium >/dev/null || browser_packages+=(chromium)
command -v chromedriver >/dev/null || browser_packages+=(chromium-driver)
command -v npm >/dev/null || browser_packages+=(nodejs npm)
"$root/scripts/install-deps.sh" "${browser_packages[@]}"

# The browser is Debian's; no package may fetch one of its own. npm notes what it installed in
# node_modules/.package-lock.json; when that is newer than what is asked for, nothing is to do.
export PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1
e2e=$root/tests/e2e
installed=$e2e/node_modules/.package-lock.json
if [ ! "$installed" -nt "$e2e/package.json" ] || [ ! "$installed" -nt "$e2e/package-lock.json" ]; then
  (cd "$e2e" && { npm ci --no-audit --no-fund --silent || npm install --no-audit --no-fund --silent; })
fi
