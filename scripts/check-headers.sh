#!/usr/bin/env bash
# check-headers.sh BUILD_DIR: parses every header of the project on its own (syntax only, clang), with
# the include paths and definitions the build in BUILD_DIR uses, and names each one that does not
# stand alone. VELT_HEADER_DIRS narrows the folders searched (default: src tools tests bench).
# Batched and precompiled builds include a file's neighbours before it, so a header that forgot an
# include of its own builds there and fails the first time anyone builds file by file.
#
# The standard library's headers, JSON's and GoogleTest's are precompiled once for the check, their
# templates instantiated there: a header then costs about a third of its time alone (on two cores of
# a loaded machine, 0.65 s instead of 1.7; the whole check 2.5 to 4.5 minutes instead of 7.5). A
# header that uses one of those without its include is found by scripts/check-library-includes.py.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:?usage: check-headers.sh BUILD_DIR}" && pwd)
[ -f "$build/compile_commands.json" ] || { echo "check-headers: $build has no compile_commands.json" >&2; exit 2; }
dirs=${VELT_HEADER_DIRS:-src tools tests bench}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The union of the build's include paths and definitions: a header of the tests may need GoogleTest's
# paths, one of the program the generated folder.
python3 - "$build/compile_commands.json" > "$work/paths.rsp" <<'PY'
import json, shlex, sys
seen = {}
for entry in json.load(open(sys.argv[1])):
    words = entry["arguments"] if "arguments" in entry else shlex.split(entry["command"])
    for i, word in enumerate(words):
        if word in ("-I", "-isystem", "-D") and i + 1 < len(words):
            seen.setdefault(f"{word} {shlex.quote(words[i + 1])}")
        elif word.startswith(("-isystem", "-I", "-D")) and word not in ("-I", "-isystem", "-D"):
            seen.setdefault(shlex.quote(word))
print("-std=c++20")
print("\n".join(seen))
PY

cd "$root"
# The standard library's headers and the two large ones most headers of the project include. Others
# (Boost's, the HTTP server's) stay out: precompiled, each header would pay for loading them.
# shellcheck disable=SC2086
{ grep -rhoE '^#include <([a-z_]+|nlohmann/json\.hpp|gtest/gtest\.h|gmock/gmock\.h)>' $dirs || true; } |
  sort -u > "$work/libraries.h"
clang++ @"$work/paths.rsp" -x c++-header -fpch-instantiate-templates "$work/libraries.h" -o "$work/libraries.pch"

# shellcheck disable=SC2086
find $dirs -name '*.h' -print0 | sort -z |
  xargs -0 -P"$(nproc)" -I{} sh -c \
    'clang++ @"$1" -include-pch "$3/libraries.pch" -fsyntax-only -x c++ "$2" >"$3/$(echo "$2" | tr / _).log" 2>&1 ||
       echo "$2" >>"$3/failed"' \
    sh "$work/paths.rsp" {} "$work"
if [ -s "$work/failed" ]; then
  echo "These headers do not build on their own:"
  for header in $(sort "$work/failed"); do
    echo "== $header"
    grep -m3 'error:' "$work/$(echo "$header" | tr / _).log" || true
  done
  exit 1
fi
echo "Every header builds on its own."
