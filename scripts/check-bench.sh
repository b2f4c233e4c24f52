#!/usr/bin/env bash
# check-bench.sh BUILD_DIR: parses each compile of the benchmarks that BUILD_DIR lists with the very
# command its build would run, stopping short of generating code (-fsyntax-only). The test command
# configures the benchmarks without building them (VELT_BENCH_PARSE_ONLY); this keeps them compiling
# there. Their precompiled header is the libraries', which a build of everything makes.
set -euo pipefail
build=$(cd "${1:?usage: check-bench.sh BUILD_DIR}" && pwd)
[ -f "$build/compile_commands.json" ] || { echo "check-bench: $build has no compile_commands.json" >&2; exit 2; }
exec python3 - "$build/compile_commands.json" "$(nproc)" <<'PY'
import json, shlex, subprocess, sys
from concurrent.futures import ThreadPoolExecutor

entries = [e for e in json.load(open(sys.argv[1])) if "/bench/" in e.get("output", e["file"])]
if not entries:
    sys.exit("check-bench: no benchmark is configured (VELT_BENCH=ON is needed)")

def parse(entry):
    words = entry["arguments"] if "arguments" in entry else shlex.split(entry["command"])
    command = []
    skip = False
    for word in words:
        if skip:
            skip = False
        elif word == "-o":
            skip = True
        elif word != "-c":
            command.append(word)
    run = subprocess.run(command + ["-fsyntax-only"], cwd=entry["directory"], capture_output=True, text=True)
    return entry["file"], run.returncode, run.stderr

with ThreadPoolExecutor(int(sys.argv[2])) as pool:
    failed = [(name, errors) for name, status, errors in pool.map(parse, entries) if status != 0]
for name, errors in failed:
    print(f"== {name}\n" + "\n".join([line for line in errors.splitlines() if "error:" in line][:5]))
if failed:
    sys.exit(f"{len(failed)} of the {len(entries)} benchmark compiles fail.")
print(f"The {len(entries)} benchmark compiles parse.")
PY
