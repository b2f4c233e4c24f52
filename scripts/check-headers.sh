#!/usr/bin/env bash
# check-headers.sh BUILD_DIR [COMPILER]: parses every header of the project on its own (syntax only,
# with COMPILER, by default clang++), with the include paths and definitions the build in BUILD_DIR
# uses, and names each one that does not stand alone. VELT_HEADER_DIRS narrows the folders searched
# (default: src tools tests bench).
# Batched and precompiled builds include a file's neighbours before it, so a header that forgot an
# include of its own builds there and fails the first time anyone builds file by file.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:?usage: check-headers.sh BUILD_DIR [COMPILER]}" && pwd)
export compiler=${2:-clang++}
[ -f "$build/compile_commands.json" ] || { echo "check-headers: $build has no compile_commands.json" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The union of the build's include paths and definitions, as one response file: a header of the tests
# may need GoogleTest's paths, one of the program the generated folder.
python3 - "$build/compile_commands.json" > "$work/flags.rsp" <<'PY'
import json, shlex, sys
seen = {}
for entry in json.load(open(sys.argv[1])):
    words = entry["arguments"] if "arguments" in entry else shlex.split(entry["command"])
    for i, word in enumerate(words):
        if word in ("-I", "-isystem", "-D") and i + 1 < len(words):
            seen.setdefault(f"{word} {shlex.quote(words[i + 1])}")
        elif word.startswith(("-isystem", "-I", "-D")) and word not in ("-I", "-isystem", "-D"):
            seen.setdefault(shlex.quote(word))
print("-std=c++20 -fsyntax-only -x c++")
print("\n".join(seen))
PY

cd "$root"
find ${VELT_HEADER_DIRS:-src tools tests bench} -name '*.h' -print0 | sort -z |
  xargs -0 -P"$(nproc)" -I{} sh -c \
    '"$compiler" @"$1" "$2" >"$3/$(echo "$2" | tr / _).log" 2>&1 || echo "$2" >>"$3/failed"' \
    sh "$work/flags.rsp" {} "$work"
if [ -s "$work/failed" ]; then
  echo "These headers do not build on their own:"
  for header in $(sort "$work/failed"); do
    echo "== $header"
    grep -m3 'error:' "$work/$(echo "$header" | tr / _).log" || true
  done
  exit 1
fi
echo "Every header builds on its own."
