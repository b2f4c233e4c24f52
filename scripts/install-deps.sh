#!/usr/bin/env bash
# Installs the Debian packages Velt Files builds, runs and tests with, and any further packages named as
# arguments; does nothing when all are present.
set -euo pipefail
packages=(
  cmake ninja-build g++ lld pkg-config git
  # The test command's compiler; the sanitizers' run-time libraries are only recommended by clang's
  # own packages, and recommends are not installed.
  clang libclang-rt-14-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libminizip-dev zlib1g-dev libdeflate-dev libplist-dev
  libcurl4-openssl-dev libssl-dev nlohmann-json3-dev rapidjson-dev libcpp-httplib-dev libboost-dev
  libpng-dev libjpeg-dev libicu-dev
  zip unzip pigz curl tzdata
  # Other archivers, and other projects' test archives, that the zip tests compare with: 7-Zip,
  # bsdtar, Go's archive/zip (a small reader and writer the tests run with `go run`) and Python's zipfile.
  p7zip-full libarchive-tools golang-go golang-1.19-src libpython3.11-testsuite python3
  # libcurl only recommends it, and recommends are not installed: without it every HTTPS call to the
  # real services fails its certificate check.
  ca-certificates
  "$@"
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update
  apt-get install -y --no-install-recommends "${missing[@]}"
fi
